// The Flash window commands: slot 22 records the movie and its rectangle and opens the host window, slot 23 takes
// it down, slot 24 reads the state back.
#include "base/sjis.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "objects/value_mode.h"
#include "platform/file_read.h"
#include "platform/text_convert.h"
#include "script/arguments.h"
#include "script/command_table.h"
#include "script/flash_host.h"
#include "script/flow_support.h"
#include "script/reset_for_tests.h"
#include "script/variables.h"

FlashHost g_FlashHost;
std::string g_FlashMovieName;
// Captures the start values of the host state and the movie name, so ResetFlashForTests can
// restore both.
const StartValues kFlashStart(ScriptStartValues(), g_FlashHost, g_FlashMovieName);

namespace {

constexpr uint8_t kSlotCreate = 22;
constexpr uint8_t kSlotDestroy = 23;
constexpr uint8_t kSlotInfo = 24;

constexpr cmd::TextArg kCreateFile = cmd::Text(kSlotCreate, "file");
constexpr cmd::NumberArg kCreatePlay = cmd::Number(kSlotCreate, "play");
constexpr cmd::NumberArg kCreateX = cmd::Number(kSlotCreate, "x");
constexpr cmd::NumberArg kCreateY = cmd::Number(kSlotCreate, "y");
constexpr cmd::NumberArg kCreateW = cmd::Number(kSlotCreate, "w");
constexpr cmd::NumberArg kCreateH = cmd::Number(kSlotCreate, "h");
constexpr cmd::NumberArg kCreateUser = cmd::Number(kSlotCreate, "user");
constexpr cmd::NumberArg kInfoPlaying = cmd::Number(kSlotInfo, "playing");
constexpr cmd::NumberArg kInfoVariable = cmd::Number(kSlotInfo, "variable");
constexpr cmd::NumberArg kInfoX = cmd::Number(kSlotInfo, "x");
constexpr cmd::NumberArg kInfoY = cmd::Number(kSlotInfo, "y");
constexpr cmd::NumberArg kInfoW = cmd::Number(kSlotInfo, "w");
constexpr cmd::NumberArg kInfoH = cmd::Number(kSlotInfo, "h");
constexpr cmd::NumberArg kInfoFrame = cmd::Number(kSlotInfo, "frame");
constexpr cmd::NumberArg kInfoUser = cmd::Number(kSlotInfo, "user");
constexpr cmd::NumberArg kInfoFrames = cmd::Number(kSlotInfo, "frames");
constexpr cmd::RawArg kInfoResult = cmd::Raw(kSlotInfo, "var");

constexpr size_t kMaxName = 260;
constexpr size_t kMaxWidePath = 261;

// Host window handles are our own numbers: nothing native stands behind them.
uint32_t g_nextHostWindow = 1;
// Set once the missing-library message has been shown, so CreateFlashControl shows it at most once
// until a reset.
bool g_controlLibraryMissingShown = false;
const StartValues kFlashHostStart(ScriptStartValues(), g_nextHostWindow, g_controlLibraryMissingShown);

// A side changes only when its argument is given. The argument's value mode decides how the new
// number combines with the current side.
void UpdateSide(const CommandArgs& args, cmd::NumberArg arg, int32_t& side) {
  if (args.Given(arg)) side = static_cast<int32_t>(ApplyValueMode(args.Mode(arg), side, args.Int(arg)));
}

// Maps a logical length to view pixels. For example, side 320 with view 1280 and logical 640 gives
// 640. A logical size of 0 returns the side unchanged, and the 64-bit product avoids overflow.
int32_t Scaled(int32_t side, int32_t view, int32_t logical) {
  return logical ? static_cast<int32_t>(int64_t{side} * view / logical) : side;
}

// First updates the rectangle from any given sides. With a file argument it resets the sides not
// given and checks that the movie exists. With play set to 1 it places a host window and creates
// the control.
int32_t CmdCreateFlashWindow() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotCreate, args) != 0) return -1;
  FlashHost& f = g_FlashHost;
  UpdateSide(args, kCreateX, f.x);
  UpdateSide(args, kCreateY, f.y);
  UpdateSide(args, kCreateW, f.width);
  UpdateSide(args, kCreateH, f.height);
  const WindowRecord* w0 = g_Windows[0];
  // Without window 0 both logical sizes are 0. The full-size defaults then become 0, and Scaled
  // leaves sizes unscaled.
  const int32_t logicalW = w0 ? w0->mWidth : 0, logicalH = w0 ? w0->mHeight : 0;
  if (args.Given(kCreateFile)) {
    // With a new file, sides not given in this call revert to the origin and to the full size of
    // window 0 instead of keeping earlier values.
    if (!args.Given(kCreateX)) f.x = 0;
    if (!args.Given(kCreateY)) f.y = 0;
    if (!args.Given(kCreateW)) f.width = logicalW;
    if (!args.Given(kCreateH)) f.height = logicalH;
    std::string name = ToLowerSjisCopy(args.Text(kCreateFile));
    ReplaceSjis(name, '/', '\\');
    // The movie is looked for where the movie commands look: the writable folder on disk.
    plat::ReadOnlyFile file;
    // An empty name, a name longer than kMaxName bytes, or one that cannot be opened is reported
    // as missing. The stored movie name then stays as it was.
    if (name.empty() || name.size() > kMaxName || !file.Open(g_WritableFolder + name)) {
      ReportScriptErrorF(kErrFileMissing, true, name.c_str());
      return -1;
    }
    g_FlashMovieName = name;
    // A new movie leaves the host inactive until a play is given.
    f.active = 0;
  }
  if (args.Given(kCreatePlay) && args.Int(kCreatePlay) == 1) {
    // Each play takes a new handle from the counter; numbers are never handed out twice before a
    // reset.
    f.window = g_nextHostWindow++;
    // x and y only get the view offsets added, while width and height are scaled from logical to
    // view size.
    f.placed = plat::ScreenRect{g_ViewOffsetX + f.x, g_ViewOffsetY + f.y, Scaled(f.width, g_ViewWidth, logicalW),
                                Scaled(f.height, g_ViewHeight, logicalH)};
    const std::u16string path = plat::SjisToUtf16(g_WritableFolder + g_FlashMovieName, kMaxWidePath);
    f.totalFrames = CreateFlashControl(f.window, path);
    f.active = 1;
    // The user value is 0 unless it is given in this same play call.
    f.userValue = args.Given(kCreateUser) ? static_cast<int32_t>(args.Int(kCreateUser)) : 0;
  }
  return 0;
}

