// The SDL2 backend's menus drawn in the game's windows: the bar strip above the client area (or over the picture
// in full screen), pop-up menus in the window, and the menu loop that runs them.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sdl/sdl_backend_class.h"
#include "platform/sdl/sdl_keymap.h"

namespace plat {

void SdlBackend::SetNativeMenuBar(WindowHandle hwnd, const MenuModel& bar) {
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

bool SdlBackend::OpenMenuBarForKey(WindowHandle hwnd, uint32_t vk) {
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

bool SdlBackend::RunPopupMenu(WindowHandle hwnd, const MenuModel& menu, int64_t& chosenId) {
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
  // A tray menu shown here instead of at the tray (or a request the scripts' own menu replaced) is over too.
  if (StatusNotifier* tray = Tray()) tray->MenuClosed();
  return chosen;
}

int SdlBackend::ClientTop(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? 0 : StripTop(it->second);
}

// A window shown, exposed or sized again has lost what its strip showed.
void SdlBackend::NoteStripLost(const SDL_WindowEvent& e) {
  if (e.event != SDL_WINDOWEVENT_EXPOSED && e.event != SDL_WINDOWEVENT_SHOWN &&
      e.event != SDL_WINDOWEVENT_SIZE_CHANGED && e.event != SDL_WINDOWEVENT_RESTORED)
    return;
  std::lock_guard<std::mutex> lk(mutex_);
  auto id = byId_.find(e.windowID);
  if (id == byId_.end()) return;
  auto it = windows_.find(id->second);
  if (it != windows_.end()) it->second.stripLost = true;
}

void SdlBackend::DrawLostStrips() {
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
void SdlBackend::DrawStrip(SdlWindow& sw) {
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
bool SdlBackend::TakeMenuEvent(WindowHandle hwnd, const SDL_Event& e) {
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

void SdlBackend::OpenFromBar(WindowHandle hwnd, SdlWindow& sw, int x, int y) {
  OpenBarMenu(hwnd, sw, sw.menu.BarItemAt(x, y), false);
}

void SdlBackend::OpenBarMenu(WindowHandle hwnd, SdlWindow& sw, int item, bool fromKey) {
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
MenuPresenter::Outcome SdlBackend::RunMenuLoop(WindowHandle hwnd, SdlWindow& sw) {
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
  HoldInputFromGame();
  return o;
}

}  // namespace plat
