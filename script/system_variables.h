// System variables (ids below 1000): values computed on demand from engine state, and the few that a script may
// change. State that belongs to parts of the engine that do not exist yet is read from stand-ins (FIXME below).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Integer, float and text values of system variable `id` at element k (0 / empty for an id without a case).
int64_t GetSystemVariableInt(uint32_t id, int64_t k);
double GetSystemVariableFloat(uint32_t id, int64_t k);
// Writes the text into `out` (kTextBufferSize bytes); its length. -1 after a report (a dropped-file index beyond
// the list reports 107010).
int32_t GetSystemVariableText(uint32_t id, int64_t k, char* out);

// Stores of the writable system variables, with an assignment operator 0..8 (ids 50 to 54 and 122 to 131 are the
// assignment command's own). 0, or -1 after a report; 101150 for an id without a store.
int StoreSystemVariableInt(uint32_t id, int64_t k, uint8_t op, int64_t value);
int StoreSystemVariableFloat(uint32_t id, int64_t k, uint8_t op, double value);
int StoreSystemVariableText(uint32_t id, int64_t k, uint8_t op, const char* text, uint32_t length);

// The value kept from qvbin\qvt.qbn for system variable 124.
extern uint32_t g_ScriptTableValue;

// FIXME: stand-ins for engine state of parts not built yet: the last key code (145). The issues that build those
// parts replace these with their own globals.
struct SystemVariableStandIns {
  int64_t lastKeyCode = 0;
};
extern SystemVariableStandIns g_SystemStandIns;
