#include "app/main_window.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/hooks.h"
#include "app/input_dialog.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/reset_for_tests.h"
#include "app/screen_overlay.h"
#include "app/menu_bar.h"
#include "app/settings.h"
#include "app/startup.h"
#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "graphics/commands/tray_commands.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "plugins/movie_player.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "sound/commands/movie_commands.h"

namespace {

std::string g_mainClassName;
const StartValues kStart(AppStartValues(), g_mainClassName);
constexpr int kMenuBarHeight = 20;

WindowRecord* RecordOf(plat::WindowHandle hwnd) {
  if (!hwnd) return nullptr;
  for (WindowRecord* w : g_Windows)
    if (w && w->mWindow == hwnd) return w;
  return nullptr;
}

// With QVRUN_TRACE_FIRST_FRAME set, the first paint that shows a frame writes its CLOCK_MONOTONIC time to stderr, for
// the start-up benchmark.
void TraceFirstFrame(const WindowRecord& r) {
  static const bool wanted = std::getenv("QVRUN_TRACE_FIRST_FRAME") != nullptr;
  static bool done = false;
  if (!wanted || done || !WindowHasFrame(r)) return;
  done = true;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(stderr, "qvrun: first frame at %lld ns\n",
               static_cast<long long>(t.tv_sec) * 1000000000LL + static_cast<long long>(t.tv_nsec));
}

// The caption hold of the hold-while-moving option: the program waits as in the inactive pause.
void StartCaptionHold() {
  if (!g_HoldWhileMoving || g_InactivePause.load()) return;
  ScopedLock lock(g_MainLock);
  g_InactivePause = 1;
  g_InactivePauseStart = plat::TimeGetTime();
}

void EndCaptionHold() {
  if (!g_HoldWhileMoving || !g_InactivePause.load()) return;
  ScopedLock lock(g_MainLock);
  g_InactivePause = 0;
  HookAddPausedTimeToClocks(plat::TimeGetTime() - g_InactivePauseStart);
}

uint32_t MainWindowStyle(const WindowRecord& record) {
  if (g_FullScreen) return plat::WS_POPUP | plat::WS_CLIPCHILDREN;
  if (record.mIndex == 0 && !g_WindowFrameOption) return plat::WS_POPUP | plat::WS_CLIPCHILDREN;
  uint32_t style = plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX | plat::WS_CLIPCHILDREN;
  // The main window may be maximised even without a sizing frame; a sub-window may not, until the scripts say so.
  if (record.mIndex == 0) style |= plat::WS_MAXIMIZEBOX;
  if (g_WindowResizable) style |= plat::WS_THICKFRAME;
  return style;
}

// A click on the tray icon: the left button brings the game forward, back from the task bar or from the tray
// (minimised, or hidden there by the window command) unless the scripts hid the window themselves; a right or double
// click brings a shown window forward and opens the tray menu, which has a window of its own at the pointer.
void OnTrayMessage(WindowRecord& r, uint32_t mouse) {
  const bool menu = mouse == plat::WM_RBUTTONUP || mouse == plat::WM_LBUTTONDBLCLK;
  if (mouse != plat::WM_LBUTTONUP && !menu) return;
  const plat::WindowHandle hwnd = r.mWindow;
  const bool shown = hwnd && plat::IsWindowVisible(hwnd) && !plat::IsIconic(hwnd);
  if (!menu) {
    if (hwnd && !shown && r.mShowAtStart > 0 && g_FirstFrameDone) {
      plat::ShowWindow(hwnd, true);
      plat::SetShowState(hwnd, plat::ShowState::kRestore);
    }
    if (hwnd && plat::IsWindowVisible(hwnd)) plat::ActivateWindow(hwnd);
    PresentWindow(r);
    return;
  }
  if (shown) plat::ActivateWindow(hwnd);
  if (r.mSceneNode) MarkLayerDirty(r.mSceneNode);
  int x = 0, y = 0, w = 0, h = 0;
  if (r.mWindow) {
    plat::GetBackend().GetCursorPos(r.mWindow, x, y);
    plat::GetClientSize(r.mWindow, w, h);
  }
  x = std::clamp(x, 0, std::max(w - 1, 0));
  y = std::clamp(y, 0, std::max(h - 1, 0));
  g_PopupMenuX = x - g_ViewOffsetX;
  g_PopupMenuY = y - g_ViewOffsetY;
  g_PopupMenuRequest = 2;
}

}  // namespace

