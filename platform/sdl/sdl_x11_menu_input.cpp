// The pointer and keyboard held for a menu's own window, read on a connection of its own.
#include <poll.h>

#include <chrono>
#include <thread>

#include "platform/sdl/sdl_x11.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

X11MenuInput::~X11MenuInput() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (auto* d = static_cast<Display*>(display_)) {
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XCloseDisplay(d);
  }
#endif
}

bool X11MenuInput::Open(SDL_Window* window, int timeoutMs) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* sdl;
  Window w;
  if (!X11Of(window, sdl, w)) return false;
  // A second connection to SDL's display. The grabs below are made on it, so the grabbed input
  // comes to this connection and not into SDL's queue.
  auto* d = XOpenDisplay(DisplayString(sdl));
  if (!d) return false;
  display_ = d;
  // The panel that asked for the menu may still hold a grab of its own for a moment.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool pointer = false, keyboard = false;
  // Retries every 10 ms until both grabs succeed or timeoutMs runs out. With 100 ms that is about
  // ten tries.
  while (!(pointer && keyboard) && std::chrono::steady_clock::now() < end) {
    if (!pointer)
      pointer = XGrabPointer(d, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!keyboard) keyboard = XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!(pointer && keyboard)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XFlush(d);
  // Success depends on the pointer grab alone. The keyboard may still be held elsewhere.
  return pointer;
#else
  (void)window, (void)timeoutMs;
  return false;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
// The keys a menu answers to, as virtual-key codes.
uint32_t MenuKeyOf(KeySym k) {
  // Both cases give the upper-case letter, as virtual-key codes do. For example, XK_q and XK_Q
  // both give 'Q'.
  if (k >= XK_a && k <= XK_z) return static_cast<uint32_t>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<uint32_t>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<uint32_t>('0' + (k - XK_0));
  switch (k) {
    case XK_Escape: return 0x1B;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Left: return 0x25;
    case XK_Up: return 0x26;
    case XK_Right: return 0x27;
    case XK_Down: return 0x28;
    default: return 0;
  }
}
}  // namespace
#endif

bool X11MenuInput::Next(int timeoutMs, Input& in) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // The socket is waited on only when Xlib holds no event. A timeout, or data that forms no
  // complete event, returns false.
  if (!XPending(d)) {
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0 || !XPending(d)) return false;
  }
  XEvent e;
  XNextEvent(d, &e);
  switch (e.type) {
    case MotionNotify:
      in = Input{Input::kMove, e.xmotion.x_root, e.xmotion.y_root, 0};
      return true;
    case ButtonPress:
    case ButtonRelease:
      if (e.xbutton.button > 3) return false;  // the wheel
      in = Input{e.type == ButtonPress ? Input::kDown : Input::kUp, e.xbutton.x_root, e.xbutton.y_root, 0};
      return true;
    case KeyPress: {
      in = Input{Input::kKey, 0, 0, MenuKeyOf(XLookupKeysym(&e.xkey, 0))};
      // Keys that MenuKeyOf does not know are taken from the queue but reported as false.
      return in.vk != 0;
    }
    // Other events are used up as well. A false result therefore does not tell a timeout apart
    // from an ignored event.
    default: return false;
  }
#else
  (void)timeoutMs, (void)in;
  return false;
#endif
}

}  // namespace plat
