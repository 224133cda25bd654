// Runs pieces of the test command (scripts/lib/*.sh) in a shell of their own, with fake programs on PATH where a
// test needs them, and looks at the processes they leave.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

// Writes an executable shell script `name` into `dir`.
void WriteProgram(const TempDir& dir, const std::string& name, const std::string& body);

// Runs `script` with bash after sourcing scripts/lib/`lib` (with -euo pipefail, as scripts/test.sh runs); `args` are
// $1, $2, ... ; what the script and the piece say (on stdout or stderr) comes back.
ProcessResult RunPiece(const std::string& lib, const std::string& script, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, int timeoutMs = 120000);

// The process ids listed one a line in `path`.
std::vector<pid_t> ReadPids(const std::string& path);

// The number of lines in the file at `path` (0 when there is none).
int LineCount(const std::string& path);

// True once no process `pid` is left (a zombie has ended too).
bool ProcessGone(pid_t pid);

// The value of `key=` in `text` (up to the next blank or line end), or "".
std::string Field(const std::string& text, const std::string& key);
