// The system-service command (slot 116): the argument reading, the table of sub-functions, and the sub-functions
// that only switch engine state. Files, texts, dialogs and plug-ins live in the family's other files.
#include "app/commands/system_command.h"

#include <algorithm>
#include <cstring>

#include "app/commands/system_services.h"
#include "app/edit_control.h"
#include "app/startup.h"
#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "graphics/gpu_state.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "platform/window.h"
#include "script/flow_support.h"
#include "script/game_clocks.h"
#include "script/script_errors.h"
#include "script/variables.h"

// Plug-in calls (system_plugins.cpp).
int32_t SysWebmPreload(SystemCall& c);
int32_t SysWebmLoad(SystemCall& c);
int32_t SysWebmTime(SystemCall& c);
int32_t SysWebmTotalTime(SystemCall& c);
int32_t SysWebmEnd(SystemCall& c);
int32_t SysRuzidPair(SystemCall& c);
int32_t SysRuzidVoid(SystemCall& c);

namespace {

// Every argument of the command, and the command's table row, use this slot.
constexpr uint8_t kSlotSystem = 116;

// Picks the sub-function. The numbers kN2 to kN5 fill c.n[2] to c.n[5] in CmdSystem.
constexpr cmd::NumberArg kFunc = cmd::Number(kSlotSystem, "func");
constexpr cmd::RawArg kResult = cmd::Raw(kSlotSystem, "result");
constexpr cmd::NumberArg kN2 = cmd::Number(kSlotSystem, "n2");
constexpr cmd::NumberArg kN3 = cmd::Number(kSlotSystem, "n3");
constexpr cmd::NumberArg kN4 = cmd::Number(kSlotSystem, "n4");
constexpr cmd::NumberArg kN5 = cmd::Number(kSlotSystem, "n5");
// The three texts are references to string elements: the command reads the element's text.
constexpr cmd::NumberArg kTa = cmd::Number(kSlotSystem, "ta");
constexpr cmd::NumberArg kTb = cmd::Number(kSlotSystem, "tb");
constexpr cmd::NumberArg kTc = cmd::Number(kSlotSystem, "tc");

// The version and the constant 0 go straight into the element: an element outside the variable takes nothing
// and the command goes on even after a report.
int32_t StoreDirect(const SystemCall& c, int64_t value) {
  // The store's result is dropped without going through AfterStore, which is what sets these two
  // callers apart from SysZero.
  if (c.hasResult) StoreVariableNumber(c.resultVar, c.resultElement, value);
  return 0;
}

int32_t SysVersion(SystemCall& c) { return StoreDirect(c, kEngineVersion); }
int32_t SysZeroDirect(SystemCall& c) { return StoreDirect(c, 0); }
// Unlike SysZeroDirect, a failed store here goes through AfterStore, and its result becomes the
// command's.
int32_t SysZero(SystemCall& c) { return c.StoreNumber(0); }

int32_t SysShowText(SystemCall& c) {
  ShowMessageBox("", "= %s", c.ta);
  return 0;
}
// Numbers 30 and 31 only show this notice and return 0.
int32_t SysDeleted30(SystemCall&) {
  ShowMessageBox(nullptr, "COM:30 Deleted.");
  return 0;
}
int32_t SysDeleted31(SystemCall&) {
  ShowMessageBox(nullptr, "COM:31 Deleted.");
  return 0;
}

int32_t SysDrawDuringMovieOn(SystemCall&) {
  g_DrawDuringMovie = 1;
  return 0;
}
int32_t SysDrawDuringMovieOff(SystemCall&) {
  g_DrawDuringMovie = 0;
  return 0;
}
int32_t SysUsePackFiles(SystemCall& c) { return c.StoreNumber(g_UsePackFiles); }
int32_t SysGpuLayersOn(SystemCall&) {
  // Pending GPU drawing is started before the flag turns on.
  StartPendingGpuDrawing();
  g_GpuLayerDrawing = 1;
  return 0;
}
int32_t SysGpuLayersOff(SystemCall&) {
  g_GpuLayerDrawing = 0;
  return 0;
}

int32_t ShowMainWindow(bool show) {
  // Does nothing when there is no main window or it has no platform window. It always returns 0.
  if (g_Windows[0] && g_Windows[0]->mWindow) plat::ShowWindow(g_Windows[0]->mWindow, show);
  return 0;
}
int32_t SysHideMainWindow(SystemCall&) { return ShowMainWindow(false); }
int32_t SysShowMainWindow(SystemCall&) { return ShowMainWindow(true); }

int32_t SysOpenAddress(SystemCall& c) {
  // A refused address is only written to the engine log, and the command still returns 0.
  if (!plat::OpenWebAddress(plat::SjisToUtf8(c.ta)))
    LogEngineLine("A script asked to open [" + plat::SjisToUtf8(c.ta) + "]: only http and https addresses open.");
  return 0;
}

int32_t SysEditCreate(SystemCall& c) {
  // The text and the four numbers n2 to n5 are passed through, with the numbers narrowed to 32
  // bits.
  CreateEditControl(c.ta, static_cast<int32_t>(c.n[2]), static_cast<int32_t>(c.n[3]), static_cast<int32_t>(c.n[4]),
                    static_cast<int32_t>(c.n[5]));
  return 0;
}
int32_t SysEditClose(SystemCall&) {
  CloseEditControl();
  return 0;
}
int32_t SysEditSetText(SystemCall& c) {
  SetEditControlText(c.ta);
  return 0;
}
int32_t SysEditGetText(SystemCall& c) { return c.StoreText(GetEditControlText()); }
int32_t SysEditFocus(SystemCall&) {
  SetEditControlFocus(true);
  return 0;
}
int32_t SysEditUnfocus(SystemCall&) {
  SetEditControlFocus(false);
  return 0;
}

int32_t SysHoldOnWindowEventsOn(SystemCall&) {
  g_HoldOnWindowEvents = 1;
  return 0;
}
int32_t SysHoldOnWindowEventsOff(SystemCall&) {
  g_HoldOnWindowEvents = 0;
  return 0;
}
int32_t SysPauseClocks(SystemCall&) {
  // Clocks are paused and resumed under g_MainLock with the current time, as CmdSetRunSettings
  // does when it switches them.
  ScopedLock lock(g_MainLock);
  PauseGameClocks(plat::TimeGetTime());
  return 0;
}
int32_t SysResumeClocks(SystemCall&) {
  ScopedLock lock(g_MainLock);
  ResumeGameClocks(plat::TimeGetTime());
  return 0;
}

// One entry per sub-function number, which CmdSystem finds by searching on number.
struct SystemTableRow {
  int64_t number;
  SystemFunction fn;
};

// Sorted by number.
constexpr SystemTableRow kFunctions[] = {
    {1, SysVersion},
    {2, SysShowText},
    {3, SysZeroDirect},
    {12, SysExtractFile},
    {15, SysWriteTextFile},
    {21, SysListFolder},
    {22, SysTokenize},
    {23, SysMeasureStrings},
    {24, SysListPack},
    {25, SysSaveBmpDialog},
    {26, SysSavePngDialog},
    {27, SysDrawDuringMovieOn},
    {28, SysDrawDuringMovieOff},
    {29, SysUsePackFiles},
    {30, SysDeleted30},
    {31, SysDeleted31},
    {32, SysSetCurrentFolder},
    {34, SysDiskFree},
    {38, SysIsAdmin},
    {51, SysDeleteDebugLog},
    {52, SysWriteDebugLog},
    {56, SysGetSetting},
    {57, SysSaveSetting},
    {80, SysGpuLayersOn},
    {81, SysGpuLayersOff},
    {100, SysHideMainWindow},
    {110, SysShowMainWindow},
    {120, SysOpenAddress},
    {1001, SysRuzidPair},
    {1002, SysRuzidVoid},
    {10102, SysEditCreate},
    {10103, SysEditClose},
    {10104, SysEditSetText},
    {10105, SysEditGetText},
    {10201, SysTextDialog},
    {10205, SysTextDialogResult},
    {20005, SysEditFocus},
    {20006, SysEditUnfocus},
    {20011, SysHoldOnWindowEventsOn},
    {20012, SysHoldOnWindowEventsOff},
    {20013, SysPauseClocks},
    {20014, SysResumeClocks},
    {20021, SysZero},
    {21000, SysBrowseFolder},
    {21031, SysWindowsFolder},
    {24001, SysWebmPreload},
    {24002, SysWebmLoad},
    {24003, SysWebmTime},
    {24004, SysWebmTotalTime},
    {24009, SysWebmEnd},
};

// Requires strictly rising numbers, so a duplicate number fails the build just as a row out of
// order does.
constexpr bool SortedByNumber() {
  for (size_t i = 1; i < std::size(kFunctions); ++i)
    if (kFunctions[i - 1].number >= kFunctions[i].number) return false;
  return true;
}
static_assert(SortedByNumber(), "the sub-function table is searched by halves");

// Gives the Shift-JIS text of the variable element an argument names. It gives empty text when the
// argument is missing, is a literal, or the element has no text.
std::string InputText(const CommandArgs& args, cmd::NumberArg a) {
  if (!args.Given(a)) return {};
  // given maps an argument id to its position in at, which records where the expression's value
  // came from.
  const ArgPosition& at = args.at[args.given[a.id]];
  // An expression that names no variable (a literal) has no text to give.
  if (!at.isVariableRef && at.variable == 0) return {};
  const char* text = GetVariableText(at.variable, at.elementIndex);
  std::string_view t = text ? text : "";
  // The text is cut to at most kSystemTextBuffer - 1 bytes, at the length SjisCutLength chooses
  // for the Shift-JIS text.
  return std::string(t.substr(0, SjisCutLength(t, kSystemTextBuffer - 1)));
}

int32_t CmdSystem() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotSystem, args) != 0) return -1;
  SystemCall c;
  c.args = &args;
  // A missing func reads as 0, which no row has, so such a call does nothing.
  c.func = args.Given(kFunc) ? args.Int(kFunc) : 0;
  // Binary search over kFunctions, which is why the table must stay sorted.
  const auto* row = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), c.func,
                                     [](const SystemTableRow& r, int64_t n) { return r.number < n; });
  // An unknown number returns 0 before the result reference is even checked.
  if (row == std::end(kFunctions) || row->number != c.func) return 0;
  if (args.Given(kResult)) {
    // A result argument that is not a usable reference is an error. Without the argument, the
    // Store helpers write nothing.
    if (!args.Reference(kResult, c.resultVar, c.resultElement)) return -1;
    c.hasResult = true;
  }
  const cmd::NumberArg numbers[] = {kN2, kN3, kN4, kN5};
  // Only c.n[2] to c.n[5] are filled, matching the argument names, and absent numbers are 0.
  for (int i = 0; i < 4; ++i) c.n[2 + i] = args.Given(numbers[i]) ? args.Int(numbers[i]) : 0;
  c.ta = InputText(args, kTa);
  c.tb = InputText(args, kTb);
  c.tc = InputText(args, kTc);
  // The sub-function's return value becomes the command's.
  return row->fn(c);
}

