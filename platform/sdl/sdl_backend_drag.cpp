// The SDL2 backend's caption drag: handed to the window manager, or followed by hand without one.
#include <SDL.h>

#include "platform/sdl/sdl_backend_class.h"
#include "platform/sdl/sdl_x11.h"

namespace plat {

bool SdlBackend::BeginNativeMoveDrag(WindowHandle hwnd) {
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
        dragButtons_ = 1;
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

// A caption drag in progress: it ends when the left button comes up; moved by hand without a window manager.
void SdlBackend::FollowDrag() {
  if (!dragWindow_) return;
  int x = 0, y = 0;
  unsigned buttons = 0;
  const WindowHandle h = dragWindow_;
  const bool asked = FindDisplayConnection() && X11PointerButtons(xDisplay_, x, y, buttons);
  dragButtons_ = buttons;
  if (!asked || !(buttons & 1)) {
    dragWindow_ = 0;
    if (asked && buttonsFromServer_) LetGoOfLeft(h, x, y);
    PostMessage(h, WM_EXITSIZEMOVE);
    return;
  }
  if (dragByHand_)
    if (SdlWindow* sw = Find(h)) SDL_SetWindowPosition(sw->window, x - dragOffX_, y - dragOffY_);
}

// The window manager's move is over and it kept the left button's release: SDL, still holding the button for down,
// would take the next press for no change and drop it. It is handed a release of its own, at once, and the samples
// go back to SDL's button state; only should SDL not take it do they go on asking the server.
void SdlBackend::LetGoOfLeft(WindowHandle h, int x, int y) {
  const auto leftHeld = [] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; };
  if (leftHeld()) {
    SdlWindow* sw = Find(h);
    if (sw && X11SendLeftRelease(sw->window, x, y)) SDL_PumpEvents();  // its button-up is translated next pump
  }
  if (!leftHeld()) buttonsFromServer_ = false;
}

}  // namespace plat
