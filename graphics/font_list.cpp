/*
 * Builds and queries the face list and the eight font slots. BuildFontList takes the platform's
 * faces into g_FontList and collects the preferred faces present into g_FallbackFaces, in
 * preference order. It then gives each slot the first preferred face found, or else entry 0, and
 * fills the lookup tables. The slot queries and selections act on g_CurrentFontSlot, so
 * SetFontSlot must come first; BuildFontList leaves slot 0 current.
 */
#include "graphics/font_list.h"

#include <bit>
#include <cstring>

#include "base/pixel_alloc.h"
#include "graphics/reset_for_tests.h"
#include "graphics/text_draw.h"
#include "platform/font.h"

FontList g_FontList;
FontSlotStyle g_FontSlotStyles[kFontSlotCount];
FontSlot g_FontSlots[kFontSlotCount];
int32_t g_CurrentFontSlot = 0;
int32_t g_GlyphSide[257];
uint16_t g_NibbleWeight[256];
uint8_t g_GlyphLevel[32];
std::vector<std::string> g_FallbackFaces;
// The slots' glyphs are freed by FreeTextSlots before the start values come back.
const StartValues kStart(GraphicsStartValues(), g_FontList, g_FallbackFaces, g_FontSlots, g_FontSlotStyles,
                         g_CurrentFontSlot);

namespace {

// The faces a slot starts with, most wanted first (Shift-JIS): a Chinese face name of the GB2312 code page,
// "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝", then the Japanese faces found on free systems, "IPA
// Pゴシック", "IPAPGothic", "Noto Sans CJK JP", "VL Pゴシック" and "VL PGothic".
const char* const kPreferredFaces[] = {
    "\xD0\xC2\xCB\xCE\xCC\xE5",
    "\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E",
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",
    "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9",
    "\x95\x57\x8F\x80\x96\xBE\x92\xA9",
    "IPA \x50\x83\x53\x83\x56\x83\x62\x83\x4E",
    "IPAPGothic",
    "Noto Sans CJK JP",
    "VL \x50\x83\x53\x83\x56\x83\x62\x83\x4E",
    "VL PGothic",
};

// SetFontSlot keeps g_CurrentFontSlot within 0..7, so this index is in range when the slot is set
// only through it.
FontSlot& Current() { return g_FontSlots[g_CurrentFontSlot]; }

}  // namespace

void BuildFontList() {
  ClearGlyphCache();
  std::vector<plat::FontFaceEntry> faces = plat::Fonts().ListFaces();
  g_FontList = FontList{};
  for (const plat::FontFaceEntry& f : faces) {
    g_FontList.names.push_back(f.name);
    g_FontList.scriptFlags.push_back(f.scriptFlag);
    g_FontList.pitchFlags.push_back(f.pitchFlag);
  }
  g_FontList.count = static_cast<int32_t>(faces.size());
  g_FallbackFaces.clear();
  // Each preferred name present is added once, in the order of kPreferredFaces rather than the
  // list's order.
  for (const char* name : kPreferredFaces)
    for (const std::string& have : g_FontList.names)
      if (have == name) {
        g_FallbackFaces.push_back(have);
        break;
      }
  for (int s = 0; s < kFontSlotCount; ++s) {
    // SelectFaceByName acts on the current slot, so each slot is made current before its face is
    // chosen.
    SetFontSlot(s);
    // Face 0 remains when no preferred name is installed; with an empty list it is not an entry at
    // all.
    g_FontSlots[s].face = 0;
    for (const char* name : kPreferredFaces)
      if (SelectFaceByName(name)) break;
  }
  SetFontSlot(0);
  // This also resets every slot's style to its defaults.
  InitTextTables();
}

void InitTextTables() {
  // Size k gives 32 + 4k rounded down to a multiple of 32, plus 32. Size 20 gives (112 & ~31) + 32
  // = 128.
  for (int k = 0; k <= 256; ++k) g_GlyphSide[k] = ((32 + 4 * k) & ~31) + 32;
  // Byte 0x8F: nibble 8 has one 1-bit, giving 3 << 8, and nibble F has four, giving 0, so the
  // weight is 0x0300.
  for (int b = 0; b < 256; ++b)
    g_NibbleWeight[b] = static_cast<uint16_t>(((4 - std::popcount(static_cast<unsigned>(b >> 4))) << 8) +
                                              (4 - std::popcount(static_cast<unsigned>(b & 15))));
  // Alpha rises by 18 per ink count, capped at 255: count 14 gives 252, and 15 gives 270, capped
  // to 255.
  for (int k = 0; k < 32; ++k) g_GlyphLevel[k] = static_cast<uint8_t>(18 * k < 255 ? 18 * k : 255);
  for (FontSlotStyle& s : g_FontSlotStyles) s = FontSlotStyle{};
}

void FreeTextSlots() {
  ClearGlyphCache();
  for (FontSlot& s : g_FontSlots) {
    // The bits are freed and every field but the face index returns to its default.
    FreeZeroed(s.bits);
    s = FontSlot{.face = s.face};
  }
  plat::ReleaseSystemFonts();
}

// Out-of-range indices select slot 0: both 8 and -1 give 0.
void SetFontSlot(int32_t index) { g_CurrentFontSlot = index >= 0 && index < kFontSlotCount ? index : 0; }

int SetSlotFace(int32_t face) {
  // An invalid index leaves the slot's face unchanged.
  if (face < 0 || face >= g_FontList.count) return 0;
  Current().face = face;
  return 1;
}

const char* GetFaceName(int32_t index) {
  return index >= 0 && index < g_FontList.count ? g_FontList.names[index].c_str() : "";
}
const char* GetSlotFaceName() { return GetFaceName(Current().face); }
uint8_t GetSlotFacePitch() {
  const int32_t f = Current().face;
  // An out-of-range face reports pitch flag 1.
  return f >= 0 && f < g_FontList.count ? g_FontList.pitchFlags[f] : 1;
}
uint8_t GetFaceScriptFlag(int32_t index) {
  return index >= 0 && index < g_FontList.count ? g_FontList.scriptFlags[index] : 1;
}
int32_t GetSlotFaceIndex() { return Current().face; }
int32_t GetFaceCount() { return g_FontList.count; }

int SelectFaceByName(const char* name) {
  // Names are compared byte for byte. The first match wins, and a miss leaves the slot's face as
  // it was.
  for (int32_t i = 0; i < g_FontList.count; ++i)
    if (g_FontList.names[i] == name) {
      Current().face = i;
      return 1;
    }
  return 0;
}
int SelectSlotFaceByName(const char* name) { return SelectFaceByName(name); }