void HandleCloseRequest(WindowRecord& record) {
  switch (record.mCloseMode) {
    case 0: g_CloseRequested = 1; return;
    case 1: {
      // The frame tick holds still while the question is open, and the cursor is visible for it.
      g_FramePaused = 1;
      HookRequestCursorShowForDialog();
      int answer = ShowMessageBoxFlags(plat::SjisToUtf8(g_WindowTitle).c_str(),
                                       plat::MB_YESNO | plat::MB_ICONINFORMATION, "終了します。よろしいですか？");
      g_FramePaused = 0;
      if (answer != plat::IDYES) return;
      SetAbortAll();
      plat::DefWindowProc(record.mWindow, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
      return;
    }
    case 2:
      SetAbortAll();
      plat::DefWindowProc(record.mWindow, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
      return;
    case 3: plat::DefWindowProc(record.mWindow, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0); return;
    default: return;  // an unknown mode keeps the window
  }
}

int64_t OnSysCommand(WindowRecord& record, uint32_t command, int64_t lParam) {
  const plat::WindowHandle h = record.mWindow;
  if (command == kSysCommandResetWindowSize) {
    g_LastCommandId = kSysCommandResetWindowSize;
    if (g_UseD3D) g_DeviceResetRequested = 1;
    return 0;
  }
  switch (command & 0xFFF0) {
    case plat::SC_MINIMIZE:
      g_WindowNoteMinimize = static_cast<uint8_t>(record.mIndex + 1);
      if (!record.mCanMinimize) return 0;
      return plat::DefWindowProc(h, plat::WM_SYSCOMMAND, command, 0);
    case plat::SC_SCREENSAVE:
      if (g_BlockScreenSaver && !g_ScreenSaverMode) return 0;
      return plat::DefWindowProc(h, plat::WM_SYSCOMMAND, command, 0);
    case plat::SC_CLOSE: HandleCloseRequest(record); return 0;
    case plat::SC_MAXIMIZE: {
      if (!record.mCanMaximize) return 0;
      g_WindowNoteMaximize = static_cast<uint8_t>(record.mIndex + 1);
      // Only the main window's state is the maximised state of the view; a sub-window just grows.
      if (record.mIndex == 0) {
        uint32_t style = plat::GetWindowStyle(h);
        if (!g_FullScreen && !(style & plat::WS_THICKFRAME)) {
          plat::GetClientRect(h, g_SavedWindowRect);
          plat::SetWindowStyle(h, style | plat::WS_THICKFRAME);
        }
        g_WindowMaximized = 1;
        if (g_UseD3D) g_DeviceResetRequested = 1;
      }
      return plat::DefWindowProc(h, plat::WM_SYSCOMMAND, command, 0);
    }
    case plat::SC_RESTORE:
      if (record.mIndex == 0 && !plat::IsIconic(h) && !g_FullScreen) {
        if (!g_WindowResizable) {
          plat::GetClientRect(h, g_SavedWindowRect);
          plat::SetWindowStyle(h, plat::GetWindowStyle(h) & ~plat::WS_THICKFRAME);
        }
        g_RestorePending = 1;
      }
      return plat::DefWindowProc(h, plat::WM_SYSCOMMAND, command, 0);
    default: return plat::DefWindowProc(h, plat::WM_SYSCOMMAND, command, lParam);
  }
}

void OnDropFiles(uint64_t drop) {
  std::vector<std::string> names;
  if (!plat::TakeDroppedFiles(drop, names)) return;
  ScopedLock lock(g_MainLock);
  g_DroppedFiles.clear();
  for (const std::string& name : names) {
    if (g_DroppedFiles.size() >= kDroppedFilesMax) break;
    auto sjis = plat::Utf8ToSjis(name);
    if (!sjis) {
      LogEngineLine("A dropped file was left out: its name cannot be written in Shift-JIS: " + name);
      continue;
    }
    std::string path = std::move(*sjis);
    ReplaceSjis(path, '/', '\\');
    if (plat::IsDiskFolder(name) && (path.empty() || path.back() != '\\')) path += '\\';
    // A name cut to its buffer would name another file: a name that does not fit is left out.
    if (path.size() > kDroppedNameMax) {
      LogEngineLine("A dropped file was left out: its name is longer than 520 bytes: " + name);
      continue;
    }
    g_DroppedFiles.push_back(std::move(path));
  }
  g_DroppedFileCount = static_cast<int32_t>(g_DroppedFiles.size());
}

int64_t HandleWindowMessage(WindowRecord& r, uint32_t message, uint64_t wParam, int64_t lParam) {
  const plat::WindowHandle h = r.mWindow;
  switch (message) {
    case plat::WM_PAINT:
      PresentWindow(r, wParam == plat::kPaintChangedPart ? PaintScope::kChangedPart : PaintScope::kWhole);
      TraceFirstFrame(r);
      return 0;
    case plat::WM_ERASEBKGND: return 1;  // presentation paints the whole client area itself
    case plat::WM_ACTIVATE:
      // Active when activated and not minimised (the high word carries the minimised flag).
      r.mActive = (plat::LowWord(wParam) != plat::WA_INACTIVE && plat::HighWord(wParam) == 0) ? 1 : 0;
      if (r.mActive) WakePausedFrameThread();
      PresentWindow(r);
      return 0;
    case plat::WM_ACTIVATEAPP: PresentWindow(r); return 0;
    case plat::WM_CLOSE:
      g_WindowIds[r.mIndex] = -1;
      plat::DestroyWindow(h);
      return 0;
    case plat::WM_DESTROY:
      g_WindowIds[r.mIndex] = -1;
      ReleaseWindowPresentation(r.mIndex);
      if (r.mCloseMode != 3) {
        DestroyWindowMenu(r);
        plat::PostQuitMessage(0);
      }
      if (r.mIndex == 0) plat::UnpublishWindowClass(g_mainClassName);
      r.mWindow = 0;
      r.mActive = 0;
      return 0;
    case plat::WM_SYSCOMMAND: return OnSysCommand(r, static_cast<uint32_t>(wParam), lParam);
    case plat::WM_COMMAND: g_LastCommandId = static_cast<uint16_t>(wParam & 0xFFFF); return 0;
    case plat::WM_DROPFILES: OnDropFiles(wParam); return 0;
    case plat::WM_MOUSEMOVE: g_MouseMoved = 0x80; return 0;
    case plat::WM_RBUTTONDOWN: g_LastMouseButton = 2; return 0;
    case plat::WM_MBUTTONDOWN: g_LastMouseButton = 4; return 0;
    case plat::WM_LBUTTONDOWN:
      g_LastMouseButton = 1;
      if (HookCaptionDragHit(r, plat::LowWord(static_cast<uint64_t>(lParam)),
                             plat::HighWord(static_cast<uint64_t>(lParam)))) {
        g_WindowDragRequest = static_cast<uint8_t>(r.mIndex + 1);
        g_WindowDragPoint = lParam;
      }
      return 0;
    case plat::WM_MOUSEWHEEL: NoteWheelTurn(plat::HighWord(wParam)); return 0;
    case plat::WM_SYSKEYDOWN:
      if (wParam == plat::VK_F10 || wParam == plat::VK_MENU) return 0;  // no menu activation
      return plat::DefWindowProc(h, message, wParam, lParam);
    case plat::WM_NCLBUTTONDOWN:
      if (wParam == plat::HTCAPTION) StartCaptionHold();
      return plat::DefWindowProc(h, message, wParam, lParam);
    case plat::WM_NCLBUTTONUP:
    case plat::WM_LBUTTONUP:
    case plat::WM_EXITSIZEMOVE: EndCaptionHold(); return plat::DefWindowProc(h, message, wParam, lParam);
    case plat::WM_NCLBUTTONDBLCLK:
      if (g_WindowMessageOption9 == 1) {
        if (!(r.mIndex == 0 && g_WindowMaximized)) g_WindowNoteDoubleClick = static_cast<uint8_t>(r.mIndex + 1);
        return 0;
      }
      return plat::DefWindowProc(h, message, wParam, lParam);
    case plat::WM_TOUCH:
      g_LastMouseButton = 1;
      g_ClickCountdown = 2;
      return 0;
    case plat::WM_MOVE:
      if (r.mIndex == 0) OnMainWindowMoved();
      return 0;
    case plat::WM_SIZE:
      if (r.mIndex == 0)
        OnMainWindowSized(static_cast<uint32_t>(wParam), plat::LowWord(static_cast<uint64_t>(lParam)),
                          plat::HighWord(static_cast<uint64_t>(lParam)));
      return 0;
    case kInputDialogMessage:
      if (r.mIndex == 0) RunCarriedInputDialog();
      return 0;
    case kTrayMessage:
      if (wParam == kTrayIconId) OnTrayMessage(r, static_cast<uint32_t>(lParam));
      return 0;
    case plat::MM_MCINOTIFY:
    case plat::WM_USER + 200: OnMultimediaNotification(wParam); return 0;
    case kMovieEndMessage: OnMovieEndNotification(); return 0;
    default: return plat::DefWindowProc(h, message, wParam, lParam);
  }
}

int64_t MainWindowProc(plat::WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam) {
  WindowRecord* record = RecordOf(hwnd);
  if (!record) return plat::DefWindowProc(hwnd, message, wParam, lParam);
  // The scripts' edit field takes the keys and text meant for it, as a focused child window would.
  if (record->mIndex == 0 && EditControlTakesMessage(message, wParam, lParam)) return 0;
  uint8_t outer = g_InWindowProc.exchange(1);
  int64_t result = HandleWindowMessage(*record, message, wParam, lParam);
  g_InWindowProc = outer;
  return result;
}

int64_t HelperWindowProc(plat::WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == plat::WM_COMMAND) {
    g_LastCommandId = static_cast<uint16_t>(wParam & 0xFFFF);
    return 0;
  }
  if (message == plat::WM_SYSCOMMAND && (wParam & 0xFFF0) == plat::SC_CLOSE) return 0;
  return plat::DefWindowProc(hwnd, message, wParam, lParam);
}

int CreateMainWindow(WindowRecord& record, const char* className, const std::string& title) {
  // The client area has the logical size, limited to the work area and centred in it.
  plat::ScreenRect work = plat::GetBackend().GetWorkArea();
  int w = record.mWidth, h = record.mHeight;
  if (work.width > 0 && w > work.width) w = work.width;
  if (work.height > 0 && h > work.height) h = work.height;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  plat::WindowDesc d;
  d.className = className ? className : "";
  d.title = title;
  d.width = w;
  d.height = h;
  d.x = work.x + (work.width - w) / 2;
  d.y = work.y + (work.height - h) / 2;
  if (d.x < 0) d.x = 0;
  if (d.y < 0) d.y = 0;
  d.style = MainWindowStyle(record);
  d.resizable = (d.style & plat::WS_THICKFRAME) != 0;
  d.visible = false;  // shown at the first frame or by the window command
  d.proc = MainWindowProc;
  plat::WindowHandle hwnd = plat::CreateWindow(d);
  if (!hwnd) return 0;
  record.mWindow = hwnd;
  record.mClassRegistered = 1;
  record.mActive = 1;
  // FIXME: the system menu item "ウィンドウサイズ初期化" (30001) has no place in an SDL window; the command is
  // handled when it arrives.
  if (record.mIndex == 0) {
    g_mainClassName = d.className;
    plat::PublishWindowClass(g_mainClassName);
  }
  if (HookCreateWindowScreenLayer(record.mIndex, record.mWidth, record.mHeight) != 0) {
    record.mCloseMode = 3;  // taking it down again must not end the program
    plat::DestroyWindow(hwnd);
    record.mWindow = 0;
    return 0;
  }
  return 1;
}

void CreateHelperWindow() {
  if (g_HelperWindow) return;
  WindowRecord* w0 = g_Windows[0];
  plat::WindowDesc d;
  d.className = "qvMncl";
  d.width = w0 && w0->mWidth > 0 ? w0->mWidth : 640;
  d.height = kMenuBarHeight;
  d.x = d.y = 0;
  d.style = plat::WS_POPUP;
  d.visible = false;
  // The backends draw the full-screen bar themselves (over window 0's top rows); this window only takes the
  // procedure's part.
  d.native = false;
  d.proc = HelperWindowProc;
  g_HelperWindow = plat::CreateWindow(d);
}

void DestroyMainWindow() {
  // Sub-windows first, then the main window; their close must not ask or post anything more.
  for (int i = kWindowCount - 1; i >= 0; --i) {
    WindowRecord* w = g_Windows[i];
    if (w && w->mWindow) plat::DestroyWindow(w->mWindow);
  }
  if (g_HelperWindow) plat::DestroyWindow(g_HelperWindow);
  g_HelperWindow = 0;
  ReleaseWindowScreenLayers();
}

int MoveWindowTo(plat::WindowHandle window, int x, int y) {
  // (x, y) is the outer top-left, as the window query reads it back.
  plat::ScreenRect client, outer;
  if (plat::GetClientRect(window, client) && plat::GetWindowRect(window, outer)) {
    x += client.x - outer.x;
    y += client.y - outer.y;
  }
  return plat::MoveWindowTo(window, x, y) ? 0 : -1;
}

uint32_t GetWindowStyle(plat::WindowHandle window) { return plat::GetWindowStyle(window); }

int SetWindowStyle(plat::WindowHandle window, uint32_t style) { return plat::SetWindowStyle(window, style) ? 0 : -1; }

int SetWindowZOrder(plat::WindowHandle window, int64_t after) {
  switch (after) {
    case kZOrderTopmost: return plat::RaiseWindow(window, true) ? 0 : -1;
    case kZOrderTop: return plat::RaiseWindow(window, false) ? 0 : -1;
    // Only a window kept above the others moves: restacking one that is not would undo where z=2 or z=3 put it.
    case kZOrderNotTopmost: return plat::DropTopmost(window) ? 0 : -1;
    case kZOrderBottom: return plat::LowerWindow(window) ? 0 : -1;
    default: return plat::IsWindow(window) ? 0 : -1;
  }
}

int SetWindowBehind(plat::WindowHandle window, plat::WindowHandle front) {
  return plat::StackWindowBelow(window, front) ? 0 : -1;
}

int FlashMainWindow(plat::WindowHandle window, int count, int) { return plat::FlashWindow(window, count) ? 0 : -1; }

int SetWindowShape(plat::WindowHandle window, const LayerRecord* layer) {
  if (!layer || !layer->mPixels || layer->mWidth < 1 || layer->mHeight < 1) return -1;
  return plat::SetWindowShape(window, layer->mPixels, layer->mWidth, layer->mHeight) ? 0 : -1;
}
