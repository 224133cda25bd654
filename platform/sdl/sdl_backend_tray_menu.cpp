// The SDL2 backend's tray icon and the pop-up menu in a window of its own where the tray asks (else at the pointer).
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/sdl/sdl_backend_class.h"
#include "platform/sdl/sdl_x11.h"
#include "platform/sdl/status_notifier.h"

namespace plat {

int SdlBackend::RunPopupMenuAtPointer(const MenuModel& menu, int64_t& chosenId) {
  int result = -1;
  OnUi([&] { result = RunMenuAtPointer(menu, chosenId); });
  // The tray may ask for its menu again.
  if (StatusNotifier* tray = Tray()) tray->MenuClosed();
  return result;
}

void SdlBackend::DropTrayMenuRequest() {
  if (StatusNotifier* tray = Tray()) tray->MenuClosed();
}

void SdlBackend::SetTrayIcon(WindowHandle hwnd, const TrayIconRequest& request) {
  std::lock_guard<std::mutex> lk(trayMutex_);
  // Clicks come back as the tray message (WM_USER + 10) of icon 123.
  if (!tray_) tray_ = std::make_unique<StatusNotifier>(WM_USER + 10, 123);
  tray_->Set(hwnd, request);
}

void SdlBackend::RemoveTrayIcon() {
  if (StatusNotifier* tray = Tray()) tray->Remove();
}

// Made once and kept until the backend ends.
StatusNotifier* SdlBackend::Tray() {
  std::lock_guard<std::mutex> lk(trayMutex_);
  return tray_.get();
}

ScreenRect SdlBackend::Bounds(const std::vector<ScreenRect>& rects) {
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

// A pop-up menu in a borderless window of its own above every other, where the tray asked for it (else at the
// pointer), on the display under that point: it needs none of the program's windows to be shown. The window covers
// the open menus and follows them as sub-menus open and close; the pointer and keyboard are the menu's until it
// closes, and a click anywhere else closes it. UI thread.
int SdlBackend::RunMenuAtPointer(const MenuModel& model, int64_t& chosenId) {
  int px = 0, py = 0;
  unsigned buttons = 0;
  if (!FindDisplayConnection() || !X11PointerButtons(xDisplay_, px, py, buttons)) return -1;
  std::vector<ScreenRect> screens;
  for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) == 0) screens.push_back({b.x, b.y, b.w, b.h});
  }
  int tx = 0, ty = 0;
  StatusNotifier* tray = Tray();
  const bool given = tray && tray->TakeMenuPoint(tx, ty);
  TrayMenuPoint(given, tx, ty, screens, px, py);
  SDL_Rect area{0, 0, 0, 0};
  for (const ScreenRect& b : screens)
    if (area.w == 0 || (px >= b.x && py >= b.y && px < b.x + b.width && py < b.y + b.height))
      area = {b.x, b.y, b.width, b.height};
  if (area.w < 1 || area.h < 1) return -1;
  MenuPresenter menus;
  menus.OpenPopup(model, px - area.x, py - area.y, area.w, area.h);
  if (!menus.Active()) return 0;
  ScreenRect box = Bounds(menus.OpenRects());
  SDL_Window* w = SDL_CreateWindow(
      "", area.x + box.x, area.y + box.y, box.width, box.height,
      SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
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
      const MenuLoopInput::Kind kind = in.kind == X11MenuInput::Input::kDown  ? MenuLoopInput::kDown
                                       : in.kind == X11MenuInput::Input::kUp  ? MenuLoopInput::kUp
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
  HoldInputFromGame();
  if (o != MenuPresenter::Outcome::kChosen) return 0;
  chosenId = menus.ChosenId();
  return 1;
}

}  // namespace plat
