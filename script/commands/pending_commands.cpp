// The command slots whose handlers other parts of the engine build later. Each stays listed here as pending until
// its family's own rows exist (a built row for the same slot replaces it).
#include "script/command_table.h"

namespace {

// clang-format off
const CommandTableRow kRows[] = {
    {12, CmdNotBuilt, "CmdEmote", true},
};
// clang-format on

}  // namespace

std::span<const CommandTableRow> PendingCommandRows() { return kRows; }
