// Start of the script system: the compiled data files in order, the program-wide variables and the task SYSTEM at
// the label SYSTEM_START.
#pragma once

#include <cstdint>
#include <span>

// 0 ready; 1 when a loader failed (reported); -1 when the SYSTEM task cannot be made.
int StartScriptSystem();
// Reads qvbin\qvt.qbn: checks the version and makes the variable table. 0, or -1 after a report.
int LoadScriptTableHeader();
int ParseScriptTableHeader(std::span<const uint8_t> file);
// The tables filled once at start-up: typed evaluators, operator table, assignment operators, engine options.
void InitScriptSystemTables();
// Frees everything the script system holds (tests).
void FreeScriptSystemForTests();
