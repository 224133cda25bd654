/*
 * Runs the three movie script commands on top of the qvmov plugin. CmdPlayMovie edits the logical
 * rectangle, file, level and play state held in the g_Movie* globals, and starts playback through
 * StartMovie. CmdClearWindow closes the movie and resets the name and level. CmdGetMovieType
 * stores one of those values, or the MPEG version of a file, into a script variable. Every plugin
 * entry is checked for null before use, so without the plugin only the globals change;
 * MovieScreenRect maps the logical rectangle onto the scaled view.
 */
#include "sound/commands/movie_commands.h"

#include <cmath>
#include <string>

#include "base/sjis.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "objects/value_mode.h"
#include "platform/file_read.h"
#include "platform/text_convert.h"
#include "plugins/movie_player.h"
#include "plugins/plugin_table.h"
#include "script/arguments.h"
#include "script/flow_support.h"
#include "script/variables.h"
#include "sound/reset_for_tests.h"

std::string g_MovieName;
MovieRect g_MovieState;
// 256 is also the level that CmdClearWindow restores.
int32_t g_MovieLevel = 256;
// g_MoviePlaying is cleared by a stop, a newly opened file, a close or a successful notification.
// g_MovieActive is cleared only by CloseMovie, and it gates OnMultimediaNotification.
uint8_t g_MoviePlaying = 0;
int32_t g_MovieActive = 0;
const StartValues kStart(SoundStartValues(), g_MovieName, g_MovieState, g_MovieLevel, g_MoviePlaying, g_MovieActive);

