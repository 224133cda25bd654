/*
 * Runs three script commands and a caption-drag test. CmdWindow opens or resizes window n, then
 * applies each given argument in a fixed order, returning at the first failure so the arguments
 * already applied stay in effect. CmdHideWindow hides an opened sub-window, and CmdGetWindowInfo
 * stores one property of a window into a script variable. They share the g_Windows records and
 * g_WindowIds, where -1 marks a window not opened yet. The window command also records the z-order
 * and the caption-drag layer path that CaptionDragHit reads later, and kRows hands the three
 * commands to the command table.
 */
#include "app/commands/window_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/display_modes.h"
#include "app/main_window.h"
#include "app/menu_bar.h"
#include "app/reset_for_tests.h"
#include "base/sjis.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "render/present.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/flow_support.h"
#include "script/variables.h"

// Each entry starts at -1, so the first z request for any window differs from it and is applied.
std::array<int8_t, 4> g_WindowZOrder = {-1, -1, -1, -1};
uint8_t g_DragLayerOn = 0;
std::string g_DragLayerPath;
const StartValues kStart(AppStartValues(), g_WindowZOrder, g_DragLayerOn, g_DragLayerPath);

namespace {

constexpr uint8_t kSlotWindow = 105;
constexpr uint8_t kSlotHide = 106;
constexpr uint8_t kSlotInfo = 107;

constexpr cmd::NumberArg kN = cmd::Number(kSlotWindow, "n");
constexpr cmd::TextArg kTitle = cmd::Text(kSlotWindow, "title");
constexpr cmd::NumberArg kAlpha = cmd::Number(kSlotWindow, "alpha");
constexpr cmd::NumberArg kShow = cmd::Number(kSlotWindow, "show");
constexpr cmd::NumberArg kX = cmd::Number(kSlotWindow, "x");
constexpr cmd::NumberArg kY = cmd::Number(kSlotWindow, "y");
constexpr cmd::NumberArg kZ = cmd::Number(kSlotWindow, "z");
constexpr cmd::NumberArg kW = cmd::Number(kSlotWindow, "w");
constexpr cmd::NumberArg kH = cmd::Number(kSlotWindow, "h");
constexpr cmd::NumberArg kCw = cmd::Number(kSlotWindow, "cw");
constexpr cmd::NumberArg kCh = cmd::Number(kSlotWindow, "ch");
constexpr cmd::NumberArg kFront = cmd::Number(kSlotWindow, "front");
constexpr cmd::NumberArg kMaxBox = cmd::Number(kSlotWindow, "maxbox");
constexpr cmd::NumberArg kFullScreen = cmd::Number(kSlotWindow, "fullscreen");
constexpr cmd::NumberArg kMinimize = cmd::Number(kSlotWindow, "minimize");
constexpr cmd::NumberArg kToggleMax = cmd::Number(kSlotWindow, "togglemax");
constexpr cmd::NumberArg kCanMax = cmd::Number(kSlotWindow, "canmax");
constexpr cmd::NumberArg kCanMin = cmd::Number(kSlotWindow, "canmin");
constexpr cmd::NumberArg kClose = cmd::Number(kSlotWindow, "close");
constexpr cmd::NumberArg kFlash = cmd::Number(kSlotWindow, "flash");
constexpr cmd::NumberArg kInterval = cmd::Number(kSlotWindow, "interval");
constexpr cmd::TextArg kScene = cmd::Text(kSlotWindow, "scene");
constexpr cmd::TextArg kMenuBar = cmd::Text(kSlotWindow, "menubar");
constexpr cmd::TextArg kShape = cmd::Text(kSlotWindow, "shape");
constexpr cmd::TextArg kDrag = cmd::Text(kSlotWindow, "drag");
constexpr cmd::NumberArg kResizable = cmd::Number(kSlotWindow, "resizable");

constexpr cmd::NumberArg kHideN = cmd::Number(kSlotHide, "n");

constexpr cmd::NumberArg kInfoN = cmd::Number(kSlotInfo, "n");
// A raw argument: the variable reference that receives the answer, not a value.
constexpr cmd::RawArg kInfoResult = cmd::Raw(kSlotInfo, "var");
constexpr cmd::NumberArg kInfoExists = cmd::Number(kSlotInfo, "exists");
constexpr cmd::NumberArg kInfoAlpha = cmd::Number(kSlotInfo, "alpha");
constexpr cmd::NumberArg kInfoShow = cmd::Number(kSlotInfo, "show");
constexpr cmd::NumberArg kInfoActive = cmd::Number(kSlotInfo, "active");
constexpr cmd::NumberArg kInfoName = cmd::Number(kSlotInfo, "name");
constexpr cmd::NumberArg kInfoX = cmd::Number(kSlotInfo, "x");
constexpr cmd::NumberArg kInfoY = cmd::Number(kSlotInfo, "y");
constexpr cmd::NumberArg kInfoW = cmd::Number(kSlotInfo, "w");
constexpr cmd::NumberArg kInfoH = cmd::Number(kSlotInfo, "h");
constexpr cmd::NumberArg kInfoCw = cmd::Number(kSlotInfo, "cw");
constexpr cmd::NumberArg kInfoCh = cmd::Number(kSlotInfo, "ch");
constexpr cmd::NumberArg kInfoMonitor = cmd::Number(kSlotInfo, "monitor");
constexpr cmd::NumberArg kInfoFull = cmd::Number(kSlotInfo, "fullscreen");
constexpr cmd::NumberArg kInfoMax = cmd::Number(kSlotInfo, "maximized");
constexpr cmd::NumberArg kInfoMin = cmd::Number(kSlotInfo, "minimized");

enum : uint32_t {
  kErrCgMissing = 101250,
  kErrWindowValue = 101310,
  kErrWindowNeedsTitle = 101320,
  kErrHideMainWindow = 101330,
};
// The logical side used for a new window when no side is requested, or -1 is given.
constexpr int32_t kDefaultSide = 128;
constexpr char kEmptyScene[] = "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。";
constexpr char kTooLarge[] = "ＣＧサイズが大きすぎます。X=%d, Y=%d";

// Returns -1 so callers can end with it; in SizeRequest the comparison with 0 turns it into false.
int32_t BadValue(uint8_t slot, uint8_t argId, int64_t value) {
  ReportScriptErrorF(kErrWindowValue, true, CommandName(slot), CommandArgName(slot, argId), value);
  return -1;
}

// The dirty rectangle is inclusive, e.g. a 640x480 layer gets (0,0)-(639,479); a scene without a
// layer record is left alone.
void MarkWhollyChanged(ObjectNode* scene) {
  LayerRecord* r = LayerOf(scene);
  if (!r) return;
  r->mChangedThisFrame = 1;
  r->mFullRedraw = 1;
  r->mDirtyPresent = 1;
  r->mDirtyRect = Rect64{0, 0, int64_t{r->mWidth} - 1, int64_t{r->mHeight} - 1};
}

// The CG node a text names (mode 0 a leaf, 1 a group): null after a report.
ObjectNode* FindCg(const char* given, int mode) {
  std::string path;
  // The text is resolved relative to the current CG path, so a relative name depends on the folder
  // set by earlier commands.
  if (ResolveObjectPath(path, given, g_CurrentObjectPaths[kKindCg], false) < 0) return nullptr;
  ObjectNode* node = CgRoot() ? FindObjectNode(CgRoot(), path, mode) : nullptr;
  if (!node || !LayerOf(node)) {
    ReportScriptErrorF(kErrCgMissing, true, CommandName(kSlotWindow), std::string(given));
    return nullptr;
  }
  return node;
}

void SetTitle(WindowRecord& r, const char* text) {
  // An empty title becomes one space; the cut falls on a Shift-JIS character boundary so a
  // double-byte character is never split and the terminator still fits.
  std::string t = *text ? text : " ";
  t.resize(SjisCutLength(t, sizeof r.mName - 1));
  CopyTextBounded(r.mName, sizeof r.mName, t);
  if (r.mWindow) plat::SetWindowTitle(r.mWindow, r.mName);
}

void PlaceZOrder(WindowRecord& r, int64_t v) {
  const plat::WindowHandle w = r.mWindow;
  // 0 brings the window to the top, 1 makes it topmost, 2 sends it to the bottom and 3 puts it
  // behind window 0; any other value only clears topmost. Topmost is cleared first for 0 and 2 so
  // a window made topmost earlier can move.
  switch (v) {
    case 0: SetWindowZOrder(w, kZOrderNotTopmost), SetWindowZOrder(w, kZOrderTop); break;
    case 1: SetWindowZOrder(w, kZOrderTopmost); break;
    case 2: SetWindowZOrder(w, kZOrderNotTopmost), SetWindowZOrder(w, kZOrderBottom); break;
    case 3:
      SetWindowZOrder(w, kZOrderNotTopmost);
      if (g_Windows[0]) SetWindowBehind(w, g_Windows[0]->mWindow);
      break;
    default: SetWindowZOrder(w, kZOrderNotTopmost); break;
  }
}

// A requested logical side: none (-1 or absent), or 1..kMaxScreenSide. False after a report.
bool SizeRequest(const CommandArgs& args, cmd::NumberArg a, int32_t& side) {
  side = -1;
  // In full screen or when maximized a size request is ignored without a report.
  if (!args.Given(a) || g_FullScreen || g_WindowMaximized) return true;
  const int64_t v = args.Int(a);
  if (v == -1) return true;
  // 0 and negatives other than -1 are reported as bad values.
  if (v < 1) return BadValue(kSlotWindow, a.id, v) == 0;
  if (v > kMaxScreenSide) {
    // The message shows the value in the position of the side it belongs to, 0 in the other.
    ShowMessageBox(nullptr, kTooLarge, static_cast<int32_t>(a.id == kW.id ? v : 0),
                   static_cast<int32_t>(a.id == kH.id ? v : 0));
    ReportError(kErrOutOfMemory, true);
    return false;
  }
  side = static_cast<int32_t>(v);
  return true;
}

// Ids 9 and 10: a client side; the other side follows the logical aspect (in 64 bits).
void SetClientSide(WindowRecord& r, int64_t value, bool width) {
  // The logical size gives the aspect, so a record without one is skipped.
  if (!r.mWindow || r.mWidth < 1 || r.mHeight < 1) return;
  int64_t w, h;
  if (width) {
    w = std::min<int64_t>(static_cast<int32_t>(value), g_DesktopWidth);
    // e.g. logical 640x480 with cw 800 gives w 800 and h 480*800/640 = 600; the width is first
    // capped at the desktop width.
    h = int64_t{r.mHeight} * w / r.mWidth;
  } else {
    h = std::min<int64_t>(static_cast<int32_t>(value), g_DesktopHeight);
    w = int64_t{r.mWidth} * h / r.mHeight;
  }
  // A derived side outside 1..kMaxScreenSide is dropped without a report.
  if (w < 1 || h < 1 || w > kMaxScreenSide || h > kMaxScreenSide) return;
  plat::SetClientSize(r.mWindow, static_cast<int>(w), static_cast<int>(h));
}

int OpenWindow(WindowRecord& r, int n, int32_t w, int32_t h, const CommandArgs& args) {
  r.mScreenX = r.mScreenY = 0;
  // The logical size is set before the title check, so a failed open still leaves the record
  // sized.
  r.mWidth = w > 0 ? w : kDefaultSide;
  r.mHeight = h > 0 ? h : kDefaultSide;
  // A title is needed only to open a window; an existing window can be changed without one.
  if (!args.Given(kTitle)) {
    ReportScriptErrorF(kErrWindowNeedsTitle, true, CommandName(kSlotWindow));
    return -1;
  }
  char className[sizeof g_InstanceName + 16];
  std::snprintf(className, sizeof className, "%s_sub_%d", g_InstanceName, n);
  // The window is created under the record's current name; the given title is applied afterward by
  // the title step.
  if (CreateMainWindow(r, className, r.mName) == 0) return -1;
  // Sub-windows are shown as soon as they are made; window 0 is not shown here.
  if (n > 0) plat::ShowWindow(r.mWindow, true);
  InitWindowRecord(r, r.mName);
  // Marking the slot opened makes the next call treat the window as existing and resize it rather
  // than open it.
  g_WindowIds[n] = 1;
  return 0;
}

int32_t CmdWindow() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotWindow, args) != 0) return -1;
  const int64_t n64 = args.Given(kN) ? args.Int(kN) : 0;
  if (n64 < 0 || n64 >= kWindowCount) return BadValue(kSlotWindow, kN.id, n64);
  const int n = static_cast<int>(n64);
  WindowRecord* rp = g_Windows[n];
  // A slot without a record is skipped silently.
  if (!rp) return 0;
  WindowRecord& r = *rp;
  const bool exists = g_WindowIds[n] != -1;

  int32_t w = -1, h = -1;
  if (!SizeRequest(args, kW, w) || !SizeRequest(args, kH, h)) return -1;
  const bool sizeRequested = w != -1 || h != -1;
  // Client sizes apply only to an opened window in a normal state, before any logical resize
  // below.
  if (exists && !g_FullScreen && !g_WindowMaximized) {
    if (args.Given(kCw)) SetClientSide(r, args.Int(kCw), true);
    if (args.Given(kCh)) SetClientSide(r, args.Int(kCh), false);
  }
  if (exists && sizeRequested) {
    const int32_t newW = w != -1 ? w : r.mWidth, newH = h != -1 ? h : r.mHeight;
    // A resize happens only when a side actually changes, e.g. w given as the current width does
    // nothing.
    if ((newW != r.mWidth || newH != r.mHeight) && ChangeLogicalSize(r, newW, newH) != 0) return -1;
  } else if (!exists && OpenWindow(r, n, w, h, args) != 0) {
    return -1;
  }

  if (args.Given(kTitle)) SetTitle(r, args.Text(kTitle));
  if (args.Given(kAlpha)) r.mOpacityValue = static_cast<int32_t>(args.Int(kAlpha));
  if (args.Given(kShow)) {
    // The value is kept as a byte; shown when it reads as 1 or more signed, so -1 hides.
    const auto v = static_cast<uint8_t>(args.Int(kShow));
    if (v != r.mShowAtStart) {
      r.mShowAtStart = v;
      if (r.mWindow) plat::ShowWindow(r.mWindow, static_cast<int8_t>(v) >= 1);
    }
  }
  if (args.Given(kX)) {
    r.mScreenX = static_cast<int32_t>(args.Int(kX));
    // Each coordinate moves the window using both stored coordinates, so x and y together move it
    // twice.
    MoveWindowTo(r.mWindow, r.mScreenX, r.mScreenY);
  }
  if (args.Given(kY)) {
    r.mScreenY = static_cast<int32_t>(args.Int(kY));
    MoveWindowTo(r.mWindow, r.mScreenX, r.mScreenY);
  }
  if (args.Given(kZ)) {
    const int64_t v = args.Int(kZ);
    // Window 0 cannot be placed behind itself; the check comes before anything is stored.
    if (n == 0 && v == 3) return BadValue(kSlotWindow, kZ.id, v);
    // The value is compared with the last one applied, so repeating a z-order does nothing.
    if (v != g_WindowZOrder[n]) {
      g_WindowZOrder[n] = static_cast<int8_t>(v);
      PlaceZOrder(r, v);
    }
  }
  if (args.Given(kCanMax)) r.mCanMaximize = static_cast<uint8_t>(args.Int(kCanMax));
  if (args.Given(kCanMin)) r.mCanMinimize = static_cast<uint8_t>(args.Int(kCanMin));
  if (args.Given(kClose)) {
    // Checked before it is stored: window 0 must keep a close mode it knows.
    const auto mode = static_cast<int8_t>(args.Int(kClose));
    if (n == 0 && (mode < 0 || mode > 2)) return BadValue(kSlotWindow, kClose.id, mode);
    r.mCloseMode = static_cast<uint8_t>(mode);
  }
  // Without an interval, 0 is passed.
  if (args.Given(kFlash))
    FlashMainWindow(r.mWindow, static_cast<int32_t>(args.Int(kFlash)),
                    args.Given(kInterval) ? static_cast<int32_t>(args.Int(kInterval)) : 0);
  if (args.Given(kScene)) {
    // The new scene is found before the old one is let go, so a missing one leaves the window as it was.
    ObjectNode* node = FindCg(args.Text(kScene), 1);
    if (!node) return -1;
    // The old scene's layer loses its window mark and the new one gains it, so only the shown
    // scene is marked.
    if (LayerRecord* old = LayerOf(r.mSceneNode)) old->mWindowRef = 0;
    r.mSceneNode = node;
    LayerRecord* rec = LayerOf(node);
    rec->mWindowRef = 1;
    MarkNodeDirty(node);
    // A 0x0 scene leaves the window with no scene and stops the whole engine.
    if (rec->mWidth == 0 || rec->mHeight == 0) {
      ShowMessageBox("", kEmptyScene);
      r.mSceneNode = nullptr;
      SetAbortAll();
      return -1;
    }
    MarkWhollyChanged(node);
  }
  if (args.Given(kMenuBar)) {
    // An empty text clears the menu path, and the menu is then rebuilt from the empty path.
    r.mMenuPath[0] = 0;
    const char* text = args.Text(kMenuBar);
    if (*text) {
      std::string path;
      if (ResolveObjectPath(path, text, g_CurrentObjectPaths[kKindMenu], false) < 0) return -1;
      CopyTextBounded(r.mMenuPath, sizeof r.mMenuPath, path);
    }
    if (CreateWindowMenu(r.mMenuPath, r) != 0) return -1;
  }
  if (args.Given(kShape)) {
    ObjectNode* node = FindCg(args.Text(kShape), 0);
    if (!node) return -1;
    // The shape always goes to window 0's window, whichever n was given.
    if (g_Windows[0] && SetWindowShape(g_Windows[0]->mWindow, LayerOf(node)) != 0) return 1;
  }
  // The path, not the node, is kept, so CaptionDragHit looks it up again on each test; nothing in
  // this command turns dragging off.
  if (args.Given(kDrag)) {
    std::string path;
    if (ResolveObjectPath(path, args.Text(kDrag), g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
    if (!FindCg(args.Text(kDrag), 0)) return -1;
    g_DragLayerPath = path;
    g_DragLayerOn = 1;
  }
  if (args.Given(kMaxBox) && !g_FullScreen && r.mWindow) {
    const uint32_t style = GetWindowStyle(r.mWindow);
    // 1 adds the maximize box; any other value removes it.
    SetWindowStyle(r.mWindow, args.Int(kMaxBox) == 1 ? style | plat::WS_MAXIMIZEBOX : style & ~plat::WS_MAXIMIZEBOX);
  }
  if (args.Given(kFront) && args.Int(kFront) == 1 && r.mWindow) plat::ActivateWindow(r.mWindow);
  // Full-screen switching applies only to window 0; when the mode call returns 1 the scene is
  // redrawn wholly.
  if (args.Given(kFullScreen) && n == 0 && SetScreenMode(static_cast<int8_t>(args.Int(kFullScreen))) == 1)
    MarkWhollyChanged(r.mSceneNode);
  if (args.Given(kMinimize) && r.mWindow) {
    // 1 minimizes, 2 minimizes and hides, and 0 restores, clears the maximized state, asks for a
    // device reset and presents; other values do nothing.
    switch (args.Int(kMinimize)) {
      case 1: plat::SetShowState(r.mWindow, plat::ShowState::kMinimize); break;
      case 2:
        plat::SetShowState(r.mWindow, plat::ShowState::kMinimize);
        plat::ShowWindow(r.mWindow, false);
        break;
      case 0:
        plat::SetShowState(r.mWindow, plat::ShowState::kRestore);
        g_RestorePending = 0;
        g_WindowMaximized = 0;
        g_DeviceResetRequested = 1;
        PresentWindow(r);
        break;
      default: break;
    }
  }
  if (args.Given(kToggleMax) && r.mWindow)
    plat::PostMessage(r.mWindow, plat::WM_SYSCOMMAND, g_WindowMaximized ? plat::SC_RESTORE : plat::SC_MAXIMIZE);
  if (args.Given(kResizable)) {
    const auto v = static_cast<int32_t>(args.Int(kResizable));
    // Resizability is one global compared as a signed byte, so it affects whichever window the
    // command names.
    if (v != static_cast<int8_t>(g_WindowResizable)) {
      g_WindowResizable = static_cast<uint8_t>(v);
      if (!g_FullScreen && r.mWindow) {
        const uint32_t style = GetWindowStyle(r.mWindow);
        SetWindowStyle(r.mWindow, g_WindowResizable ? style | plat::WS_THICKFRAME : style & ~plat::WS_THICKFRAME);
      }
    }
  }
  return 0;
}

int32_t CmdHideWindow() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotHide, args) != 0) return -1;
  // Without n there is nothing to hide.
  if (!args.Given(kHideN)) return 0;
  const int64_t n = args.Int(kHideN);
  // Window 0 has its own error rather than the range error.
  if (n == 0) {
    ReportScriptErrorF(kErrHideMainWindow, true, CommandName(kSlotHide), CommandArgName(kSlotHide, kHideN.id), n);
    return -1;
  }
  if (n < 0 || n >= kWindowCount) return BadValue(kSlotHide, kHideN.id, n);
  WindowRecord* r = g_Windows[n];
  // Only an opened window with a native window is hidden.
  if (r && g_WindowIds[n] != -1 && r->mWindow) plat::ShowWindow(r->mWindow, false);
  return 0;
}

