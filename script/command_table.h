// The 121-slot command handler table. Handlers are listed by family: each family file under script/commands/,
// graphics/commands/ (and later others) ends with the rows that put its handlers into slots, and the program hands
// the list of every family in at start-up (SetCommandFamilies); until then only this folder's families are known. A
// slot that no family fills runs CmdUnknown; a slot whose handler is not built yet is listed as pending, so that the
// table can say what is missing: until its handler exists it runs CmdNotBuilt, which still fetches and checks the
// arguments, notes the command once in the debug log and goes on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/compiled_format.h"

// A handler takes nothing: it reads the current instruction through g_CurrentTask and g_CurrentPc. It returns 0 to
// go on with the next instruction, or -1 to end the task's turn; any result whose low byte is non-zero ends it.
using CommandHandler = int32_t (*)();

struct CommandTableRow {
  uint8_t slot;
  CommandHandler handler;
  const char* name;      // the handler's name
  bool pending = false;  // the handler is not built yet (handler is CmdNotBuilt)
};
struct CommandFamily {
  const char* name;
  std::span<const CommandTableRow> rows;
};

extern CommandHandler g_CommandHandlerTable[qbn::kCommandSlotCount];

// Every family, in the order in which their rows are stored (a later row for a slot wins).
std::vector<CommandFamily> CommandFamilies();
// The families of this folder, pending rows first.
std::vector<CommandFamily> ScriptCommandFamilies();
// Replaces the family list (the program's full list, from every folder that has commands).
void SetCommandFamilies(std::vector<CommandFamily> families);
// Stores CmdUnknown in every slot, then the rows of every family.
void FillCommandHandlerTable();
// The slots whose handler is pending, with the handler's name.
std::vector<CommandTableRow> PendingCommandSlots();
// The name of the handler in a slot ("CmdUnknown" for an empty slot).
std::string CommandHandlerName(uint8_t slot);

// Reports 900050 (fatal, with the command code) and ends the turn.
int32_t CmdUnknown();
// Returns 0.
int32_t DoNothing();
// The stand-in of a pending slot: fetches the arguments (so their checks still run), writes one debug-log line per
// slot and returns 0. FIXME: every use is a command whose handler a later issue builds.
int32_t CmdNotBuilt();

// The rows of each family (defined at the end of its file).
std::span<const CommandTableRow> BasicCommandRows();       // script/commands/basic_commands.cpp
std::span<const CommandTableRow> ThreadCommandRows();      // script/commands/thread_commands.cpp
std::span<const CommandTableRow> FlowCommandRows();        // script/commands/flow_commands.cpp
std::span<const CommandTableRow> CallCommandRows();        // script/commands/call_commands.cpp
std::span<const CommandTableRow> VariableCommandRows();    // script/commands/variable_commands.cpp
std::span<const CommandTableRow> ExpressionCommandRows();  // script/commands/expression_commands.cpp
std::span<const CommandTableRow> PendingCommandRows();     // script/commands/pending_commands.cpp
std::span<const CommandTableRow> MessageTextCommandRows();  // script/commands/message_text_commands.cpp
std::span<const CommandTableRow> MenuCommandRows();         // script/commands/menu_commands.cpp
std::span<const CommandTableRow> TextFileCommandRows();     // script/commands/text_file_commands.cpp
std::span<const CommandTableRow> CalcCommandRows();         // script/commands/calc_commands.cpp
std::span<const CommandTableRow> ArrayEditCommandRows();    // script/commands/array_edit_commands.cpp
std::span<const CommandTableRow> FileInfoCommandRows();     // script/commands/file_info_commands.cpp
std::span<const CommandTableRow> FlashCommandRows();        // script/commands/flash_commands.cpp
