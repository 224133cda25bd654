// The command slots whose handlers other parts of the engine build later. Each stays listed here as pending until
// its family's own rows exist (a built row for the same slot replaces it).
#include "script/command_table.h"

namespace {

// clang-format off
const CommandTableRow kRows[] = {
    {1, CmdNotBuilt, "CmdCg", true},                    {2, CmdNotBuilt, "CmdCgProcess", true},
    {3, CmdNotBuilt, "CmdDeleteCg", true},              {4, CmdNotBuilt, "CmdGetCgInfo", true},
    {5, CmdNotBuilt, "CmdSetClipboardText", true},      {6, CmdNotBuilt, "CmdGetClipboardText", true},
    {7, CmdNotBuilt, "CmdReadCsvFile", true},           {8, CmdNotBuilt, "CmdCountCsvFields", true},
    {10, CmdNotBuilt, "CmdInputBox", true},             {12, CmdNotBuilt, "CmdEmote", true},
    {13, CmdNotBuilt, "CmdEndProgram", true},
    {21, CmdNotBuilt, "CmdFileInfo", true},             {22, CmdNotBuilt, "CmdCreateFlashWindow", true},
    {23, CmdNotBuilt, "CmdDestroyFlashWindow", true},   {24, CmdNotBuilt, "CmdFlashVariables", true},
    {28, CmdNotBuilt, "CmdSetFrameTiming", true},       {54, CmdNotBuilt, "CmdLoadGame", true},
    {60, CmdNotBuilt, "CmdCalc", true},                 {62, CmdNotBuilt, "CmdMenuItem", true},
    {63, CmdNotBuilt, "CmdShowMenu", true},             {64, CmdNotBuilt, "CmdDeleteMenu", true},
    {65, CmdNotBuilt, "CmdGetMenuInfo", true},          {69, CmdNotBuilt, "CmdMouseCursorImage", true},
    {70, CmdNotBuilt, "CmdPlayMovie", true},            {71, CmdNotBuilt, "CmdClearWindow", true},
    {72, CmdNotBuilt, "CmdGetMovieType", true},
    {86, CmdNotBuilt, "CmdSaveGame", true},             {87, CmdNotBuilt, "CmdClearMemorySaves", true},
    {93, CmdNotBuilt, "CmdSetRunSettings", true},
    {94, CmdNotBuilt, "CmdScriptFileInfo", true},       {98, CmdNotBuilt, "CmdReadTextFile", true},
    {100, CmdNotBuilt, "CmdTrayIcon", true},            {102, CmdNotBuilt, "CmdArrayEdit", true},
    {105, CmdNotBuilt, "CmdWindow", true},              {106, CmdNotBuilt, "CmdHideWindow", true},
    {107, CmdNotBuilt, "CmdGetWindowInfo", true},
    {116, CmdNotBuilt, "CmdSystem", true},
};
// clang-format on

}  // namespace

std::span<const CommandTableRow> PendingCommandRows() { return kRows; }