namespace {

// Command slots. Each argument below is looked up by slot and name, and kRows binds each slot to
// its handler.
constexpr uint8_t kSlotPlay = 70;
constexpr uint8_t kSlotClear = 71;
constexpr uint8_t kSlotInfo = 72;

constexpr cmd::TextArg kPlayFile = cmd::Text(kSlotPlay, "file");
constexpr cmd::NumberArg kPlayPlay = cmd::Number(kSlotPlay, "play");
constexpr cmd::NumberArg kPlayX = cmd::Number(kSlotPlay, "x");
constexpr cmd::NumberArg kPlayY = cmd::Number(kSlotPlay, "y");
constexpr cmd::NumberArg kPlayW = cmd::Number(kSlotPlay, "w");
constexpr cmd::NumberArg kPlayH = cmd::Number(kSlotPlay, "h");
constexpr cmd::NumberArg kPlayLevel = cmd::Number(kSlotPlay, "level");
constexpr cmd::NumberArg kInfoPlaying = cmd::Number(kSlotInfo, "playing");
constexpr cmd::NumberArg kInfoX = cmd::Number(kSlotInfo, "x");
constexpr cmd::NumberArg kInfoY = cmd::Number(kSlotInfo, "y");
constexpr cmd::NumberArg kInfoW = cmd::Number(kSlotInfo, "w");
constexpr cmd::NumberArg kInfoH = cmd::Number(kSlotInfo, "h");
constexpr cmd::NumberArg kInfoLevel = cmd::Number(kSlotInfo, "level");
constexpr cmd::TextArg kInfoMpeg = cmd::Text(kSlotInfo, "mpeg");
constexpr cmd::RawArg kInfoResult = cmd::Raw(kSlotInfo, "var");

constexpr uint32_t kErrMovieNotPlayed = 101510;
constexpr size_t kMaxMovieName = 260;
constexpr size_t kMaxWideName = 521;
constexpr uint32_t kMciNotifySuccessful = 1;

// The name as every movie file is looked for: lower-cased, '/' turned into '\'.
std::string MovieFileName(std::string_view text) {
  std::string name = ToLowerSjisCopy(text);
  ReplaceSjis(name, '/', '\\');
  return name;
}

// Movie files are read from the writable folder on disk; packs are not searched.
bool OpenMovieFile(const std::string& name, plat::ReadOnlyFile& file) {
  // Names that are empty or longer than 260 bytes are refused before any open. Only the open is
  // checked; nothing is read here.
  return !name.empty() && name.size() <= kMaxMovieName && file.Open(g_WritableFolder + name);
}

// The logical screen is the size of window 0, or 0 when there is no window, which MovieScreenRect
// treats as a scale of 1.
int32_t LogicalWidth() { return g_Windows[0] ? g_Windows[0]->mWidth : 0; }
int32_t LogicalHeight() { return g_Windows[0] ? g_Windows[0]->mHeight : 0; }

void UpdateSide(const CommandArgs& args, cmd::NumberArg arg, int32_t& side) {
  // A side that was given becomes ApplyValueMode of the argument's mode, the current side and the
  // given value; a side not given is left as it is.
  if (args.Given(arg)) side = static_cast<int32_t>(ApplyValueMode(args.Mode(arg), side, args.Int(arg)));
}

int32_t StartMovie() {
  // Without a play entry nothing happens and 0 is returned, with the flags unchanged.
  if (!g_Plugins.qvmov.play) return 0;
  const std::u16string wide = plat::SjisToUtf16(g_MovieName, kMaxWideName);
  const MovieRect r = MovieScreenRect(g_MovieState);
  const plat::WindowHandle main = g_Windows[0] ? g_Windows[0]->mWindow : 0;
  const int result = g_Plugins.qvmov.play(main, wide.c_str(), r.x, r.y, r.width, r.height, g_MovieLevel,
                                          static_cast<int32_t>(g_MovieOption));
  // Any non-negative result sets both flags. A result of -1 is reported as 101510 with the name,
  // and other negative codes are shown with their number in a message box; both cases return -1.
  if (result >= 0) {
    g_MoviePlaying = 1;
    g_MovieActive = 1;
    return 0;
  }
  if (result == -1) {
    ReportScriptErrorF(kErrMovieNotPlayed, false, g_MovieName.c_str());
  } else {
    ShowMessageBox("", "ムービー再生エラー (Error No.%d)", result);
  }
  return -1;
}

int32_t CmdPlayMovie() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotPlay, args) != 0) return -1;
  // The sides are updated before the file is handled, so a side given together with a file keeps
  // its value while the others reset. For example, a file with x 10 on a 640x480 window gives (10,
  // 0, 640, 480).
  UpdateSide(args, kPlayX, g_MovieState.x);
  UpdateSide(args, kPlayY, g_MovieState.y);
  UpdateSide(args, kPlayW, g_MovieState.width);
  UpdateSide(args, kPlayH, g_MovieState.height);
  if (args.Given(kPlayFile)) {
    if (!args.Given(kPlayX)) g_MovieState.x = 0;
    if (!args.Given(kPlayY)) g_MovieState.y = 0;
    if (!args.Given(kPlayW)) g_MovieState.width = LogicalWidth();
    if (!args.Given(kPlayH)) g_MovieState.height = LogicalHeight();
    const std::string name = MovieFileName(args.Text(kPlayFile));
    plat::ReadOnlyFile file;
    // A file that cannot be opened ends the command with 0, skipping level and play, while the
    // side changes above remain.
    if (!OpenMovieFile(name, file)) return 0;
    g_MovieName = name;
    g_MoviePlaying = 0;
  }
  if (args.Given(kPlayLevel)) {
    g_MovieLevel = static_cast<int32_t>(args.Int(kPlayLevel));
    if (g_Plugins.qvmov.setValue) g_Plugins.qvmov.setValue(g_MovieLevel);
  }
  if (args.Given(kPlayPlay)) {
    const int64_t play = args.Int(kPlayPlay);
    // play 1 returns StartMovie's result, play 0 stops, and any other value does nothing.
    if (play == 1) return StartMovie();
    if (play == 0) {
      if (g_Plugins.qvmov.stop) g_Plugins.qvmov.stop();
      g_MoviePlaying = 0;
    }
  }
  return 0;
}

void CloseMovie() {
  if (g_Plugins.qvmov.close) g_Plugins.qvmov.close();
  g_MoviePlaying = 0;
  g_MovieActive = 0;
}

int32_t CmdClearWindow() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotClear, args) != 0) return -1;
  CloseMovie();
  g_MovieName.clear();
  g_MovieLevel = 256;
  // The whole client area, so a window larger than the game's screen keeps no movie at its edges.
  if (g_Windows[0] && g_Windows[0]->mWindow) FillMovieWindowBlack(g_Windows[0]->mWindow);
  return 0;
}

