// The display connection behind an SDL window on X11, and what is asked of the server through it: window ids,
// queued events, the pointer.
#include <SDL_syswm.h>

#include <atomic>

#include "platform/sdl/sdl_x11.h"
#include "platform/sdl/x11_counts.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

namespace {

// Counts each XQueryPointer sent by X11PointerButtons, which X11PointerOnScreen also goes through.
// It is atomic so X11PointerQueries can read it on a different thread from the one that adds to
// it.
std::atomic<uint64_t> g_pointerQueries{0};

}  // namespace

uint64_t X11PointerQueries() { return g_pointerQueries.load(); }

#if defined(SDL_VIDEO_DRIVER_X11)
bool X11Of(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // If the window is null, the lookup fails or the window is not an X11 one, the outputs are left
  // untouched.
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}
#endif

int X11ConnectionOf(SDL_Window* window, void*& display) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return -1;
  display = d;
  // The socket's file descriptor, which a caller can poll for incoming events. On failure it is -1
  // and `display` is left as it was.
  return ConnectionNumber(d);
#else
  (void)window, (void)display;
  return -1;
#endif
}

bool X11FlushHasQueued(void* display) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* d = static_cast<Display*>(display);
  // The flush sends requests that are still buffered. QueuedAlready then counts only the events
  // Xlib has already read, without reading the socket.
  XFlush(d);
  return XEventsQueued(d, QueuedAlready) > 0;
#else
  (void)display;
  return false;
#endif
}

bool X11PointerOnScreen(void* display, int& x, int& y) {
  unsigned buttons = 0;
  return X11PointerButtons(display, x, y, buttons);
}

bool X11PointerButtons(void* display, int& x, int& y, unsigned& buttons) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* d = static_cast<Display*>(display);
  if (!d) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  ++g_pointerQueries;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask)) return false;
  // Bit 1 is the left button, 2 the right and 4 the middle. For example, left and middle held
  // together give 5.
  buttons = ((mask & Button1Mask) ? 1u : 0u) | ((mask & Button3Mask) ? 2u : 0u) | ((mask & Button2Mask) ? 4u : 0u);
  return true;
#else
  (void)display, (void)x, (void)y, (void)buttons;
  return false;
#endif
}

void X11AskAboutWindow(void* display, unsigned long xid) {
#if defined(SDL_VIDEO_DRIVER_X11)
  XWindowAttributes a;
  // A round trip whose reply is thrown away. It only makes the client wait for the server's answer
  // about the window.
  if (display && xid) XGetWindowAttributes(static_cast<Display*>(display), static_cast<Window>(xid), &a);
#else
  (void)display, (void)xid;
#endif
}

unsigned long X11WindowId(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  return X11Of(window, d, w) ? static_cast<unsigned long>(w) : 0;
#else
  (void)window;
  return 0;
#endif
}

}  // namespace plat
