// The SDL2 backend: native windows, presentation, keyboard, cursor, joysticks and message boxes on a real display
// (its events become window messages in sdl_events.cpp). Every SDL video and event call runs on the UI thread: calls
// from other threads are carried over to it and run at its next event pump, while the caller waits (giving up on
// the abort flag).
#include <SDL.h>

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
#include "platform/sdl/gl_device.h"
#include "platform/sdl/sdl_cursors.h"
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
  // Cached for other threads, refreshed on the UI thread.
  ScreenRect client;
  bool minimized = false;
};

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
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }

  const char* Name() const override { return "sdl"; }

  int ShowMessageBox(const MessageBoxRequest& request) override {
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

  int ShowErrorDialog(const ErrorDialogRequest& request) override {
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
      if (desc.resizable || (desc.style & WS_THICKFRAME)) flags |= SDL_WINDOW_RESIZABLE;
      if (!(desc.style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
      int x = desc.x == kCentered ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : desc.x;
      int y = desc.y == kCentered ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : desc.y;
      SDL_Window* w =
          SDL_CreateWindow("", x, y, desc.width > 0 ? desc.width : 1, desc.height > 0 ? desc.height : 1, flags);
      if (!w) return;
      std::lock_guard<std::mutex> lk(mutex_);
      SdlWindow& sw = windows_[hwnd];
      sw.window = w;
      byId_[SDL_GetWindowID(w)] = hwnd;
      RefreshLocked(sw);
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
    SDL_Event e;
    while (SDL_PollEvent(&e)) events_.Translate(e);
    events_.FlushDrops();
    RefreshWindows();
    SnapshotJoysticks();
  }

  bool WaitEvents(int timeoutMs) override {
    if (!OnUiThread()) return false;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeoutMs)) return false;
    events_.Translate(e);
    woken_ = true;  // more may have come with it: the next pump looks at once
    return true;
  }

  void WakeEventWait() override {
    woken_ = true;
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
      BuildVirtualKeyState(sdl, n, extras, keyState_.data());
    }
    std::copy(keyState_.begin(), keyState_.end(), keys);
  }

  bool GetCursorPos(WindowHandle hwnd, int& x, int& y) override {
    std::lock_guard<std::mutex> lk(mutex_);
    if (OnUiThread()) SDL_GetGlobalMouseState(&mouseX_, &mouseY_);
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
      if (state == ShowState::kMinimize)
        SDL_MinimizeWindow(w);
      else if (state == ShowState::kMaximize)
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
      if (SDL_Window* w = WindowOf(hwnd)) SDL_SetWindowPosition(w, x, y);
    });
  }

  void SetNativeClientSize(WindowHandle hwnd, int width, int height) override {
    OnUi([&] {
      if (SDL_Window* w = WindowOf(hwnd)) SDL_SetWindowSize(w, width, height);
    });
  }

  void SetNativeWindowStyle(WindowHandle hwnd, uint32_t style) override {
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      if (!w) return;
      SDL_SetWindowBordered(w, (style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
      SDL_SetWindowResizable(w, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    });
  }

  void StopTextInput() override {
    OnUi([] { SDL_StopTextInput(); });
  }

  void RaiseNativeWindow(WindowHandle hwnd, bool topmost) override {
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      if (!w) return;
      SDL_SetWindowAlwaysOnTop(w, topmost ? SDL_TRUE : SDL_FALSE);
      SDL_RaiseWindow(w);
    });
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
      if (SDL_Window* w = WindowOf(hwnd)) ok = SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    });
    return ok;
  }

  void SetNativeSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH) override {
    OnUi([&] {
      SDL_Window* w = WindowOf(hwnd);
      if (!w) return;
      SDL_SetWindowMinimumSize(w, minW > 0 ? minW : 1, minH > 0 ? minH : 1);
      // SDL takes 0 x 0 as no limit.
      SDL_SetWindowMaximumSize(w, maxW > 0 ? maxW : 0, maxH > 0 ? maxH : 0);
    });
  }

  bool LowerNativeWindow(WindowHandle hwnd) override {
    bool ok = false;
    OnUi([&] { ok = X11LowerWindow(WindowOf(hwnd)); });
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
    const SDL_Rect all{0, 0, surface->w, surface->h};
    if (b.eraseFirst) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const bool inside = b.pixels && b.srcWidth > 0 && b.srcHeight > 0 && b.dstWidth > 0 && b.dstHeight > 0 &&
                        b.srcX >= 0 && b.srcY >= 0 && b.srcX + b.srcWidth <= b.width &&
                        b.srcY + b.srcHeight <= b.height;
    SDL_Rect dst{b.dstX, b.dstY, b.dstWidth, b.dstHeight};
    SDL_Rect shown{0, 0, 0, 0};
    if (inside && SDL_IntersectRect(&dst, &all, &shown)) {
      if (!CopyOneToOne(surface, b, shown)) BlitScaled(surface, b, dst);
    }
    if (b.eraseFirst) {
      SDL_UpdateWindowSurface(window);
    } else if (shown.w > 0 && shown.h > 0) {
      SDL_UpdateWindowSurfaceRects(window, &shown, 1);
    }
  }

  // Same size and a 32-bit surface with our byte order: rows are copied as they are. False when it does not apply.
  static bool CopyOneToOne(SDL_Surface* surface, const PresentBlit& b, const SDL_Rect& shown) {
    const uint32_t f = surface->format->format;
    if (b.srcWidth != b.dstWidth || b.srcHeight != b.dstHeight) return false;
    if (f != SDL_PIXELFORMAT_ARGB8888 && f != SDL_PIXELFORMAT_RGB888) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const int sx = b.srcX + (shown.x - b.dstX), sy = b.srcY + (shown.y - b.dstY);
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
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Window surfaces stay in system memory: a GPU context for pictures the CPU has finished costs more than it gives.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");        // Ctrl+C ends the program as usual
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");   // the screen saver is the system's business
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");  // the click that activates a window also counts
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  return std::make_unique<SdlBackend>();
}

}  // namespace plat
