// The command slots whose handlers other parts of the engine build later. Each stays listed here as pending until
// its family's own rows exist (a built row for the same slot replaces it).
#include "script/command_table.h"

namespace {

// clang-format off
const CommandTableRow kRows[] = {
    {5, CmdNotBuilt, "CmdSetClipboardText", true},      {6, CmdNotBuilt, "CmdGetClipboardText", true},
    {7, CmdNotBuilt, "CmdReadCsvFile", true},           {8, CmdNotBuilt, "CmdCountCsvFields", true},
    {12, CmdNotBuilt, "CmdEmote", true},
    {21, CmdNotBuilt, "CmdFileInfo", true},             {22, CmdNotBuilt, "CmdCreateFlashWindow", true},
    {23, CmdNotBuilt, "CmdDestroyFlashWindow", true},   {24, CmdNotBuilt, "CmdFlashVariables", true},
    {54, CmdNotBuilt, "CmdLoadGame", true},
    {60, CmdNotBuilt, "CmdCalc", true},
    {70, CmdNotBuilt, "CmdPlayMovie", true},            {71, CmdNotBuilt, "CmdClearWindow", true},
    {72, CmdNotBuilt, "CmdGetMovieType", true},
    {86, CmdNotBuilt, "CmdSaveGame", true},             {87, CmdNotBuilt, "CmdClearMemorySaves", true},
    {98, CmdNotBuilt, "CmdReadTextFile", true},
    {102, CmdNotBuilt, "CmdArrayEdit", true},
    {116, CmdNotBuilt, "CmdSystem", true},
};
// clang-format on

}  // namespace

std::span<const CommandTableRow> PendingCommandRows() { return kRows; }