// The rectangle is kept, so a later create without sides reuses it.
int32_t CmdDestroyFlashWindow() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotDestroy, args) != 0) return -1;
  ReleaseFlashControl();
  DestroyFlashHostWindow();
  g_FlashMovieName.clear();
  g_FlashHost.active = 0;
  g_FlashHost.userValue = 0;
  g_FlashHost.totalFrames = 0;
  return 0;
}

// Stores one value, chosen by the first selector given in the order listed. Frame, user value and
// frame count read 0 while the host is inactive. Without a selector or a result variable nothing
// is stored.
int32_t CmdFlashVariables() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotInfo, args) != 0) return -1;
  if (!args.Given(kInfoResult)) return 0;
  const FlashHost& f = g_FlashHost;
  int64_t value = 0;
  if (args.Given(kInfoPlaying))
    value = IsFlashPlaying();
  else if (args.Given(kInfoVariable))
    value = GetFlashVariable("ormela");
  else if (args.Given(kInfoX))
    value = f.x;
  else if (args.Given(kInfoY))
    value = f.y;
  else if (args.Given(kInfoW))
    value = f.width;
  else if (args.Given(kInfoH))
    value = f.height;
  else if (args.Given(kInfoFrame))
    value = f.active ? GetFlashCurrentFrame() : 0;
  else if (args.Given(kInfoUser))
    value = f.active ? f.userValue : 0;
  else if (args.Given(kInfoFrames))
    value = f.active ? f.totalFrames : 0;
  else
    return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kInfoResult, id, element)) return -1;
  return AfterStore(StoreVariableNumber(id, element, value));
}

const CommandTableRow kRows[] = {
    {kSlotCreate, CmdCreateFlashWindow, "CmdCreateFlashWindow"},
    {kSlotDestroy, CmdDestroyFlashWindow, "CmdDestroyFlashWindow"},
    {kSlotInfo, CmdFlashVariables, "CmdFlashVariables"},
};

}  // namespace

// No control is created here. The first call shows the message once, and every call reports 0
// frames.
int32_t CreateFlashControl(uint32_t, const std::u16string&) {
  if (!g_controlLibraryMissingShown) {
    g_controlLibraryMissingShown = true;
    ShowMessageBox(nullptr, "ATL.DLLが見つかりませんでした。");
  }
  return 0;
}

// Without a control there is nothing to release or ask.
void ReleaseFlashControl() {}
int32_t GetFlashCurrentFrame() { return 0; }
int32_t IsFlashPlaying() { return 0; }
int32_t GetFlashVariable(const char*) { return 0; }

// Clears only the handle and the placement; g_nextHostWindow keeps counting.
void DestroyFlashHostWindow() {
  g_FlashHost.window = 0;
  g_FlashHost.placed = plat::ScreenRect{};
}

void ResetFlashForTests() {
  kFlashStart.Restore();
  kFlashHostStart.Restore();
}

// A host without a window ignores moves.
void MoveFlashHostWindow(const plat::ScreenRect& placed) {
  if (g_FlashHost.window) g_FlashHost.placed = placed;
}

std::span<const CommandTableRow> FlashCommandRows() { return kRows; }
