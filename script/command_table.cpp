#include "script/command_table.h"

#include "core/debug_log.h"
#include "core/errors.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/reset_for_tests.h"
#include "script/scheduler.h"
#include "script/script_errors.h"

// Zero-filled until FillCommandHandlerTable runs.
CommandHandler g_CommandHandlerTable[qbn::kCommandSlotCount] = {};

namespace {
std::vector<CommandFamily> g_families;  // empty: this folder's families
const StartValues kStart(ScriptStartValues(), g_CommandHandlerTable, g_families);
}  // namespace

std::vector<CommandFamily> ScriptCommandFamilies() {
  return {
      {"pending", PendingCommandRows()},  // first: a built family's row replaces a pending one
      {"basic", BasicCommandRows()},
      {"thread", ThreadCommandRows()},
      {"flow", FlowCommandRows()},
      {"call", CallCommandRows()},
      {"variable", VariableCommandRows()},
      {"expression", ExpressionCommandRows()},
      {"message text", MessageTextCommandRows()},
      {"menu", MenuCommandRows()},
      {"text file", TextFileCommandRows()},
      {"calc", CalcCommandRows()},
      {"array edit", ArrayEditCommandRows()},
      {"file info", FileInfoCommandRows()},
      {"flash", FlashCommandRows()},
  };
}

// Returns a fresh copy on every call; the empty check makes SetCommandFamilies with an empty list
// fall back to this folder's families.
std::vector<CommandFamily> CommandFamilies() { return g_families.empty() ? ScriptCommandFamilies() : g_families; }

void SetCommandFamilies(std::vector<CommandFamily> families) { g_families = std::move(families); }

void FillCommandHandlerTable() {
  // Resetting first makes a slot that no row names keep CmdUnknown, even on a refill.
  for (CommandHandler& h : g_CommandHandlerTable) h = CmdUnknown;
  for (const CommandFamily& family : CommandFamilies())
    for (const CommandTableRow& row : family.rows)
      if (row.slot < qbn::kCommandSlotCount && row.handler) g_CommandHandlerTable[row.slot] = row.handler;
}

std::vector<CommandTableRow> PendingCommandSlots() {
  std::vector<CommandTableRow> pending;
  // A slot counts as built once any family has a non-pending row for it, wherever that row sits in
  // the order.
  std::vector<bool> built(qbn::kCommandSlotCount, false);
  for (const CommandFamily& family : CommandFamilies())
    for (const CommandTableRow& row : family.rows)
      if (!row.pending && row.slot < qbn::kCommandSlotCount) built[row.slot] = true;
  // Only the pending family's own rows are listed; a pending row kept in another family is not.
  for (const CommandTableRow& row : PendingCommandRows())
    if (row.slot < qbn::kCommandSlotCount && !built[row.slot]) pending.push_back(row);
  return pending;
}

std::string CommandHandlerName(uint8_t slot) {
  std::string name = "CmdUnknown";
  for (const CommandFamily& family : CommandFamilies())
    for (const CommandTableRow& row : family.rows)
      if (row.slot == slot && (!row.pending || name == "CmdUnknown")) name = row.name;
  return name;
}

int32_t CmdUnknown() {
  ReportScriptErrorF(kErrNoHandler, true, static_cast<int>(CurrentCommandCode()));
  return -1;
}

int32_t DoNothing() { return 0; }

int32_t CmdNotBuilt() {
  // One flag per slot, kept for the whole run, so each pending command is logged once.
  static bool noted[qbn::kCommandSlotCount] = {};
  uint8_t code = CurrentCommandCode();
  CommandArgs args;
  // The arguments are fetched even though unused, so their checks and errors behave as they would
  // for a built handler.
  if (FetchCommandArgs(code, args) != 0) return -1;
  // A code at or past the slot count skips the log but still returns 0.
  if (code < qbn::kCommandSlotCount && !noted[code]) {
    noted[code] = true;
    LogEngineLine(FormatUtf8("Command %s (slot %d, %s) is not built yet; it only checks its arguments.",
                             CommandName(code), static_cast<int>(code), CommandHandlerName(code)));
  }
  return 0;
}
