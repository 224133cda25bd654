// Game folders for tests, assembled from small sources with qvmake's assembler.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/qvmake/assembler.h"

// Writes the compiled files of a game (qvbin\*.qbn) and a settings file into a folder. False (with the
// assembler's message in `error`) when a source does not assemble.
bool WriteScriptGame(const TempDir& dir, const std::vector<ScriptSource>& scripts, const AssembleOptions& options,
                     std::string& error);

// The smallest game that starts: one script whose SYSTEM task waits a frame at a time forever, a 640 x 480 screen.
// Its compiled files (without the settings file), and the whole game written into a folder.
GameFiles MinimalGameFiles();
void WriteMinimalGame(const TempDir& dir);

// The code in brackets at the start of a report of the reference error list ("[101000] ..."), after the script
// position when there is one; 0 when none is found.
uint32_t ReportedCode(const std::string& reportText);