// 1 for an MPEG-1 and 2 for an MPEG-2 program stream, 0 when the file cannot be opened, else 255.
int64_t MpegVersion(std::string_view text) {
  plat::ReadOnlyFile file;
  if (!OpenMovieFile(MovieFileName(text), file)) return 0;
  uint8_t head[5] = {};
  if (file.Read(head, 5) != 5) return 255;
  // An MPEG program stream begins with the pack start code 00 00 01 BA, and the top bits of the
  // next byte give the version: 0010 for MPEG-1, 01 for MPEG-2. A shorter file or any other start
  // gives 255.
  if (head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] != 0xBA) return 255;
  if ((head[4] & 0xF0) == 0x20) return 1;
  if ((head[4] & 0xC0) == 0x40) return 2;
  return 255;
}

int32_t CmdGetMovieType() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotInfo, args) != 0) return -1;
  int64_t value = 0;
  // Only the first query given, in this order, is answered. With none, the command returns 0 and
  // stores nothing.
  if (args.Given(kInfoPlaying))
    value = g_MoviePlaying;
  else if (args.Given(kInfoX))
    value = g_MovieState.x;
  else if (args.Given(kInfoY))
    value = g_MovieState.y;
  else if (args.Given(kInfoW))
    value = g_MovieState.width;
  else if (args.Given(kInfoH))
    value = g_MovieState.height;
  else if (args.Given(kInfoLevel))
    value = g_MovieLevel;
  else if (args.Given(kInfoMpeg))
    value = MpegVersion(args.Text(kInfoMpeg));
  else
    return 0;
  // Without a result variable the value is computed and then dropped.
  if (!args.Given(kInfoResult)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kInfoResult, id, element)) return -1;
  return AfterStore(StoreVariableNumber(id, element, value));
}

const CommandTableRow kRows[] = {
    {kSlotPlay, CmdPlayMovie, "CmdPlayMovie"},
    {kSlotClear, CmdClearWindow, "CmdClearWindow"},
    {kSlotInfo, CmdGetMovieType, "CmdGetMovieType"},
};

}  // namespace

MovieRect MovieScreenRect(const MovieRect& logical) {
  const int32_t lw = LogicalWidth(), lh = LogicalHeight();
  // Each scale is view size over logical size, or 1 when the logical size is 0. For example,
  // logical 640x480 shown at 1280x960 with offset (0, 0) maps (10, 20, 320, 240) to (20, 40, 640,
  // 480).
  const double sx = lw ? static_cast<double>(g_ViewWidth) / lw : 1.0;
  const double sy = lh ? static_cast<double>(g_ViewHeight) / lh : 1.0;
  MovieRect r;
  // Positions are rounded after the offset is added; sizes use integer division and are therefore
  // truncated.
  r.x = static_cast<int32_t>(std::lround(g_ViewOffsetX + logical.x * sx));
  r.y = static_cast<int32_t>(std::lround(g_ViewOffsetY + logical.y * sy));
  r.width = lw ? static_cast<int32_t>(int64_t{logical.width} * g_ViewWidth / lw) : logical.width;
  r.height = lh ? static_cast<int32_t>(int64_t{logical.height} * g_ViewHeight / lh) : logical.height;
  return r;
}

void OnMovieEndNotification() {
  // Closes only when the plugin's ended entry exists and returns 1.
  if (!g_Plugins.qvmov.ended || g_Plugins.qvmov.ended() != 1) return;
  CloseMovie();
}

void OnMultimediaNotification(uint64_t wParam) {
  // Only a successful notification clears the playing flag, and only while a movie is active; the
  // active flag itself stays set.
  if (g_MovieActive && wParam == kMciNotifySuccessful) g_MoviePlaying = 0;
}

void StopMovies() {
  // Calls close and then stop, and leaves both flags unchanged.
  if (g_Plugins.qvmov.close) g_Plugins.qvmov.close();
  if (g_Plugins.qvmov.stop) g_Plugins.qvmov.stop();
}

std::span<const CommandTableRow> MovieCommandRows() { return kRows; }