int32_t CmdGetWindowInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotInfo, args) != 0) return -1;
  // Without a result variable nothing is asked.
  if (!args.Given(kInfoResult)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kInfoResult, id, element)) return -1;
  const int64_t n = args.Given(kInfoN) ? args.Int(kInfoN) : 0;
  const ScriptVariable* v = Variable(id);
  // Type 3 is taken as a text variable; every other type receives numbers.
  const bool text = v && v->mType == 3;
  auto number = [&](int64_t value) { return AfterStore(StoreVariableNumber(id, element, value)); };
  WindowRecord* r = n >= 0 && n < kWindowCount && g_WindowIds[n] != -1 ? g_Windows[n] : nullptr;
  // A missing or unopened window stores "" or 0, so "exists" reads 0 for it; otherwise the first
  // selector given, in the order below, decides the one value stored.
  if (!r) return text ? AfterStore(StoreVariableString(id, element, "", 0)) : number(0);
  plat::ScreenRect client, outer;
  const bool haveClient = r->mWindow && plat::GetClientRect(r->mWindow, client);
  const bool haveOuter = r->mWindow && plat::GetWindowRect(r->mWindow, outer);
  if (args.Given(kInfoExists)) return number(1);
  if (args.Given(kInfoAlpha)) return number(r->mOpacityValue);
  if (args.Given(kInfoShow)) return number(r->mShowAtStart);
  if (args.Given(kInfoActive)) return number(r->mActive);
  if (args.Given(kInfoName)) {
    // The name is stored only into a text variable; a number variable is left unchanged.
    if (!text) return 0;
    return AfterStore(StoreVariableString(id, element, r->mName, static_cast<uint32_t>(std::strlen(r->mName))));
  }
  if (args.Given(kInfoX)) {
    // The outer rectangle refreshes the stored coordinates, so a later move by the window command
    // starts from where the window really is.
    if (haveOuter) r->mScreenX = outer.x;
    return number(r->mScreenX);
  }
  if (args.Given(kInfoY)) {
    if (haveOuter) r->mScreenY = outer.y;
    return number(r->mScreenY);
  }
  // w and h are logical sizes; cw and ch are the real client sides, 0 when they cannot be read.
  if (args.Given(kInfoW)) return number(r->mWidth);
  if (args.Given(kInfoH)) return number(r->mHeight);
  if (args.Given(kInfoCw)) return number(haveClient ? client.width : 0);
  if (args.Given(kInfoCh)) return number(haveClient ? client.height : 0);
  if (args.Given(kInfoFull)) return number(g_FullScreen);
  if (args.Given(kInfoMax)) return number(g_WindowMaximized);
  if (args.Given(kInfoMonitor)) {
    // The monitor is refreshed only for window 0; other windows get the last value found.
    if (n == 0) UpdateMonitor();
    return number(g_MonitorNumber);
  }
  if (args.Given(kInfoMin)) return number(r->mWindow && plat::IsIconic(r->mWindow) ? 1 : 0);
  // No selector: nothing is stored.
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlotWindow, CmdWindow, "CmdWindow"},
    {kSlotHide, CmdHideWindow, "CmdHideWindow"},
    {kSlotInfo, CmdGetWindowInfo, "CmdGetWindowInfo"},
};

}  // namespace

