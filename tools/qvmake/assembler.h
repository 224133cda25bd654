// A small text assembler for compiled scripts. It is an assembler, not a compiler: one line gives one command (or
// the few commands of a control-flow layout), with the command and argument names of the reference command list.
//
//   ; comment (also //)                    NAME:            a label (names are global to the game)
//   cg name="bg", file="bg", show=1       a command: arguments as name=expression, separated by commas; the
//   cg name="bg", x+=10                   value modes +=, -=, *=, /=; a bare argument name means name=1
//   global int score = 0                  a program-wide variable of the variable list (int, float, str; with
//   local str names(10) = ""              dimension sizes in parentheses); local: only for this script file
//   int a(2, 3) = 5                       the declaration commands (int, float, str): run-time declarations
//   a = b + 1     a(1, 2) += 3            the assignment command; = += -= *= /= %= &= |= ^=
//   @a = 0                                the whole variable (every element)
//   $15 = 0       $droppedcount = 0       a system variable (by number or by its name)
//   if x > 1 / elif x < 0 / else / endif  a block with its alternatives
//   block [cond] / endblock               a block without alternatives (exitblock, restartblock, toblockend)
//   loop [limit] / endloop                a loop (no limit: endless); break [n=2], continue [n=1]
//   goto NAME   call NAME i1=1, f1=2.5, s1="x"   return i1=5
//   goto (expression)                     a label named by a text computed when the jump runs
//   text "message"                        a literal text for the message text command
//   !endloop   !block cond=1              any command by its name alone, outside the layouts (targets 0)
//
// Expressions: see expr_compiler.h. Every command records its source line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/qvmake/compiled_writer.h"

struct ScriptSource {
  std::string name;  // the script file's name as the engine shows it (Shift-JIS)
  std::string text;
};

struct AssembleOptions {
  uint32_t keyWord = 0;  // 0: the engine's own script key
  EngineConfigSpec config;
  uint32_t keptValue = 0;  // qvt.qbn's value for system variable 124
};

// The game's compiled files by their disk path relative to the game folder ("qvbin/qvc.qbn", ...).
struct GameFiles {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  const std::vector<uint8_t>* Find(const std::string& path) const;
  std::vector<uint8_t>* Find(const std::string& path);
};

// What the assembler made, before it is written out (tests change it to write files that lie).
struct AssembledGame {
  std::vector<CompiledScript> scripts;
  std::vector<ScriptListEntry> scriptList;
  std::vector<LabelListEntry> labels;
  std::vector<VariableListEntry> variables;
  uint32_t highestVariableId = 999;
  std::map<std::string, uint32_t> variableIds;  // ordinary variables by name (locals as "file:name")
};

// A fault in a source: the script's name (as in ScriptSource), its line (0: the fault belongs to no line) and what
// is wrong, kept apart so that the runtime can show them as it shows a running script's error.
struct AssembleError {
  std::string file;
  uint32_t line = 0;
  std::string message;
  // "name:line: message" ("name: message" without a line).
  std::string Text() const;
};

// Assembles every script (file number = position). False with "name:line: message" in `error`, and its parts in
// `where` when given.
bool AssembleScripts(const std::vector<ScriptSource>& scripts, AssembledGame& out, std::string& error,
                     AssembleError* where = nullptr);
// Writes every compiled file of the game (the reference command and error lists included).
GameFiles WriteGameFiles(const AssembledGame& game, const AssembleOptions& options);
// Both steps.
bool AssembleGame(const std::vector<ScriptSource>& scripts, const AssembleOptions& options, GameFiles& out,
                  std::string& error);
