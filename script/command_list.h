// The compiled command list qvbin\qvc.qbn: command and argument names with the argument kinds and check types, the
// error-number texts and the key table. The file stays in memory for the whole run: the name tables point into it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "script/compiled_format.h"

struct CommandListEntry {
  const char* name = "";  // NUL-terminated inside the file
  uint8_t argCount = 0;
  const char* const* argNames = nullptr;  // argCount names
  const uint8_t* argKinds = nullptr;      // one byte per argument id
  const uint8_t* argChecks = nullptr;
};

// Entries for the 121 handler slots (the list may name more commands; they are kept but no slot reaches them).
extern std::array<CommandListEntry, qbn::kCommandSlotCount> g_CommandList;
extern uint32_t g_CommandListCount;
extern std::array<const char*, qbn::kErrnoTextCount> g_ErrnoTexts;
extern std::array<uint8_t, qbn::kKeyTableSize> g_KeyTable;

// Reads qvbin\qvc.qbn and fills the handler table. 0, or -1 after a report.
int LoadCommandList();
// The same on a file held in memory; the list keeps its own copy.
int ParseCommandList(std::span<const uint8_t> file);

// Names for messages ("" when out of range).
const char* CommandName(uint32_t code);
const char* CommandArgName(uint32_t code, uint32_t id);

// Frees the list (tests).
void FreeCommandListForTests();
