#include "platform/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#endif

namespace plat {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
bool X11Of(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}

XErrorHandler g_previousXErrors = nullptr;
XErrorHandler g_xlibErrors = nullptr;  // Xlib's own handler, which prints the error and calls exit()

// Set while OnXError hands an error on: a handler in the chain may hand it back to us (SDL's own handler passes
// errors to the one that was in place when SDL started, which is ours once SDL has started twice), and passing it
// on again would go round for ever.
thread_local bool t_handingOn = false;

int OnXError(Display* display, XErrorEvent* error) {
  if (error->request_code == X_SendEvent && error->error_code == BadWindow) return 0;
  // Focus given to a window the window manager has just taken off the screen.
  if (error->request_code == X_SetInputFocus && error->error_code == BadMatch) return 0;
  if (g_previousXErrors && g_previousXErrors != g_xlibErrors && !t_handingOn) {
    t_handingOn = true;
    const int r = g_previousXErrors(display, error);
    t_handingOn = false;
    return r;
  }
  // Anything else ends the program, as Xlib's own handler does, but at once: the clean-up of its exit() would use
  // the display again from inside the error (a window destroyed by another program made it abort).
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  std::fprintf(stderr, "qvrun: X error: %s (request %d.%d); the game ends.\n", text, error->request_code,
               error->minor_code);
  std::fflush(stderr);
  _exit(1);
}

// The connection to the display is gone (the session ended, the server stopped): nothing can be shown or asked any
// more. Xlib would end the program with exit(), whose clean-up then waits for ever on the dead connection while
// destroying the windows, and the hung program keeps the game's lock; it ends at once instead.
int OnXConnectionLost(Display*) {
  static const char kText[] = "qvrun: the connection to the display was lost; the game ends.\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(1);
}
#endif

}  // namespace

void X11InstallErrorHandlers() {
#if defined(SDL_VIDEO_DRIVER_X11)
  // Setting none installs Xlib's own handler, and gives back the one in place.
  const XErrorHandler current = XSetErrorHandler(nullptr);
  g_xlibErrors = XSetErrorHandler(current);
  XErrorHandler previous = XSetErrorHandler(OnXError);
  if (previous != OnXError) g_previousXErrors = previous;
  XSetIOErrorHandler(OnXConnectionLost);
#endif
}

int X11ConnectionOf(SDL_Window* window, void*& display) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return -1;
  display = d;
  return ConnectionNumber(d);
#else
  (void)window, (void)display;
  return -1;
#endif
}

bool X11FlushHasQueued(void* display) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* d = static_cast<Display*>(display);
  XFlush(d);
  return XEventsQueued(d, QueuedAlready) > 0;
#else
  (void)display;
  return false;
#endif
}

bool X11PointerOnScreen(void* display, int& x, int& y) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* d = static_cast<Display*>(display);
  if (!d) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask) != 0;
#else
  (void)display;
  (void)x;
  (void)y;
  return false;
#endif
}

bool X11LowerWindow(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return false;
  XLowerWindow(d, w);
  XFlush(d);
  return true;
#else
  (void)window;
  return false;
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

bool X11SetTransientFor(SDL_Window* window, unsigned long owner) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return false;
  XSetTransientForHint(d, w, static_cast<Window>(owner));
  XFlush(d);
  return true;
#else
  (void)window;
  (void)owner;
  return false;
#endif
}

bool X11HoldSize(SDL_Window* window, int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return false;
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return false;
  long supplied = 0;
  if (!XGetWMNormalHints(d, w, hints, &supplied)) hints->flags = 0;
  if (width > 0 && height > 0) {
    // A step no screen reaches: (size - base) / step is 0 for every size a window manager may try.
    constexpr int kStep = 1 << 15;
    hints->flags |= PBaseSize | PResizeInc;
    hints->base_width = width;
    hints->base_height = height;
    hints->width_inc = kStep;
    hints->height_inc = kStep;
  } else {
    hints->flags &= ~(PBaseSize | PResizeInc);
  }
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
  XFlush(d);
  return true;
#else
  (void)window, (void)width, (void)height;
  return false;
#endif
}

bool X11StackBelow(SDL_Window* window, SDL_Window* above) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Display* d2;
  Window w, a;
  if (!X11Of(window, d, w) || !X11Of(above, d2, a) || d != d2) return false;
  XWindowChanges changes{};
  changes.sibling = a;
  changes.stack_mode = Below;
  // The window manager's frames are the real siblings; this asks it to restack when there is one.
  const bool ok = XReconfigureWMWindow(d, w, DefaultScreen(d), CWSibling | CWStackMode, &changes) != 0;
  XFlush(d);
  return ok;
#else
  (void)window, (void)above;
  return false;
#endif
}

bool X11ShapeWindow(SDL_Window* window, const uint8_t* bgra, int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!bgra || width < 1 || height < 1 || !X11Of(window, d, w)) return false;
  int eventBase, errorBase;
  if (!XShapeQueryExtension(d, &eventBase, &errorBase)) return false;
  // One rectangle per run of opaque pixels in a row.
  std::vector<XRectangle> runs;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bgra + static_cast<size_t>(y) * width * 4;
    int x = 0;
    while (x < width) {
      while (x < width && row[x * 4 + 3] == 0) ++x;
      const int start = x;
      while (x < width && row[x * 4 + 3] != 0) ++x;
      if (x > start)
        runs.push_back(
            XRectangle{static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(x - start), 1});
    }
  }
  XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, runs.data(), static_cast<int>(runs.size()), ShapeSet, YXBanded);
  XFlush(d);
  return true;
#else
  (void)window, (void)bgra, (void)width, (void)height;
  return false;
#endif
}

}  // namespace plat
