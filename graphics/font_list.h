// The installed-font list and the eight font slots. The list is built once at start-up (one entry per face and
// script it supports); each slot selects one entry and keeps its own text style, and the current slot is the one
// every text operation uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kFontSlotCount = 8;

struct FontList {
  std::vector<std::string> names;  // Shift-JIS
  int32_t count = 0;
  std::vector<uint8_t> scriptFlags;  // 0: Japanese script, 1: any other
  std::vector<uint8_t> pitchFlags;   // 1: proportional, 0: fixed pitch
};
extern FontList g_FontList;

// A slot's text style. The flag bytes are attributes 3, 4, 7 and 6 of the text commands; the third is the mode.
struct FontSlotStyle {
  int32_t size = 20;       // attribute 1
  int32_t height = 20;     // attribute 2: the bound of a measured height
  uint8_t styleValue = 0;  // attribute 5: 1 bold
  int32_t colour = 0xFFFFFF;
  int32_t colour2 = -1;  // -1: none
  uint8_t flags[4] = {1, 0, 1, 0};
};
extern FontSlotStyle g_FontSlotStyles[kFontSlotCount];

// A slot's face and its rendered glyph: a square of side x side 1-bit samples (0 = ink), kept while the size and
// style stay the same.
struct FontSlot {
  int32_t face = 0;
  uint8_t* bits = nullptr;  // side * side / 8 bytes
  int32_t side = 0;
  int32_t preparedSize = -1, preparedHeight = -1;
  bool preparedBold = false;
  int32_t inkRow0 = 0, inkRow1 = 0;  // the rows of the square that hold ink, [0, 1)
  uint16_t lastChar = 0;
  int32_t lastWidth = 0, lastHeight = 0;
};
extern FontSlot g_FontSlots[kFontSlotCount];
extern int32_t g_CurrentFontSlot;

// Tables: the glyph side by font size, the ink counts (0-bits) of the two nibbles of a byte (left pixel in the high
// byte), and the alpha of an ink count.
extern int32_t g_GlyphSide[257];
extern uint16_t g_NibbleWeight[256];
extern uint8_t g_GlyphLevel[32];

// The faces that stand in for a character the slot's face lacks, in the order of preference.
extern std::vector<std::string> g_FallbackFaces;

// Lists the installed faces (plat::Fonts), gives each slot its preferred face and builds the tables.
void BuildFontList();
// The tables and the slot styles' defaults.
void InitTextTables();
// Frees the glyphs of the eight slots.
void FreeTextSlots();

void SetFontSlot(int32_t index);  // out of 0..7: slot 0
// 1 when the current slot now uses entry `face`; 0 when the index is not an entry.
int SetSlotFace(int32_t face);
const char* GetSlotFaceName();  // "" without faces
const char* GetFaceName(int32_t index);
uint8_t GetSlotFacePitch();  // 1 without faces
uint8_t GetFaceScriptFlag(int32_t index);
int32_t GetSlotFaceIndex();
int32_t GetFaceCount();
// 1 when an entry's name equals `name` byte for byte (the first one wins) and the current slot now uses it.
int SelectFaceByName(const char* name);
int SelectSlotFaceByName(const char* name);
