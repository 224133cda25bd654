// The SDL2 backend's window placement: show state, position and size, size limits and holding, full screen,
// stacking and shape.
#include <SDL.h>

#include <mutex>
#include <vector>

#include "platform/sdl/sdl_backend_class.h"
#include "platform/sdl/sdl_x11.h"

namespace plat {

namespace {

// A window side no screen reaches, for a maximum size that limits nothing.
constexpr int kUnlimitedSide = 16384;

}  // namespace

bool SdlBackend::IsIconic(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = windows_.find(hwnd);
  return it != windows_.end() && it->second.minimized;
}

void SdlBackend::SetNativeShowState(WindowHandle hwnd, ShowState state) {
  OnUi([&] {
    SDL_Window* w = WindowOf(hwnd);
    if (!w) return;
    if (state == ShowState::kMinimize) {
      SDL_MinimizeWindow(w);
      return;
    }
    // Restored or maximised, a window hidden (in the tray) is shown again.
    if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(w);
    if (state == ShowState::kMaximize) {
      SDL_MaximizeWindow(w);
      return;
    }
    // SDL restores only what its flags say, and they follow the window manager's answers, which may lag behind:
    // in full screen the window manager reports no maximised state, and a window maximised before comes back
    // maximised once full screen ends. The window manager is asked itself then, after what was asked before.
    const bool flagged = (SDL_GetWindowFlags(w) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) != 0;
    SDL_RestoreWindow(w);
    if (!flagged) X11RequestUnmaximised(w);
  });
}

bool SdlBackend::GetClientRect(WindowHandle hwnd, ScreenRect& rect) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return false;
  if (OnUiThread()) RefreshLocked(it->second);
  rect = it->second.client;
  return true;
}

void SdlBackend::MoveNativeWindow(WindowHandle hwnd, int x, int y) {
  OnUi([&] {
    if (SdlWindow* sw = Find(hwnd)) SDL_SetWindowPosition(sw->window, x, y - StripTop(*sw));
  });
}

void SdlBackend::SetNativeClientSize(WindowHandle hwnd, int width, int height) {
  OnUi([&] {
    SdlWindow* sw = Find(hwnd);
    if (!sw) return;
    // A held window is held at the new size first: the window manager would round the change back.
    if (sw->holdsSize) HoldAt(*sw, width, height + StripTop(*sw));
    SDL_SetWindowSize(sw->window, width, height + StripTop(*sw));
  });
}

void SdlBackend::SetNativeWindowStyle(WindowHandle hwnd, uint32_t style) {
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
    if (!defer) ApplySizing(*sw, resizable);
  });
}

// SDL's raise also makes the window the active one, which would take the focus (and with it the game's input and,
// for a game that pauses in the background, its frames) from the window that has it.
void SdlBackend::RaiseNativeWindow(WindowHandle hwnd, bool topmost) {
  OnUi([&] {
    SDL_Window* w = WindowOf(hwnd);
    if (!w) return;
    SDL_SetWindowAlwaysOnTop(w, topmost ? SDL_TRUE : SDL_FALSE);
    if (!X11RaiseWindow(w)) SDL_RaiseWindow(w);
  });
}

void SdlBackend::ActivateNativeWindow(WindowHandle hwnd) {
  OnUi([&] {
    if (SDL_Window* w = WindowOf(hwnd)) {
      X11NoteRestack();
      SDL_RaiseWindow(w);
    }
  });
}

void SdlBackend::DropNativeTopmost(WindowHandle hwnd) {
  OnUi([&] {
    SDL_Window* w = WindowOf(hwnd);
    if (!w || !(SDL_GetWindowFlags(w) & SDL_WINDOW_ALWAYS_ON_TOP)) return;
    SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
    if (!X11RaiseWindow(w)) SDL_RaiseWindow(w);
  });
}

bool SdlBackend::FlashNativeWindow(WindowHandle hwnd, int count) {
  bool ok = false;
  OnUi([&] {
    if (SDL_Window* w = WindowOf(hwnd))
      ok = SDL_FlashWindow(w, count > 0 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_CANCEL) == 0;
  });
  return ok;
}

ScreenRect SdlBackend::GetWorkArea() {
  ScreenRect r{0, 0, 1920, 1080};
  OnUi([&] {
    SDL_Rect b;
    if (SDL_GetDisplayUsableBounds(0, &b) == 0) r = ScreenRect{b.x, b.y, b.w, b.h};
  });
  return r;
}

std::vector<ScreenRect> SdlBackend::GetDisplays() {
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

bool SdlBackend::SetNativeFullScreen(WindowHandle hwnd, bool on) {
  bool ok = false;
  OnUi([&] {
    SdlWindow* sw = Find(hwnd);
    if (!sw) return;
    // The limits go first: a window manager keeps a full-screen window within the size limits it was given.
    const bool before = sw->fullScreen;
    sw->fullScreen = on;
    if (on) ApplyLimits(*sw);
    const unsigned long mark = X11RequestMark(sw->window);
    ok = SDL_SetWindowFullscreen(sw->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    if (!ok) sw->fullScreen = before;
    if (ok && !on) {
      // A move made before the window manager has framed the window again would place the frame where the
      // client area was meant to go: each round trip would take the window down and right by the frame.
      X11WaitUntilFramed(sw->window, !(SDL_GetWindowFlags(sw->window) & SDL_WINDOW_BORDERLESS), mark, 2000);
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

void SdlBackend::SetNativeSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH) {
  OnUi([&] {
    SdlWindow* sw = Find(hwnd);
    if (!sw) return;
    sw->limits = ScreenRect{minW, minH, maxW, maxH};
    ApplyLimits(*sw);
  });
}

bool SdlBackend::LowerNativeWindow(WindowHandle hwnd) {
  bool ok = false;
  OnUi([&] { ok = X11LowerWindow(WindowOf(hwnd)); });
  return ok;
}

bool SdlBackend::GetNativeFrame(WindowHandle hwnd, int& left, int& top, int& right, int& bottom) {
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

bool SdlBackend::StackNativeWindowBelow(WindowHandle hwnd, WindowHandle above) {
  bool ok = false;
  OnUi([&] {
    SDL_Window* w = WindowOf(hwnd);
    SDL_Window* a = WindowOf(above);
    if (!w || !a) return;
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_ALWAYS_ON_TOP) {
      SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
      X11NoteRestack();  // the window leaves its layer: where it then stands is not known yet
    }
    ok = X11StackBelow(w, a);
  });
  return ok;
}

bool SdlBackend::SetNativeWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height) {
  bool ok = false;
  OnUi([&] { ok = X11ShapeWindow(WindowOf(hwnd), bgra, width, height); });
  return ok;
}

void SdlBackend::ApplyLimits(SdlWindow& sw) {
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
void SdlBackend::SetSteps(SdlWindow& sw, bool on) {
  if (!on && !sw.stepsSet) return;
  sw.stepsSet = on && X11HoldSize(sw.window, sw.heldWidth, sw.heldHeight);
  if (!on) X11HoldSize(sw.window, 0, 0);
}

// Holds the window at a size of the whole SDL window (the strip included). Only X11 size hints can hold it; on
// another video driver the window is fixed instead.
void SdlBackend::HoldAt(SdlWindow& sw, int width, int height) {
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
void SdlBackend::ApplySizing(SdlWindow& sw, bool resizable) {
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

// The sizing frame that a maximised window lost goes once the window is back at its restored size.
void SdlBackend::FixSizeAfterRestore(const SDL_WindowEvent& e) {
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
  ApplySizing(*sw, false);
}

}  // namespace plat
