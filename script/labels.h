// The label list qvbin\qvl.qbn: every label of the game with its place (script file and command) and the block and
// loop depths at that place, sorted by the MurmurHash2 of its name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct LabelEntry {
  std::string name;  // Shift-JIS
  uint32_t hash = 0;
  uint32_t command = 0;
  uint16_t file = 0;
  uint8_t blockDepth = 0;
  uint8_t loopDepth = 0;
};

extern LabelEntry* g_LabelTable;
extern uint32_t g_LabelCount;
extern uint32_t g_LabelStartIndex[256];

// Reads qvbin\qvl.qbn. 0, or non-zero after a report.
int LoadLabelList();
int ParseLabelList(std::span<const uint8_t> file);
// The index of the label with this name, or -1.
int32_t FindLabel(const char* name, uint32_t length);

void FreeLabelsForTests();
