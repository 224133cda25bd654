/*
 * Carries out four script commands, each fetching its own slot's arguments and acting only on
 * those given. CmdEndProgram sets the restart flag and calls SetAbortAll, and CmdSetFrameTiming
 * sets the frame rate and frame skipping. CmdSetRunSettings switches the screen saver block,
 * inactive running, the screen size and the game clocks. CmdScriptFileInfo writes one fact about
 * the script files into a referenced variable. Each returns -1 when its arguments cannot be
 * fetched or a step fails, and otherwise 0 or the store's result.
 */
#include "app/commands/run_settings_commands.h"

#include <cstring>

#include "app/display_modes.h"
#include "app/main_loop.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "plugins/emote_bridge.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/flow_support.h"
#include "script/game_clocks.h"
#include "script/script_file.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotEnd = 13;
constexpr uint8_t kSlotTiming = 28;
constexpr uint8_t kSlotRun = 93;
constexpr uint8_t kSlotFiles = 94;

constexpr cmd::NumberArg kEndRestart = cmd::Number(kSlotEnd, "restart");
constexpr cmd::NumberArg kTimingFps = cmd::Number(kSlotTiming, "fps");
constexpr cmd::NumberArg kTimingSkip = cmd::Number(kSlotTiming, "skip");
constexpr cmd::NumberArg kRunSysCmd = cmd::Number(kSlotRun, "syscmd");
constexpr cmd::NumberArg kRunInactive = cmd::Number(kSlotRun, "inactive");
constexpr cmd::NumberArg kRunWidth = cmd::Number(kSlotRun, "width");
constexpr cmd::NumberArg kRunHeight = cmd::Number(kSlotRun, "height");
constexpr cmd::NumberArg kRunClock1 = cmd::Number(kSlotRun, "clock1");
constexpr cmd::NumberArg kRunClock4 = cmd::Number(kSlotRun, "clock4");
// The clock loop in CmdSetRunSettings reaches each switch by kRunClock1.id plus its index, so the
// four ids must follow one another.
static_assert(kRunClock4.id == kRunClock1.id + 3, "four clock switches in a row");
constexpr cmd::NumberArg kFilesName = cmd::Number(kSlotFiles, "name");
constexpr cmd::NumberArg kFilesCount = cmd::Number(kSlotFiles, "count");
constexpr cmd::NumberArg kFilesValue = cmd::Number(kSlotFiles, "value");
constexpr cmd::NumberArg kFilesEmote = cmd::Number(kSlotFiles, "emote");
constexpr cmd::NumberArg kFilesFile = cmd::Number(kSlotFiles, "file");
constexpr cmd::RawArg kFilesResult = cmd::Raw(kSlotFiles, "var");

// Format for the refusal message: the requested width, then the height.
constexpr char kTooLarge[] = "ＣＧサイズが大きすぎます。X=%d, Y=%d";

int32_t CmdEndProgram() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotEnd, args) != 0) return -1;
  // The value is narrowed to a byte, so 257 becomes 1.
  if (args.Given(kEndRestart)) g_RestartOnExit = static_cast<uint8_t>(args.Int(kEndRestart));
  SetAbortAll();
  return 0;
}

int32_t CmdSetFrameTiming() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotTiming, args) != 0) return -1;
  if (args.Given(kTimingFps)) SetFrameRate(static_cast<int32_t>(args.Int(kTimingFps)));
  if (args.Given(kTimingSkip)) g_FrameSkipOn = static_cast<int32_t>(args.Int(kTimingSkip));
  return 0;
}

// The game's screen takes a new size. Sides above the largest are refused before anything changes.
int SetScreenSize(int32_t w, int32_t h) {
  WindowRecord* w0 = g_Windows[0];
  // With no main window the size is left as it is and the call counts as success.
  if (!w0) return 0;
  // The test is strict, so a side equal to kMaxScreenSide is accepted.
  if (w > kMaxScreenSide || h > kMaxScreenSide) {
    ShowMessageBox(nullptr, kTooLarge, w, h);
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  return ChangeLogicalSize(*w0, w, h);
}

int32_t CmdSetRunSettings() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotRun, args) != 0) return -1;
  // The screen saver stays off while this switch is on.
  if (args.Given(kRunSysCmd)) {
    g_BlockScreenSaver = static_cast<uint8_t>(args.Int(kRunSysCmd));
    ApplyScreenSaverSwitch();
  }
  // The switch is taken only while the main window exists and is active; otherwise the argument is
  // ignored.
  if (args.Given(kRunInactive) && g_Windows[0] && g_Windows[0]->mActive == 1)
    g_RunWhenInactive = static_cast<uint8_t>(args.Int(kRunInactive));
  if (args.Given(kRunWidth) && args.Given(kRunHeight)) {
    const auto w = static_cast<int32_t>(args.Int(kRunWidth));
    const auto h = static_cast<int32_t>(args.Int(kRunHeight));
    // Both sides are needed and both must be positive. A failed resize returns before any clock is
    // touched.
    if (w > 0 && h > 0 && SetScreenSize(w, h) != 0) return -1;
  }
  // The lock is held through the clock loop, and one time stamp serves every clock switched by
  // this call.
  ScopedLock lock(g_MainLock);
  const uint32_t now = plat::TimeGetTime();
  for (uint8_t i = 0; i < kGameClockCount; ++i) {
    const uint8_t id = static_cast<uint8_t>(kRunClock1.id + i);
    if (!args.GivenId(id)) continue;
    // After narrowing to a byte, only 0 and 1 act, switching the clock off and on. Any other value
    // leaves that clock as it is.
    const auto v = static_cast<uint8_t>(args.IntId(id));
    if (v == 0 || v == 1) SwitchGameClock(i, v == 1, now);
  }
  return 0;
}

int32_t CmdScriptFileInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotFiles, args) != 0) return -1;
  if (!args.Given(kFilesResult)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kFilesResult, id, element)) return -1;
  // File numbers are 1-based: with three files, file=2 reads index 1. A 0, a missing argument or a
  // number past the count reads as unknown.
  const int64_t n = args.Given(kFilesFile) ? args.Int(kFilesFile) : 0;
  const bool known = n >= 1 && n <= static_cast<int64_t>(g_ScriptFileCount) && g_ScriptFileNames;
  auto number = [&](int64_t v) { return AfterStore(StoreVariableNumber(id, element, v)); };
  // Each call gives one answer, in this order of precedence: count, value, name, emote
  // availability, else 0.
  if (args.Given(kFilesCount)) return number(g_ScriptFileCount);
  // An unknown file, or a missing value table, gives 0. An unknown name gives the empty string.
  if (args.Given(kFilesValue)) return number(known && g_ScriptFileValues ? g_ScriptFileValues[n - 1] : 0);
  if (args.Given(kFilesName)) {
    const char* name = known ? g_ScriptFileNames[n - 1].c_str() : "";
    return AfterStore(StoreVariableString(id, element, name, static_cast<uint32_t>(std::strlen(name))));
  }
  if (args.Given(kFilesEmote)) return number(g_EmoteAvailable);
  return number(0);
}

const CommandTableRow kRows[] = {
    {kSlotEnd, CmdEndProgram, "CmdEndProgram"},
    {kSlotTiming, CmdSetFrameTiming, "CmdSetFrameTiming"},
    {kSlotRun, CmdSetRunSettings, "CmdSetRunSettings"},
    {kSlotFiles, CmdScriptFileInfo, "CmdScriptFileInfo"},
};

}  // namespace

std::span<const CommandTableRow> RunSettingsCommandRows() { return kRows; }