namespace {
// Positions are the scripts' 64-bit values: a far-off group must not wrap the point back onto the layer.
int64_t Minus(int64_t a, int64_t b) {
  int64_t r = 0;
  // Saturates instead of wrapping, e.g. INT64_MIN minus 1 stays INT64_MIN, so an extreme position
  // stays off the layer.
  if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? INT64_MIN : INT64_MAX;
  return r;
}
}  // namespace

bool CaptionDragHit(const WindowRecord& record, int x, int y) {
  // No test is made without a drag path or a CG tree.
  if (!g_DragLayerOn || !CgRoot()) return false;
  // Looked up again each time: the layer may have been deleted since the command named it.
  const ObjectNode* node = FindObjectNode(CgRoot(), g_DragLayerPath, 0);
  const LayerRecord* l = LayerOf(node);
  if (!l || !l->mPixels) return false;
  // The point in the window's logical coordinates.
  int64_t lx = x, ly = y;
  // Window 0 maps the client point through the view rectangle, e.g. logical width 640 drawn 1280
  // wide at offset 0 turns x 200 into 100; sub-windows use the point as given.
  if (record.mIndex == 0 && g_ViewWidth > 0 && g_ViewHeight > 0) {
    lx = (lx - g_ViewOffsetX) * record.mWidth / g_ViewWidth;
    ly = (ly - g_ViewOffsetY) * record.mHeight / g_ViewHeight;
  }
  // The layer is drawn at its own position plus that of every group it lies in.
  for (const ObjectNode* n = node; n; n = n->mParent) {
    if (const LayerRecord* at = LayerOf(n)) {
      lx = Minus(lx, at->mX);
      ly = Minus(ly, at->mY);
    }
  }
  if (lx < 0 || ly < 0 || lx >= l->mWidth || ly >= l->mHeight) return false;
  // Four bytes per pixel with alpha last, e.g. width 100 at (2,1) reads byte (1*100+2)*4+3 = 411.
  return l->mPixels[(ly * l->mWidth + lx) * 4 + 3] != 0;
}

std::span<const CommandTableRow> WindowCommandRows() { return kRows; }
