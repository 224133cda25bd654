#include "platform/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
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

// Whether a window manager runs that names `feature` among the EWMH features it supports.
bool WmSupports(Display* d, const char* feature) {
  const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  const Atom wanted = XInternAtom(d, feature, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success || !data)
    return false;
  bool found = false;
  if (type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  XFree(data);
  return found;
}

// The 32-bit items of a window property (none when it is not set).
std::vector<long> LongProperty(Display* d, Window w, const char* name, Atom kind) {
  std::vector<long> items;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, kind, &type, &format, &count, &after,
                         &data) != Success || !data)
    return items;
  if (format == 32) {
    const auto* v = reinterpret_cast<const long*>(data);
    items.assign(v, v + count);
  }
  XFree(data);
  return items;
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

bool X11RaiseWindow(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return false;
  // A restack request: the window manager puts the frame on top and leaves the focus where it is (SDL's raise also
  // asks for the window to be made active).
  XWindowChanges changes{};
  changes.stack_mode = Above;
  const bool ok = XReconfigureWMWindow(d, w, DefaultScreen(d), CWStackMode, &changes) != 0;
  XFlush(d);
  return ok;
#else
  (void)window;
  return false;
#endif
}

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

bool X11PointerButtons(void* display, int& x, int& y, unsigned& buttons) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* d = static_cast<Display*>(display);
  if (!d) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask)) return false;
  buttons = ((mask & Button1Mask) ? 1u : 0u) | ((mask & Button3Mask) ? 2u : 0u) | ((mask & Button2Mask) ? 4u : 0u);
  return true;
#else
  (void)display, (void)x, (void)y, (void)buttons;
  return false;
#endif
}

void X11WaitUntilFramed(SDL_Window* window, bool bordered, int timeoutMs) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w) || !WmSupports(d, "_NET_WM_STATE")) return;
  const bool frameKnown = bordered && WmSupports(d, "_NET_FRAME_EXTENTS");
  const long fullScreen = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    XSync(d, False);
    bool still = false;
    for (long a : LongProperty(d, w, "_NET_WM_STATE", XA_ATOM)) still = still || a == fullScreen;
    bool framed = !frameKnown;
    for (long v : LongProperty(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL)) framed = framed || v != 0;
    if (!still && framed) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
#else
  (void)window, (void)bordered, (void)timeoutMs;
#endif
}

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
  auto* d = XOpenDisplay(DisplayString(sdl));
  if (!d) return false;
  display_ = d;
  // The panel that asked for the menu may still hold a grab of its own for a moment.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool pointer = false, keyboard = false;
  while (!(pointer && keyboard) && std::chrono::steady_clock::now() < end) {
    if (!pointer)
      pointer = XGrabPointer(d, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!keyboard) keyboard = XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!(pointer && keyboard)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XFlush(d);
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
      return in.vk != 0;
    }
    default: return false;
  }
#else
  (void)timeoutMs, (void)in;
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