const CommandTableRow kRows[] = {
    {kSlotSystem, CmdSystem, "CmdSystem"},
};

}  // namespace

int32_t SystemCall::StoreNumber(int64_t value) const {
  // Without a result argument nothing is written, and the call counts as done.
  if (!hasResult) return 0;
  return AfterStore(StoreVariableNumber(resultVar, resultElement, value));
}

int32_t SystemCall::StoreText(std::string_view text) const {
  if (!hasResult) return 0;
  return AfterStore(StoreVariableString(resultVar, resultElement, text.data(), static_cast<uint32_t>(text.size())));
}

// The high 32 bits name the variable and the low 32 bits the first element, so 0x0000000500000003
// gives variable 5, element 3.
bool UnpackArrayRef(int64_t packed, ArrayRef& out) {
  const auto u = static_cast<uint64_t>(packed);
  out.var = static_cast<uint32_t>(u >> 32);
  out.first = static_cast<int64_t>(u & 0xFFFFFFFFu);
  // Only the variable id is checked against g_VariableCount. An out-of-range id is reported and
  // the reference is refused.
  if (out.var >= g_VariableCount) {
    ReportScriptErrorF(kErrVariableIdInList, true, out.var);
    return false;
  }
  return true;
}

std::span<const CommandTableRow> SystemCommandRows() { return kRows; }
