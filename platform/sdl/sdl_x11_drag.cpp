// The caption drag on X11: the window manager is asked to move the window with the pointer.
#include "platform/sdl/sdl_x11.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

X11Drag X11BeginMoveDrag(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return X11Drag::kNoWindowManager;
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask) || !(mask & Button1Mask))
    return X11Drag::kButtonUp;
  if (!WmSupports(d, "_NET_WM_MOVERESIZE")) return X11Drag::kNoWindowManager;
  // The window manager takes the pointer for the move: the grab the press gave this program goes first.
  XUngrabPointer(d, CurrentTime);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = x;
  e.xclient.data.l[1] = y;
  e.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
  e.xclient.data.l[3] = 1;  // the left button
  e.xclient.data.l[4] = 1;  // asked by an application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  return X11Drag::kStarted;
#else
  (void)window;
  return X11Drag::kNoWindowManager;
#endif
}

bool X11SendLeftRelease(SDL_Window* window, int x, int y) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return false;
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  XEvent e{};
  e.xbutton.type = ButtonRelease;
  e.xbutton.display = d;
  e.xbutton.window = w;
  e.xbutton.root = DefaultRootWindow(d);
  e.xbutton.time = CurrentTime;
  e.xbutton.x = x - wx;
  e.xbutton.y = y - wy;
  e.xbutton.x_root = x;
  e.xbutton.y_root = y;
  e.xbutton.state = Button1Mask;
  e.xbutton.button = Button1;
  e.xbutton.same_screen = True;
  XSendEvent(d, w, False, ButtonReleaseMask, &e);
  XSync(d, False);  // back in the queue before the next look for events
  return true;
#else
  (void)window, (void)x, (void)y;
  return false;
#endif
}

}  // namespace plat
