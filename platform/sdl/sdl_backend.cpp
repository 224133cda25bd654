// The SDL2 backend's lifetime, its window records, the calls carried over to the UI thread and the event pump.
#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sdl/gl_device.h"
#include "platform/sdl/sdl_backend_class.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/sdl_x11.h"

namespace plat {

SdlBackend::~SdlBackend() {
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

const char* SdlBackend::Name() const { return "sdl"; }

bool SdlBackend::CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) {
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

void SdlBackend::DestroyNativeWindow(WindowHandle hwnd) {
  OnUi([&] {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    byId_.erase(SDL_GetWindowID(it->second.window));
    DestroyResources(it->second);
    windows_.erase(it);
  });
}

void SdlBackend::SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) {
  OnUi([&] {
    if (SDL_Window* w = WindowOf(hwnd)) SDL_SetWindowTitle(w, titleUtf8.c_str());
  });
}

void SdlBackend::ShowNativeWindow(WindowHandle hwnd, bool show) {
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

void SdlBackend::PumpEvents() {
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

bool SdlBackend::WaitEvents(int timeoutMs) {
  if (!OnUiThread()) return false;
  if (FindDisplayConnection()) return WaitOnConnection(timeoutMs);
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, timeoutMs)) return false;
  if (e.type == SDL_WINDOWEVENT) NoteWindowEvent(e.window);
  events_.Translate(e);
  woken_ = true;  // more may have come with it: the next pump looks at once
  return true;
}

void SdlBackend::WakeEventWait() {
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

DesktopInfo SdlBackend::GetDesktop() {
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

void SdlBackend::SetScreenSaverAllowed(bool allowed) {
  OnUi([&] { allowed ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver(); });
}

std::unique_ptr<SoundDevice> SdlBackend::OpenSoundDevice(int32_t& error) { return OpenSdlSoundDevice(error); }

std::unique_ptr<GpuDevice> SdlBackend::OpenGpuDevice() {
  // The device's context is made where SDL's windows are, whichever thread asks for it (a reset comes from the
  // frame-tick thread). SDL pumps events inside the attempt (when it loads GL), and what it then asks of a window of
  // ours that another program has destroyed fails inside the attempt's error trap, which would take it for OpenGL's
  // failure: the windows are asked about after the trap, so that a gone one ends the game as at any other time.
  return MakeSdlGlDevice([this](const std::function<void(void*)>& attempt) {
    OnUi([&] {
      const bool x11 = FindDisplayConnection();
      attempt(x11 ? xDisplay_ : nullptr);
      if (x11) AskAboutWindows();
    });
  });
}

void SdlBackend::AskAboutWindows() {
  std::vector<unsigned long> xids;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    for (const auto& [handle, w] : windows_)
      if (w.xid) xids.push_back(w.xid);
  }
  for (const unsigned long xid : xids) X11AskAboutWindow(xDisplay_, xid);
}

bool SdlBackend::SetClipboardUtf8(const std::string& textUtf8) {
  bool ok = false;
  OnUi([&] { ok = SDL_SetClipboardText(textUtf8.c_str()) == 0; });
  return ok;
}

bool SdlBackend::GetClipboardUtf8(std::string& textUtf8) {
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

void SdlBackend::RunUiTasks() {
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
SdlWindow* SdlBackend::Find(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : &it->second;
}

void SdlBackend::NoteWindowEvent(const SDL_WindowEvent& e) {
  NoteStripLost(e);
  FixSizeAfterRestore(e);
}

SDL_Window* SdlBackend::WindowOf(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.window;
}

WindowHandle SdlBackend::HandleOf(uint32_t sdlWindowId) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = byId_.find(sdlWindowId);
  return it == byId_.end() ? 0 : it->second;
}

void SdlBackend::DestroyResources(SdlWindow& w) {
  if (w.window) SDL_DestroyWindow(w.window);
  w = SdlWindow{};
}

// Client position, size and minimised state, for readers on other threads. Caller holds mutex_.
void SdlBackend::RefreshLocked(SdlWindow& w) {
  SDL_GetWindowPosition(w.window, &w.client.x, &w.client.y);
  SDL_GetWindowSize(w.window, &w.client.width, &w.client.height);
  const int top = StripTop(w);
  w.client.y += top;
  w.client.height = std::max(0, w.client.height - top);
  w.minimized = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_MINIMIZED) != 0;
}

void SdlBackend::RefreshWindows() {
  std::lock_guard<std::mutex> lk(mutex_);
  for (auto& [h, w] : windows_) RefreshLocked(w);
}

WindowHandle SdlBackend::FirstWindow() {
  std::lock_guard<std::mutex> lk(mutex_);
  return windows_.empty() ? 0 : windows_.begin()->first;
}

// On X11 the frame loop sleeps on the display connection and a wake descriptor itself: SDL's own timed wait
// looks at the server before and after sleeping, and the loop looks again right after, several round trips a
// frame for a game that only waits.
bool SdlBackend::FindDisplayConnection() {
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

bool SdlBackend::WaitOnConnection(int timeoutMs) {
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
