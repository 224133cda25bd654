// The SDL2 backend: native windows, presentation, keyboard, cursor, joysticks and message boxes on a real display
// (its events become window messages in sdl_events.cpp). Every SDL video and event call runs on the UI thread: calls
// from other threads are carried over to it and run at its next event pump, while the caller waits (giving up on
// the abort flag).
#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/backend.h"
#include "platform/menu_presenter.h"
#include "platform/message_box.h"
#include "platform/sdl/gl_device.h"
#include "platform/sdl/sdl_cursors.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_events.h"
#include "platform/sdl/sdl_keymap.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/sdl_x11.h"
#include "platform/sdl/status_notifier.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace plat {
namespace {

struct SdlWindow {
  SDL_Window* window = nullptr;
  unsigned long xid = 0;  // the X11 window (0: another window system), the owner of boxes shown over it
  bool shown = false;
  // Cached for other threads, refreshed on the UI thread.
  ScreenRect client;
  bool minimized = false;
  bool fullScreen = false;
  // Drawn menus: in a window the bar is a strip above the client area; in full screen it covers the picture's top
  // rows while the pointer is there (`stripShown`).
  MenuPresenter menu;
  bool stripShown = false;
  ScreenRect limits;                    // the client's size limits (0: none), applied with the strip added
  SDL_Surface* stripSurface = nullptr;  // the surface the strip was last drawn on
  bool stripLost = false;               // shown, exposed or sized since: the strip is drawn again
  bool fixAfterRestore = false;         // lost its sizing frame while maximised: made fixed once restored
  bool holdWhenFixed = false;           // without its sizing frame it is held rather than fixed (HoldsSize)
  // A window without a sizing frame that may still be maximised stays resizable for SDL and the window manager and
  // is held at its size (the whole SDL window) by its size hints instead.
  bool holdsSize = false;
  int heldWidth = 0, heldHeight = 0;
  bool stepsSet = false;  // the size hints carry the steps that hold the size
};

// Without a sizing frame, a window with a maximise box keeps its size against dragging but can be maximised; one
// without the box is fixed.
bool HoldsSize(uint32_t style) { return !(style & WS_THICKFRAME) && (style & WS_MAXIMIZEBOX); }

// A window side no screen reaches, for a maximum size that limits nothing.
constexpr int kUnlimitedSide = 16384;

// Rows of the SDL window above the client area.
int StripTop(const SdlWindow& w) { return w.fullScreen ? 0 : w.menu.BarHeight(); }

// Whether drawn menus can go straight into the surface (B, G, R, A bytes, 4 per pixel).
bool MenuDrawable(const SDL_Surface* s) {
  return s && s->w > 0 && s->h > 0 &&
         (s->format->format == SDL_PIXELFORMAT_ARGB8888 || s->format->format == SDL_PIXELFORMAT_RGB888);
}

// A call carried over to the UI thread.
struct UiTask {
  std::function<void()> fn;
  enum State { kQueued, kRunning, kDone, kAbandoned } state = kQueued;
};

int32_t ClampAxis(int v) {
  int w = v + 32767;  // -32768..32767 becomes 0..65534 with the centre at 32767
  return w < 0 ? 0 : (w > 65535 ? 65535 : w);
}

class SdlBackend final : public Backend, private SdlEventHost {
 public:
  ~SdlBackend() override {
    for (auto& [h, w] : windows_) DestroyResources(w);
    windows_.clear();
    if (cursor_) SDL_FreeCursor(cursor_);
    for (SDL_Joystick*& j : joysticks_)
      if (j) SDL_JoystickClose(j), j = nullptr;
    if (joystickInit_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    ReleaseSdlGlWindow();  // a window of a video start that ended would be used by the next one
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // A sound output left to the program's end would make SDL_Quit wait for the sound server.
    if (!SdlSoundOutputLeftRunning()) SDL_Quit();
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  const char* Name() const override { return "sdl"; }

  // Boxes are drawn by a child process of ours (platform/message_box.h): SDL's own box on X11 draws with the
  // server's core fonts, which mostly lack Japanese. SDL's box stays as the fallback when the child cannot run.
  int ShowMessageBox(const MessageBoxRequest& request) override {
    const MessageBoxContent box = MessageBoxContentFor(request);
    int answer = 0;
    const auto pump = [this] { PumpUnderBox(); };
    if (RunMessageBoxProcess(box, answer, pump, BoxOwner())) return answer;
    return ShowSdlMessageBox(request);
  }

  int ShowErrorDialog(const ErrorDialogRequest& request) override {
    const MessageBoxContent box = ErrorDialogContentFor(request);
    int answer = 0;
    const auto pump = [this] { PumpUnderBox(); };
    if (RunMessageBoxProcess(box, answer, pump, BoxOwner())) return answer;
    return ShowSdlErrorDialog(request);
  }

  // The game's window a box belongs to: the first one made (the main window) that is shown; 0 before there is one.
  unsigned long BoxOwner() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (const auto& [hwnd, w] : windows_)
      if (w.xid != 0 && w.shown) return w.xid;
    return 0;
  }

  // The UI thread waits here while a box of our child process is open. The windows keep answering the window
  // manager (which otherwise calls the game not responding and offers to end it) and show their last frame again
  // when uncovered, but take no input: a window under its box is disabled. Other threads' UI calls still run.
  void PumpUnderBox() {
    if (!OnUiThread()) return;
    RunUiTasks();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      if (IsInputEvent(e.type)) continue;
      if (e.type == SDL_WINDOWEVENT) {
        NoteWindowEvent(e.window);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) ShowLastFrame(e.window.windowID);
      }
      events_.Translate(e);
    }
    DrawLostStrips();
  }

  static bool IsInputEvent(uint32_t type) {
    return (type >= SDL_KEYDOWN && type < SDL_JOYAXISMOTION) ||
           (type >= SDL_FINGERDOWN && type < SDL_CLIPBOARDUPDATE) || type == SDL_DROPFILE || type == SDL_DROPTEXT ||
           type == SDL_DROPBEGIN || type == SDL_DROPCOMPLETE;
  }

  // The window's surface still holds what was presented last: it goes to the screen again as it is (a window that
  // presents otherwise has no surface, and SDL refuses the call).
  static void ShowLastFrame(uint32_t windowId) {
    if (SDL_Window* w = SDL_GetWindowFromID(windowId)) SDL_UpdateWindowSurface(w);
  }

  static int ShowSdlMessageBox(const MessageBoxRequest& request) {
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    uint32_t kind = request.flags & 0xF;
    auto add = [&](int id, const char* text, uint32_t flags) {
      buttons[count].flags = flags;
      buttons[count].buttonid = id;
      buttons[count].text = text;
      ++count;
    };
    if (kind == MB_YESNO || kind == MB_YESNOCANCEL) {
      add(IDYES, "Yes", 0);
      add(IDNO, "No", kind == MB_YESNO ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
      if (kind == MB_YESNOCANCEL) add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    } else if (kind == MB_OKCANCEL) {
      add(IDOK, "OK", 0);
      add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    } else {
      add(IDOK, "OK", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    }
    // Enter presses the default button; one past those shown means the first.
    const uint32_t def = request.flags & (MB_DEFBUTTON2 | MB_DEFBUTTON3);
    int defIndex = def == MB_DEFBUTTON2 ? 1 : def == MB_DEFBUTTON3 ? 2 : 0;
    if (defIndex >= count) defIndex = 0;
    buttons[defIndex].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // SDL has no question icon: it shows as information. No icon flag: none.
    uint32_t icon = request.flags & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                 : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                 : icon != 0              ? SDL_MESSAGEBOX_INFORMATION
                                          : 0;
    data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.title = request.caption.empty() ? "qvrun" : request.caption.c_str();
    data.message = request.text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) {
      // No box could be shown (the text is on stderr already): answer like a closed box.
      return kind == MB_YESNO ? IDNO : (kind == MB_OK ? IDOK : IDCANCEL);
    }
    return chosen;
  }

  static int ShowSdlErrorDialog(const ErrorDialogRequest& request) {
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (request.hasEditButton && request.editEnabled) {
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kErrorDialogEdit, "編集(E)"};
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kErrorDialogExit, "終了(X)"};
    } else {
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                          kErrorDialogExit, "終了(X)"};
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.title = request.caption.c_str();
    data.message = request.text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int chosen = kErrorDialogExit;
    if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) return kErrorDialogExit;
    return chosen;
  }

  bool CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) override {
    bool ok = false;
    OnUi([&] {
      uint32_t flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
      const bool resizable = desc.resizable || (desc.style & WS_THICKFRAME);
      const bool holds = !resizable && HoldsSize(desc.style);
      if (resizable || holds) flags |= SDL_WINDOW_RESIZABLE;
      if (!(desc.style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
      int x = desc.x == kCentered ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : desc.x;
      int y = desc.y == kCentered ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : desc.y;
      SDL_Window* w =
          SDL_CreateWindow("", x, y, desc.width > 0 ? desc.width : 1, desc.height > 0 ? desc.height : 1, flags);
      if (!w) return;
      SdlWindow* made = nullptr;
      {
        std::lock_guard<std::mutex> lk(mutex_);
        SdlWindow& sw = windows_[hwnd];
        sw.window = w;
        sw.holdWhenFixed = HoldsSize(desc.style);
        sw.xid = X11WindowId(w);
        sw.shown = desc.visible;
        byId_[SDL_GetWindowID(w)] = hwnd;
        RefreshLocked(sw);
        made = &sw;
      }
      if (holds) HoldAt(*made, desc.width > 0 ? desc.width : 1, desc.height > 0 ? desc.height : 1);
      ok = true;
    });
    return ok;
  }

  void DestroyNativeWindow(WindowHandle hwnd) override {
    OnUi([&] {
      std::lock_guard<std::mutex> lk(mutex_);
      auto it = windows_.find(hwnd);
      if (it == windows_.end()) return;
      byId_.erase(SDL_GetWindowID(it->second.window));
      DestroyResources(it->second);
      windows_.erase(it);
    });
  }

  void SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) override {
    OnUi([&] {
      if (SDL_Window* w = WindowOf(hwnd)) SDL_SetWindowTitle(w, titleUtf8.c_str());
    });
  }

  void ShowNativeWindow(WindowHandle hwnd, bool show) override {
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      if (!w) return;
      if (show)
        SDL_ShowWindow(w);
      else
        SDL_HideWindow(w);
      std::lock_guard<std::mutex> lk(mutex_);
      if (auto it = windows_.find(hwnd); it != windows_.end()) it->second.shown = show;
    });
  }

  void PumpEvents() override {
    if (!OnUiThread()) return;
    RunUiTasks();
    // Each look at the display server costs system calls; the message loop asks many times a frame, and events
    // newer than a millisecond can wait for the next look.
    const uint64_t now = SDL_GetTicks64();
    if (now == lastPump_ && !woken_.exchange(false)) return;
    lastPump_ = now;
    // One look at the display server, then the queue: SDL_PollEvent would look again for every event it returns.
    // After a wait that ran out with the connection silent there is nothing to read: anything that comes later
    // wakes the next wait, and a full look still happens every kQuietLookMs.
    if (!serverQuiet_ || now - lastServerLook_ >= kQuietLookMs) {
      SDL_PumpEvents();
      lastServerLook_ = now;
      serverQuiet_ = false;
    }
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      if (e.type == SDL_WINDOWEVENT) NoteWindowEvent(e.window);
      if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) buttonsFromServer_ = false;
      events_.Translate(e);
    }
    events_.FlushDrops();
    FollowDrag();
    RefreshWindows();
    DrawLostStrips();
    SnapshotJoysticks();
  }

  bool WaitEvents(int timeoutMs) override {
    if (!OnUiThread()) return false;
    if (FindDisplayConnection()) return WaitOnConnection(timeoutMs);
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeoutMs)) return false;
    if (e.type == SDL_WINDOWEVENT) NoteWindowEvent(e.window);
    events_.Translate(e);
    woken_ = true;  // more may have come with it: the next pump looks at once
    return true;
  }

  void WakeEventWait() override {
    woken_ = true;
    if (wakeFd_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }
    if (wakeEvent_ == 0) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);  // safe from any thread; the translation passes it by
  }

  DesktopInfo GetDesktop() override {
    DesktopInfo d;
    OnUi([&] {
      SDL_DisplayMode mode;
      if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        d.width = mode.w;
        d.height = mode.h;
        d.bitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        if (d.bitsPerPixel == 24) d.bitsPerPixel = 32;
        d.refreshRate = mode.refresh_rate;
      }
    });
    return d;
  }

  void GetKeyboardState(uint8_t keys[256]) override {
    std::lock_guard<std::mutex> lk(mutex_);
    if (OnUiThread()) {
      int n = 0;
      const uint8_t* sdl = SDL_GetKeyboardState(&n);
      SDL_Keymod mods = SDL_GetModState();
      uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
      KeyboardExtras extras;
      extras.capsLock = (mods & KMOD_CAPS) != 0;
      extras.numLock = (mods & KMOD_NUM) != 0;
      extras.scrollLock = (mods & KMOD_SCROLL) != 0;
      extras.left = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
      extras.right = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
      extras.middle = (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
      // After a move by the window manager SDL never heard the release; the server knows.
      int px = 0, py = 0;
      unsigned serverButtons = 0;
      if (buttonsFromServer_ && X11PointerButtons(xDisplay_, px, py, serverButtons)) {
        extras.left = (serverButtons & 1) != 0;
        extras.right = (serverButtons & 2) != 0;
        extras.middle = (serverButtons & 4) != 0;
      }
      BuildVirtualKeyState(sdl, n, extras, keyState_.data());
      events_.MergePressesSinceSample(keyState_.data());
      // Keys and buttons that a menu took stay up for the game until they are released.
      for (size_t k = 0; k < keyState_.size(); ++k) {
        if (!(keyState_[k] & 0x80))
          menuHeld_[k] = false;
        else if (menuHeld_[k])
          keyState_[k] = 0;
      }
    }
    std::copy(keyState_.begin(), keyState_.end(), keys);
  }

  bool GetCursorPos(WindowHandle hwnd, int& x, int& y) override {
    int screenX = 0, screenY = 0;
    const bool looked = OnUiThread() && PointerOnScreen(screenX, screenY);
    std::lock_guard<std::mutex> lk(mutex_);
    if (looked) {
      mouseX_ = screenX;
      mouseY_ = screenY;
    }
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    x = mouseX_ - it->second.client.x;
    y = mouseY_ - it->second.client.y;
    return true;
  }

  bool IsIconic(WindowHandle hwnd) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    return it != windows_.end() && it->second.minimized;
  }

  void SetNativeShowState(WindowHandle hwnd, ShowState state) override {
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      if (!w) return;
      if (state == ShowState::kMinimize) {
        SDL_MinimizeWindow(w);
        return;
      }
      // Restored or maximised, a window hidden (in the tray) is shown again.
      if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(w);
      if (state == ShowState::kMaximize)
        SDL_MaximizeWindow(w);
      else
        SDL_RestoreWindow(w);
    });
  }

  bool GetClientRect(WindowHandle hwnd, ScreenRect& rect) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    if (OnUiThread()) RefreshLocked(it->second);
    rect = it->second.client;
    return true;
  }

  void MoveNativeWindow(WindowHandle hwnd, int x, int y) override {
    OnUi([&] {
      if (SdlWindow* sw = Find(hwnd)) SDL_SetWindowPosition(sw->window, x, y - StripTop(*sw));
    });
  }

  void SetNativeClientSize(WindowHandle hwnd, int width, int height) override {
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      if (!sw) return;
      // A held window is held at the new size first: the window manager would round the change back.
      if (sw->holdsSize) HoldAt(*sw, width, height + StripTop(*sw));
      SDL_SetWindowSize(sw->window, width, height + StripTop(*sw));
    });
  }

  void SetNativeWindowStyle(WindowHandle hwnd, uint32_t style) override {
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      if (!w) return;
      SDL_SetWindowBordered(w, (style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
      const bool resizable = (style & WS_THICKFRAME) != 0;
      // A fixed size is the window's current size: taken while maximised, it would keep the window at the
      // maximised size through the restore that follows. The frame goes once the window is restored.
      const bool defer = !resizable && (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
      SdlWindow* sw = Find(hwnd);
      if (!sw) return;
      {
        std::lock_guard<std::mutex> lk(mutex_);
        sw->fixAfterRestore = defer;
        sw->holdWhenFixed = HoldsSize(style);
      }
      if (!defer) MakeFixed(*sw, resizable);
    });
  }

  void StopTextInput() override {
    OnUi([] { SDL_StopTextInput(); });
  }

  // SDL's raise also makes the window the active one, which would take the focus (and with it the game's input and,
  // for a game that pauses in the background, its frames) from the window that has it.
  void RaiseNativeWindow(WindowHandle hwnd, bool topmost) override {
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      if (!w) return;
      SDL_SetWindowAlwaysOnTop(w, topmost ? SDL_TRUE : SDL_FALSE);
      if (!X11RaiseWindow(w)) SDL_RaiseWindow(w);
    });
  }

  void ActivateNativeWindow(WindowHandle hwnd) override {
    OnUi([&] {
      if (SDL_Window* w = WindowOf(hwnd)) SDL_RaiseWindow(w);
    });
  }

  bool BeginNativeMoveDrag(WindowHandle hwnd) override {
    bool ok = false;
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      if (!sw || sw->fullScreen) return;
      // SDL holds the pointer while a button is down; the window manager takes it for the move.
      SDL_CaptureMouse(SDL_FALSE);
      switch (X11BeginMoveDrag(sw->window)) {
        case X11Drag::kButtonUp: return;
        case X11Drag::kStarted:
          // The window manager keeps the button's release: SDL goes on taking the left button for down.
          dragByHand_ = false;
          buttonsFromServer_ = FindDisplayConnection();
          break;
        case X11Drag::kNoWindowManager: {
          // Nobody to ask: the window follows the pointer at each look for events.
          int x = 0, y = 0, wx = 0, wy = 0;
          unsigned buttons = 0;
          if (!FindDisplayConnection() || !X11PointerButtons(xDisplay_, x, y, buttons) || !(buttons & 1)) return;
          SDL_GetWindowPosition(sw->window, &wx, &wy);
          dragOffX_ = x - wx;
          dragOffY_ = y - wy;
          dragByHand_ = true;
          break;
        }
      }
      dragWindow_ = hwnd;
      ok = true;
    });
    return ok;
  }

  bool FlashNativeWindow(WindowHandle hwnd, int count) override {
    bool ok = false;
    OnUi([&] {
      if (SDL_Window* w = WindowOf(hwnd))
        ok = SDL_FlashWindow(w, count > 0 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_CANCEL) == 0;
    });
    return ok;
  }

  ScreenRect GetWorkArea() override {
    ScreenRect r{0, 0, 1920, 1080};
    OnUi([&] {
      SDL_Rect b;
      if (SDL_GetDisplayUsableBounds(0, &b) == 0) r = ScreenRect{b.x, b.y, b.w, b.h};
    });
    return r;
  }

  std::vector<ScreenRect> GetDisplays() override {
    std::vector<ScreenRect> all;
    OnUi([&] {
      const int n = SDL_GetNumVideoDisplays();
      for (int i = 0; i < n; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0) all.push_back(ScreenRect{b.x, b.y, b.w, b.h});
      }
    });
    if (all.empty()) return Backend::GetDisplays();
    return all;
  }

  bool SetNativeFullScreen(WindowHandle hwnd, bool on) override {
    bool ok = false;
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      if (!sw) return;
      // The limits go first: a window manager keeps a full-screen window within the size limits it was given.
      const bool before = sw->fullScreen;
      sw->fullScreen = on;
      if (on) ApplyLimits(*sw);
      ok = SDL_SetWindowFullscreen(sw->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
      if (!ok) sw->fullScreen = before;
      if (ok && !on) {
        // A move made before the window manager has framed the window again would place the frame where the
        // client area was meant to go: each round trip would take the window down and right by the frame.
        X11WaitUntilFramed(sw->window, !(SDL_GetWindowFlags(sw->window) & SDL_WINDOW_BORDERLESS), 2000);
        SDL_PumpEvents();  // SDL takes the frame's size from the events that came meanwhile
      }
      ApplyLimits(*sw);
      if (ok) {
        sw->stripShown = false;
        std::lock_guard<std::mutex> lk(mutex_);
        RefreshLocked(*sw);
      }
    });
    return ok;
  }

  void SetNativeSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH) override {
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      if (!sw) return;
      sw->limits = ScreenRect{minW, minH, maxW, maxH};
      ApplyLimits(*sw);
    });
  }

  void SetNativeMenuBar(WindowHandle hwnd, const MenuModel& bar) override {
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      if (!sw) return;
      const int oldTop = StripTop(*sw);
      sw->menu.SetBar(bar);
      const int top = StripTop(*sw);
      if (top != oldTop) {
        // The client area keeps its size and place; the window grows or shrinks by the strip.
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(sw->window, &x, &y);
        SDL_GetWindowSize(sw->window, &w, &h);
        if (sw->holdsSize) sw->heldHeight = h - oldTop + top;
        ApplyLimits(*sw);
        SDL_SetWindowSize(sw->window, w, h - oldTop + top);
        SDL_SetWindowPosition(sw->window, x, y + oldTop - top);
        PostMessage(hwnd, WM_PAINT, kPaintWhole);  // the surface is made again for the new size
      }
      {
        std::lock_guard<std::mutex> lk(mutex_);
        RefreshLocked(*sw);
      }
      DrawStrip(*sw);
    });
  }

  bool LowerNativeWindow(WindowHandle hwnd) override {
    bool ok = false;
    OnUi([&] { ok = X11LowerWindow(WindowOf(hwnd)); });
    return ok;
  }

  bool GetNativeFrame(WindowHandle hwnd, int& left, int& top, int& right, int& bottom) override {
    bool ok = false;
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      if (!sw) return;
      left = top = right = bottom = 0;
      // Without a window manager (or borderless) there is no frame: SDL answers an error, the frame is 0.
      if (!sw->fullScreen) SDL_GetWindowBordersSize(sw->window, &top, &left, &bottom, &right);
      top += StripTop(*sw);
      ok = true;
    });
    return ok;
  }

  bool StackNativeWindowBelow(WindowHandle hwnd, WindowHandle above) override {
    bool ok = false;
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      SDL_Window* a = WindowOf(above);
      if (!w || !a) return;
      SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
      ok = X11StackBelow(w, a);
    });
    return ok;
  }

  bool SetNativeWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height) override {
    bool ok = false;
    OnUi([&] { ok = X11ShapeWindow(WindowOf(hwnd), bgra, width, height); });
    return ok;
  }

  void SetScreenSaverAllowed(bool allowed) override {
    OnUi([&] { allowed ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver(); });
  }

  void PresentPixels(WindowHandle hwnd, const PresentBlit& blit) override {
    OnUi([&] { Present(hwnd, blit); });
  }

  bool OpenMenuBarForKey(WindowHandle hwnd, uint32_t vk) override {
    bool opened = false;
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      const int item = sw ? sw->menu.BarItemForKey(vk) : -1;
      if (item < 0) return;
      opened = true;
      OpenBarMenu(hwnd, *sw, item, true);
    });
    return opened;
  }

  bool RunPopupMenu(WindowHandle hwnd, const MenuModel& menu, int64_t& chosenId) override {
    bool chosen = false;
    OnUi([&] {
      SdlWindow* sw = Find(hwnd);
      if (!sw) return;
      int mx = 0, my = 0, wx = 0, wy = 0, w = 0, h = 0;
      PointerOnScreen(mx, my);
      SDL_GetWindowPosition(sw->window, &wx, &wy);
      SDL_GetWindowSize(sw->window, &w, &h);
      sw->menu.OpenPopup(menu, mx - wx, my - wy, w, h);
      if (RunMenuLoop(hwnd, *sw) == MenuPresenter::Outcome::kChosen) {
        chosen = true;
        chosenId = sw->menu.ChosenId();
      }
    });
    return chosen;
  }

  int RunPopupMenuAtPointer(const MenuModel& menu, int64_t& chosenId) override {
    int result = -1;
    OnUi([&] { result = RunMenuAtPointer(menu, chosenId); });
    return result;
  }

  int OpenJoysticks() override {
    int count = 0;
    OnUi([&] {
      if (!joystickInit_) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        joystickInit_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
      }
      if (!joystickInit_) return;
      int n = SDL_NumJoysticks();
      for (int i = 0; i < n; ++i) OpenJoystick(i);
      SnapshotJoysticks();
      for (SDL_Joystick* j : joysticks_) count += j ? 1 : 0;
      // The game reads only the joysticks found now; with none, SDL would still look for new ones at every pump.
      if (count == 0) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        joystickInit_ = false;
      }
    });
    return count;
  }

  std::unique_ptr<SoundDevice> OpenSoundDevice(int32_t& error) override { return OpenSdlSoundDevice(error); }
  std::unique_ptr<GpuDevice> OpenGpuDevice() override { return MakeSdlGlDevice(); }

  void ShowCursor(bool shown) override {
    OnUi([&] { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); });
  }

  void WarpCursor(WindowHandle hwnd, int x, int y) override {
    OnUi([&] {
      if (SDL_Window* w = WindowOf(hwnd)) SDL_WarpMouseInWindow(w, x, y);
    });
  }

  void SetCursorShape(CursorShape shape) override {
    OnUi([&] { UseCursor(MakeShapeCursor(shape)); });
  }

  bool SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) override {
    bool ok = false;
    OnUi([&] { ok = UseCursor(MakeImageCursor(bgra, width, height, hotX, hotY)); });
    return ok;
  }

  void SetTrayIcon(WindowHandle hwnd, const TrayIconRequest& request) override {
    // Clicks come back as the tray message (WM_USER + 10) of icon 123.
    if (!tray_) tray_ = std::make_unique<StatusNotifier>(WM_USER + 10, 123);
    tray_->Set(hwnd, request);
  }

  void RemoveTrayIcon() override {
    if (tray_) tray_->Remove();
  }

  void StartTextInput(WindowHandle, const ScreenRect& caret) override {
    OnUi([&] {
      SDL_Rect r{caret.x, caret.y, caret.width, caret.height};
      SDL_SetTextInputRect(&r);
      if (!SDL_IsTextInputActive()) SDL_StartTextInput();
    });
  }

  bool GetJoystickState(int index, JoystickState& state) override {
    std::lock_guard<std::mutex> lk(mutex_);
    if (index < 0 || index >= kMaxJoysticks || !joystickAnswers_[index]) return false;
    state = joystickStates_[index];
    return true;
  }

  bool SetClipboardUtf8(const std::string& textUtf8) override {
    bool ok = false;
    OnUi([&] { ok = SDL_SetClipboardText(textUtf8.c_str()) == 0; });
    return ok;
  }

  bool GetClipboardUtf8(std::string& textUtf8) override {
    bool found = false;
    OnUi([&] {
      if (!SDL_HasClipboardText()) return;
      char* text = SDL_GetClipboardText();
      if (text && *text) {
        textUtf8 = text;
        found = true;
      }
      SDL_free(text);
    });
    return found;
  }

 private:
  // Runs `fn` on the UI thread: at once when called there, else at the UI thread's next pump while this thread
  // waits. The wait gives up on the abort flag as long as the call has not started.
  template <typename F>
  void OnUi(F&& fn) {
    if (OnUiThread()) {
      fn();
      return;
    }
    auto task = std::make_shared<UiTask>();
    task->fn = std::function<void()>(std::ref(fn));
    {
      std::lock_guard<std::mutex> lk(taskMutex_);
      tasks_.push_back(task);
    }
    WakeEventWait();  // the UI thread may be waiting for events
    std::unique_lock<std::mutex> lk(taskMutex_);
    for (;;) {
      if (task->state == UiTask::kDone) return;
      if (task->state == UiTask::kQueued && AbortRequested()) {
        task->state = UiTask::kAbandoned;
        return;
      }
      taskCv_.wait_for(lk, std::chrono::milliseconds(2));
    }
  }

  void RunUiTasks() {
    for (;;) {
      std::shared_ptr<UiTask> task;
      {
        std::lock_guard<std::mutex> lk(taskMutex_);
        if (tasks_.empty()) return;
        task = tasks_.front();
        tasks_.pop_front();
        if (task->state != UiTask::kQueued) continue;
        task->state = UiTask::kRunning;
      }
      task->fn();
      {
        std::lock_guard<std::mutex> lk(taskMutex_);
        task->state = UiTask::kDone;
      }
      taskCv_.notify_all();
    }
  }

  // The window's record; UI thread (only it adds or removes records).
  SdlWindow* Find(WindowHandle hwnd) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
  }

  void ApplyLimits(SdlWindow& sw) {
    // The limits are those of the windowed size; a full-screen window covers its screen.
    if (sw.fullScreen) {
      SetSteps(sw, false);
      SDL_SetWindowMinimumSize(sw.window, 1, 1);
      SDL_SetWindowMaximumSize(sw.window, kUnlimitedSide, kUnlimitedSide);
      return;
    }
    if (sw.holdsSize) {
      SDL_SetWindowMaximumSize(sw.window, kUnlimitedSide, kUnlimitedSide);
      SDL_SetWindowMinimumSize(sw.window, sw.heldWidth, sw.heldHeight);
      SetSteps(sw, true);
      return;
    }
    SetSteps(sw, false);
    const ScreenRect& l = sw.limits;
    const int top = StripTop(sw);
    SDL_SetWindowMinimumSize(sw.window, l.x > 0 ? l.x : 1, (l.y > 0 ? l.y : 1) + top);
    // SDL takes 0 x 0 as no limit.
    SDL_SetWindowMaximumSize(sw.window, l.width > 0 ? l.width : 0, l.height > 0 ? l.height + top : 0);
  }

  // The size steps of a held window in its size hints, set or taken away (only when that changes anything).
  void SetSteps(SdlWindow& sw, bool on) {
    if (!on && !sw.stepsSet) return;
    sw.stepsSet = on && X11HoldSize(sw.window, sw.heldWidth, sw.heldHeight);
    if (!on) X11HoldSize(sw.window, 0, 0);
  }

  // Holds the window at a size of the whole SDL window (the strip included). Only X11 size hints can hold it; on
  // another video driver the window is fixed instead.
  void HoldAt(SdlWindow& sw, int width, int height) {
    void* display = nullptr;
    if (X11ConnectionOf(sw.window, display) < 0) {
      sw.holdsSize = false;
      SDL_SetWindowResizable(sw.window, SDL_FALSE);
      return;
    }
    sw.holdsSize = true;
    sw.heldWidth = width;
    sw.heldHeight = height;
    SDL_SetWindowResizable(sw.window, SDL_TRUE);
    ApplyLimits(sw);
  }

  // The window's size by its style: resizable, held at its current size, or fixed at it.
  void MakeFixed(SdlWindow& sw, bool resizable) {
    if (!resizable && sw.holdWhenFixed) {
      int w = 0, h = 0;
      SDL_GetWindowSize(sw.window, &w, &h);
      HoldAt(sw, w, h);
      return;
    }
    const bool wasHeld = sw.holdsSize;
    sw.holdsSize = false;
    if (wasHeld) ApplyLimits(sw);  // the limits the window had before it was held
    SDL_SetWindowResizable(sw.window, resizable ? SDL_TRUE : SDL_FALSE);
  }

  int ClientTop(WindowHandle hwnd) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : StripTop(it->second);
  }

  // What is held down when a menu loop ends (the key that chose or closed it) belongs to the menu, not the game.
  void NoteMenuHeldKeys() {
    int n = 0;
    const uint8_t* sdl = SDL_GetKeyboardState(&n);
    const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    KeyboardExtras extras;
    extras.left = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
    extras.right = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
    extras.middle = (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
    std::array<uint8_t, 256> now{};
    BuildVirtualKeyState(sdl, n, extras, now.data());
    std::lock_guard<std::mutex> lk(mutex_);
    for (size_t k = 0; k < now.size(); ++k)
      if (now[k] & 0x80) menuHeld_[k] = true;
    events_.ForgetPresses();
  }

  void NoteWindowEvent(const SDL_WindowEvent& e) {
    NoteStripLost(e);
    FixSizeAfterRestore(e);
  }

  // The sizing frame that a maximised window lost goes once the window is back at its restored size.
  void FixSizeAfterRestore(const SDL_WindowEvent& e) {
    if (e.event != SDL_WINDOWEVENT_RESTORED && e.event != SDL_WINDOWEVENT_SIZE_CHANGED) return;
    SDL_Window* w = SDL_GetWindowFromID(e.windowID);
    if (!w || (SDL_GetWindowFlags(w) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))) return;
    SdlWindow* sw = nullptr;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      auto id = byId_.find(e.windowID);
      if (id == byId_.end()) return;
      auto it = windows_.find(id->second);
      if (it == windows_.end() || !it->second.fixAfterRestore) return;
      it->second.fixAfterRestore = false;
      sw = &it->second;
    }
    MakeFixed(*sw, false);
  }

  // A window shown, exposed or sized again has lost what its strip showed.
  void NoteStripLost(const SDL_WindowEvent& e) {
    if (e.event != SDL_WINDOWEVENT_EXPOSED && e.event != SDL_WINDOWEVENT_SHOWN &&
        e.event != SDL_WINDOWEVENT_SIZE_CHANGED && e.event != SDL_WINDOWEVENT_RESTORED)
      return;
    std::lock_guard<std::mutex> lk(mutex_);
    auto id = byId_.find(e.windowID);
    if (id == byId_.end()) return;
    auto it = windows_.find(id->second);
    if (it != windows_.end()) it->second.stripLost = true;
  }

  void DrawLostStrips() {
    std::vector<SdlWindow*> lost;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      for (auto& [h, w] : windows_)
        if (w.stripLost) lost.push_back(&w);
    }
    for (SdlWindow* w : lost) {
      w->stripLost = false;
      if (w->menu.HasBar()) DrawStrip(*w);
    }
  }

  // Draws the bar strip (in a window, or shown over the picture in full screen) and sends it to the screen.
  void DrawStrip(SdlWindow& sw) {
    SDL_Surface* s = SDL_GetWindowSurface(sw.window);
    sw.stripSurface = s;
    if (!sw.menu.HasBar() || (sw.fullScreen && !sw.stripShown) || !MenuDrawable(s)) return;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    sw.menu.DrawBar(static_cast<uint8_t*>(s->pixels), s->pitch, s->w, s->h);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    const SDL_Rect strip{0, 0, s->w, std::min(s->h, MenuPresenter::kBarHeight)};
    SDL_UpdateWindowSurfaceRects(sw.window, &strip, 1);
  }

  // Mouse events over the bar: the strip is not part of the client area, and a left click there opens a menu.
  bool TakeMenuEvent(WindowHandle hwnd, const SDL_Event& e) override {
    SdlWindow* sw = hwnd ? Find(hwnd) : nullptr;
    if (!sw || !sw->menu.HasBar()) return false;
    const bool motion = e.type == SDL_MOUSEMOTION;
    const int x = motion ? e.motion.x : e.button.x, y = motion ? e.motion.y : e.button.y;
    const bool leftDown = e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT;
    if (!sw->fullScreen) {
      if (y >= sw->menu.BarHeight()) return false;
      if (leftDown) OpenFromBar(hwnd, *sw, x, y);
      return true;
    }
    if (y < MenuPresenter::kBarHeight) {
      if (!sw->stripShown) {
        sw->stripShown = true;
        DrawStrip(*sw);
      }
      if (leftDown) OpenFromBar(hwnd, *sw, x, y);
      return true;
    }
    if (sw->stripShown) {
      // The rows the bar covered are presented again.
      sw->stripShown = false;
      PostMessage(hwnd, WM_PAINT, kPaintWhole);
    }
    return false;
  }

  void OpenFromBar(WindowHandle hwnd, SdlWindow& sw, int x, int y) {
    OpenBarMenu(hwnd, sw, sw.menu.BarItemAt(x, y), false);
  }

  void OpenBarMenu(WindowHandle hwnd, SdlWindow& sw, int item, bool fromKey) {
    if (item < 0) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sw.window, &w, &h);
    // In full screen a menu opened from the keyboard shows the bar over the picture while it is open.
    const bool overlay = fromKey && sw.fullScreen && !sw.stripShown;
    if (overlay) sw.stripShown = true;
    MenuPresenter::Outcome o = sw.menu.OpenBarItem(item, w, h, fromKey);
    if (o == MenuPresenter::Outcome::kOpen) o = RunMenuLoop(hwnd, sw);
    if (overlay) sw.stripShown = false;
    if (o == MenuPresenter::Outcome::kChosen) PostMessage(hwnd, WM_COMMAND, static_cast<uint64_t>(sw.menu.ChosenId()));
  }

  // The menu loop: the open menus are drawn over what the window shows, every mouse and key event goes to them
  // until an item is chosen or the menus close, and what they covered is put back. Other events become messages
  // for later.
  MenuPresenter::Outcome RunMenuLoop(WindowHandle hwnd, SdlWindow& sw) {
    SDL_Surface* s = SDL_GetWindowSurface(sw.window);
    if (!MenuDrawable(s) || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)) {
      sw.menu.Cancel();
      return MenuPresenter::Outcome::kCancelled;
    }
    const int sw0 = s->w, sh0 = s->h;
    std::vector<uint8_t> under(static_cast<size_t>(s->pitch) * s->h);
    std::memcpy(under.data(), s->pixels, under.size());
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    const uint32_t id = SDL_GetWindowID(sw.window);
    auto redraw = [&](bool withMenus) {
      SDL_Surface* now = SDL_GetWindowSurface(sw.window);
      if (!MenuDrawable(now) || now->w != sw0 || now->h != sh0) return false;
      if (SDL_MUSTLOCK(now) && SDL_LockSurface(now) != 0) return false;
      std::memcpy(now->pixels, under.data(), under.size());
      auto* px = static_cast<uint8_t*>(now->pixels);
      if (withMenus) {
        if (StripTop(sw) > 0 || sw.stripShown) sw.menu.DrawBar(px, now->pitch, now->w, now->h);
        sw.menu.DrawMenus(px, now->pitch, now->w, now->h);
      }
      if (SDL_MUSTLOCK(now)) SDL_UnlockSurface(now);
      SDL_UpdateWindowSurface(sw.window);
      return true;
    };
    redraw(true);
    MenuPresenter::Outcome o = MenuPresenter::Outcome::kOpen;
    while (o == MenuPresenter::Outcome::kOpen && sw.menu.Active()) {
      if (AbortRequested()) {
        sw.menu.Cancel();
        o = MenuPresenter::Outcome::kCancelled;
        break;
      }
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 50)) continue;
      MenuLoopInput in;
      bool input = false;
      switch (e.type) {
        case SDL_MOUSEMOTION:
          if (e.motion.windowID != id) break;
          in = MenuLoopInput{MenuLoopInput::kMove, e.motion.x, e.motion.y, 0};
          input = true;
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (e.button.windowID != id) {
            if (e.type == SDL_MOUSEBUTTONDOWN) sw.menu.Cancel();  // a click in another window closes the menus
            break;
          }
          in = MenuLoopInput{e.type == SDL_MOUSEBUTTONDOWN ? MenuLoopInput::kDown : MenuLoopInput::kUp, e.button.x,
                             e.button.y, 0};
          input = true;
          break;
        case SDL_KEYDOWN:
          in.kind = MenuLoopInput::kKey;
          in.vk = VirtualKeyOfScancode(e.key.keysym.scancode, (SDL_GetModState() & KMOD_NUM) != 0);
          input = in.vk != 0;
          break;
        case SDL_KEYUP:
        case SDL_TEXTINPUT: break;
        case SDL_WINDOWEVENT:
          if (e.window.windowID == id && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) sw.menu.Cancel();
          events_.Translate(e);
          break;
        default:
          if (e.type != wakeEvent_) events_.Translate(e);
          break;
      }
      if (input) o = FeedMenuInput(sw.menu, in);
      if (!sw.menu.Active() && o == MenuPresenter::Outcome::kOpen) o = MenuPresenter::Outcome::kCancelled;
      if (o == MenuPresenter::Outcome::kOpen) redraw(true);
    }
    if (!redraw(false)) PostMessage(hwnd, WM_PAINT, kPaintWhole);
    NoteMenuHeldKeys();
    return o;
  }

  static ScreenRect Bounds(const std::vector<ScreenRect>& rects) {
    if (rects.empty()) return ScreenRect{};
    int x0 = rects[0].x, y0 = rects[0].y, x1 = x0 + rects[0].width, y1 = y0 + rects[0].height;
    for (const ScreenRect& r : rects) {
      x0 = std::min(x0, r.x);
      y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.x + r.width);
      y1 = std::max(y1, r.y + r.height);
    }
    return ScreenRect{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
  }

  // A pop-up menu in a borderless window of its own above every other, at the pointer, on the display under it:
  // it needs none of the program's windows to be shown. The window covers the open menus and follows them as
  // sub-menus open and close; the pointer and keyboard are the menu's until it closes, and a click anywhere else
  // closes it. UI thread.
  int RunMenuAtPointer(const MenuModel& model, int64_t& chosenId) {
    int px = 0, py = 0;
    unsigned buttons = 0;
    if (!FindDisplayConnection() || !X11PointerButtons(xDisplay_, px, py, buttons)) return -1;
    SDL_Rect area{0, 0, 0, 0};
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
      SDL_Rect b;
      if (SDL_GetDisplayBounds(i, &b) != 0) continue;
      if (area.w == 0 || (px >= b.x && py >= b.y && px < b.x + b.w && py < b.y + b.h)) area = b;
    }
    if (area.w < 1 || area.h < 1) return -1;
    MenuPresenter menus;
    menus.OpenPopup(model, px - area.x, py - area.y, area.w, area.h);
    if (!menus.Active()) return 0;
    ScreenRect box = Bounds(menus.OpenRects());
    SDL_Window* w = SDL_CreateWindow("", area.x + box.x, area.y + box.y, box.width, box.height,
                                     SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP |
                                         SDL_WINDOW_SKIP_TASKBAR);
    if (!w) return -1;
    const uint32_t id = SDL_GetWindowID(w);
    X11MenuInput input;
    if (!input.Open(w, 500)) {
      SDL_DestroyWindow(w);
      return -1;
    }
    auto draw = [&] {
      const ScreenRect b = Bounds(menus.OpenRects());
      if (b.x != box.x || b.y != box.y || b.width != box.width || b.height != box.height) {
        box = b;
        SDL_SetWindowSize(w, box.width, box.height);
        SDL_SetWindowPosition(w, area.x + box.x, area.y + box.y);
      }
      SDL_Surface* s = SDL_GetWindowSurface(w);
      if (!MenuDrawable(s) || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)) return;
      menus.DrawMenus(static_cast<uint8_t*>(s->pixels), s->pitch, s->w, s->h, box.x, box.y);
      if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
      SDL_UpdateWindowSurface(w);
    };
    draw();
    MenuPresenter::Outcome o = MenuPresenter::Outcome::kOpen;
    while (o == MenuPresenter::Outcome::kOpen && menus.Active()) {
      if (AbortRequested()) {
        menus.Cancel();
        break;
      }
      X11MenuInput::Input in;
      if (input.Next(10, in)) {
        const MenuLoopInput::Kind kind = in.kind == X11MenuInput::Input::kDown ? MenuLoopInput::kDown
                                         : in.kind == X11MenuInput::Input::kUp ? MenuLoopInput::kUp
                                         : in.kind == X11MenuInput::Input::kKey ? MenuLoopInput::kKey
                                                                                 : MenuLoopInput::kMove;
        const MenuLoopInput m{kind, in.x - area.x, in.y - area.y, in.vk};
        o = FeedMenuInput(menus, m);
        if (!menus.Active() && o == MenuPresenter::Outcome::kOpen) o = MenuPresenter::Outcome::kCancelled;
        if (o == MenuPresenter::Outcome::kOpen) draw();
      }
      // The other windows' events meanwhile become messages for later; the menu's own window is drawn again when
      // uncovered.
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) draw();
          continue;
        }
        if (IsInputEvent(e.type) || e.type == wakeEvent_) continue;
        if (e.type == SDL_WINDOWEVENT) NoteWindowEvent(e.window);
        events_.Translate(e);
      }
    }
    SDL_DestroyWindow(w);
    NoteMenuHeldKeys();
    if (o != MenuPresenter::Outcome::kChosen) return 0;
    chosenId = menus.ChosenId();
    return 1;
  }

  // A caption drag in progress: it ends when the left button comes up; moved by hand without a window manager.
  void FollowDrag() {
    if (!dragWindow_) return;
    int x = 0, y = 0;
    unsigned buttons = 0;
    const WindowHandle h = dragWindow_;
    if (!FindDisplayConnection() || !X11PointerButtons(xDisplay_, x, y, buttons) || !(buttons & 1)) {
      dragWindow_ = 0;
      PostMessage(h, WM_EXITSIZEMOVE);
      return;
    }
    if (dragByHand_)
      if (SdlWindow* sw = Find(h)) SDL_SetWindowPosition(sw->window, x - dragOffX_, y - dragOffY_);
  }

  SDL_Window* WindowOf(WindowHandle hwnd) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.window;
  }

  WindowHandle HandleOf(uint32_t sdlWindowId) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = byId_.find(sdlWindowId);
    return it == byId_.end() ? 0 : it->second;
  }

  static void DestroyResources(SdlWindow& w) {
    if (w.window) SDL_DestroyWindow(w.window);
    w = SdlWindow{};
  }

  // Client position, size and minimised state, for readers on other threads. Caller holds mutex_.
  static void RefreshLocked(SdlWindow& w) {
    SDL_GetWindowPosition(w.window, &w.client.x, &w.client.y);
    SDL_GetWindowSize(w.window, &w.client.width, &w.client.height);
    const int top = StripTop(w);
    w.client.y += top;
    w.client.height = std::max(0, w.client.height - top);
    w.minimized = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_MINIMIZED) != 0;
  }

  void RefreshWindows() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto& [h, w] : windows_) RefreshLocked(w);
  }

  WindowHandle FirstWindow() override {
    std::lock_guard<std::mutex> lk(mutex_);
    return windows_.empty() ? 0 : windows_.begin()->first;
  }

  void OpenJoystick(int deviceIndex) override {
    if (!joystickInit_) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (SDL_Joystick* j : joysticks_)
      if (j && SDL_JoystickInstanceID(j) == id) return;
    for (SDL_Joystick*& j : joysticks_) {
      if (!j) {
        j = SDL_JoystickOpen(deviceIndex);
        return;
      }
    }
  }

  void CloseJoystick(SDL_JoystickID id) override {
    for (SDL_Joystick*& j : joysticks_) {
      if (j && SDL_JoystickInstanceID(j) == id) {
        SDL_JoystickClose(j);
        j = nullptr;
      }
    }
  }

  void SnapshotJoysticks() {
    std::array<JoystickState, kMaxJoysticks> states{};
    std::array<bool, kMaxJoysticks> answers{};
    for (int i = 0; i < kMaxJoysticks; ++i) {
      SDL_Joystick* j = joysticks_[i];
      if (!j || !SDL_JoystickGetAttached(j)) continue;
      answers[i] = true;
      int axes = SDL_JoystickNumAxes(j);
      states[i].x = axes > 0 ? ClampAxis(SDL_JoystickGetAxis(j, 0)) : 32767;
      states[i].y = axes > 1 ? ClampAxis(SDL_JoystickGetAxis(j, 1)) : 32767;
      int buttons = std::min(SDL_JoystickNumButtons(j), 32);
      for (int b = 0; b < buttons; ++b)
        if (SDL_JoystickGetButton(j, b)) states[i].buttons |= 1u << b;
    }
    std::lock_guard<std::mutex> lk(mutex_);
    joystickStates_ = states;
    joystickAnswers_ = answers;
  }

  // The frames come composed and scaled by the engine, so they go straight into the window's own surface (shared
  // memory on X11) and only the part that changed is sent to the screen; no GPU context is made for them. The
  // surface keeps what it shows between transfers.
  void Present(WindowHandle hwnd, const PresentBlit& b) {
    SDL_Window* window = WindowOf(hwnd);
    if (!window) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->w < 1 || surface->h < 1) return;
    SdlWindow* sw = Find(hwnd);
    const int top = sw ? StripTop(*sw) : 0;
    const SDL_Rect all{0, top, surface->w, surface->h - top};
    if (b.eraseFirst) SDL_FillRect(surface, &all, SDL_MapRGB(surface->format, 0, 0, 0));
    const bool inside = b.pixels && b.srcWidth > 0 && b.srcHeight > 0 && b.dstWidth > 0 && b.dstHeight > 0 &&
                        b.srcX >= 0 && b.srcY >= 0 && b.srcX + b.srcWidth <= b.width &&
                        b.srcY + b.srcHeight <= b.height;
    SDL_Rect dst{b.dstX, b.dstY + top, b.dstWidth, b.dstHeight};
    SDL_Rect shown{0, 0, 0, 0};
    if (inside && SDL_IntersectRect(&dst, &all, &shown)) {
      if (!CopyOneToOne(surface, b, shown, top)) BlitScaled(surface, b, dst);
    }
    // The strip is drawn again when the surface was made again (a new size) or the picture ran over it.
    if (sw && (top > 0 || sw->stripShown) && (b.eraseFirst || sw->stripShown || surface != sw->stripSurface))
      DrawStrip(*sw);
    if (b.eraseFirst) {
      SDL_UpdateWindowSurface(window);
    } else if (shown.w > 0 && shown.h > 0) {
      SDL_UpdateWindowSurfaceRects(window, &shown, 1);
    }
  }

  // Same size and a 32-bit surface with our byte order: rows are copied as they are. False when it does not apply.
  static bool CopyOneToOne(SDL_Surface* surface, const PresentBlit& b, const SDL_Rect& shown, int top) {
    const uint32_t f = surface->format->format;
    if (b.srcWidth != b.dstWidth || b.srcHeight != b.dstHeight) return false;
    if (f != SDL_PIXELFORMAT_ARGB8888 && f != SDL_PIXELFORMAT_RGB888) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const int sx = b.srcX + (shown.x - b.dstX), sy = b.srcY + (shown.y - top - b.dstY);
    const size_t rowBytes = static_cast<size_t>(shown.w) * 4;
    for (int y = 0; y < shown.h; ++y) {
      const uint8_t* from = b.pixels + static_cast<size_t>(sy + y) * b.pitch + static_cast<size_t>(sx) * 4;
      uint8_t* to = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(shown.y + y) * surface->pitch +
                    static_cast<size_t>(shown.x) * 4;
      std::memcpy(to, from, rowBytes);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return true;
  }

  // Any other case (a stretch, another surface format): SDL converts and stretches (nearest).
  static void BlitScaled(SDL_Surface* surface, const PresentBlit& b, SDL_Rect dst) {
    const uint8_t* first = b.pixels + static_cast<size_t>(b.srcY) * b.pitch + static_cast<size_t>(b.srcX) * 4;
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(first), b.srcWidth, b.srcHeight, 32,
                                                           b.pitch, SDL_PIXELFORMAT_ARGB8888);
    if (!from) return;
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(from, nullptr, surface, &dst);
    SDL_FreeSurface(from);
  }

  // Sets a new cursor, then frees the one it replaces (never one in use); false for none.
  bool UseCursor(SDL_Cursor* c) {
    if (!c) return false;
    SDL_SetCursor(c);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = c;
    return true;
  }

  // On X11 the frame loop sleeps on the display connection and a wake descriptor itself: SDL's own timed wait
  // looks at the server before and after sleeping, and the loop looks again right after, several round trips a
  // frame for a game that only waits.
  bool FindDisplayConnection() {
    if (xFd_ >= 0) return true;
    if (xLooked_) return false;
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto& [handle, w] : windows_) {
      if (!w.window) continue;
      xLooked_ = true;
      xFd_ = X11ConnectionOf(w.window, xDisplay_);
      break;
    }
    return xFd_ >= 0;
  }

  // Where the pointer is on the screen (UI thread). Over one of the program's windows SDL follows it from the
  // server's motion events. Off them SDL's own screen position is refreshed only by raw input events, which some
  // servers never send (a virtual display, a pointer moved by another program), so the server is asked.
  bool PointerOnScreen(int& x, int& y) {
    if (SDL_Window* over = SDL_GetMouseFocus()) {
      int windowX = 0, windowY = 0, inX = 0, inY = 0;
      SDL_GetWindowPosition(over, &windowX, &windowY);
      SDL_GetMouseState(&inX, &inY);
      x = windowX + inX;
      y = windowY + inY;
      return true;
    }
    if (FindDisplayConnection() && X11PointerOnScreen(xDisplay_, x, y)) return true;
    SDL_GetGlobalMouseState(&x, &y);
    return true;
  }

  bool WaitOnConnection(int timeoutMs) {
    if (X11FlushHasQueued(xDisplay_) || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
      woken_ = true;
      return true;
    }
    pollfd fds[2] = {{xFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = poll(fds, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
    serverQuiet_ = ready == 0;
    if (ready <= 0) return false;  // the time ran out (or a signal came): the caller looks at the clock
    if (wakeFd_ >= 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    woken_ = true;
    return true;
  }

  int wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // WakeEventWait's signal to WaitOnConnection
  int xFd_ = -1;                                         // the display connection, once a window has one
  void* xDisplay_ = nullptr;
  bool xLooked_ = false;  // a window was asked (a non-X11 driver answers -1 for good)
  static constexpr uint64_t kQuietLookMs = 100;
  bool serverQuiet_ = false;     // the last wait ran out with nothing from the server, nor queued since
  uint64_t lastServerLook_ = 0;  // SDL_GetTicks64 of the last SDL_PumpEvents

  WindowHandle dragWindow_ = 0;  // a caption drag runs for it (UI thread)
  bool dragByHand_ = false;      // moved here, not by a window manager
  int dragOffX_ = 0, dragOffY_ = 0;
  std::atomic<bool> buttonsFromServer_{false};  // SDL's button state is stale after a move by the window manager
  SDL_Cursor* cursor_ = nullptr;          // ours in use (UI thread)
  std::unique_ptr<StatusNotifier> tray_;  // made with the first icon
  const uint32_t wakeEvent_ = RegisterWakeEvent();
  uint64_t lastPump_ = 0;           // SDL_GetTicks64 of the last look at the server (UI thread)
  std::atomic<bool> woken_{false};  // an event or a wake came since: look again
  static uint32_t RegisterWakeEvent() {
    const uint32_t type = SDL_RegisterEvents(1);
    return type == static_cast<uint32_t>(-1) ? 0 : type;
  }

  std::mutex mutex_;  // windows_, byId_, the cached states
  std::map<WindowHandle, SdlWindow> windows_;
  std::map<uint32_t, WindowHandle> byId_;
  std::array<uint8_t, 256> keyState_{};
  std::array<bool, 256> menuHeld_{};  // held when a menu loop ended; up for the game until released
  int mouseX_ = 0, mouseY_ = 0;
  bool joystickInit_ = false;
  std::array<SDL_Joystick*, kMaxJoysticks> joysticks_{};  // UI thread only
  std::array<JoystickState, kMaxJoysticks> joystickStates_{};
  std::array<bool, kMaxJoysticks> joystickAnswers_{};
  std::mutex taskMutex_;
  std::condition_variable taskCv_;
  std::deque<std::shared_ptr<UiTask>> tasks_;
  SdlEventTranslator events_{*this};
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(std::string* why) {
  if (!DisplayNamed(why)) return nullptr;
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Window surfaces stay in system memory: a GPU context for pictures the CPU has finished costs more than it gives.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");        // Ctrl+C ends the program as usual
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");   // the screen saver is the system's business
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");  // the click that activates a window also counts
  // SDL may wake a wait by an event sent to a window destroyed a moment before; Xlib's own handler would end the
  // program for it.
  X11InstallErrorHandlers();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  // A display that is named but gone (a closed session, a server not yet started) would leave the game running in
  // no window at all, its message boxes waiting for clicks nobody can give.
  if (!SdlVideoShown(why)) {
    SDL_Quit();
    return nullptr;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  return std::make_unique<SdlBackend>();
}

}  // namespace plat
