// What the window manager says it supports and what it has done to a window (EWMH properties).
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_x11.h"
#include "platform/sdl/x11_counts.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

namespace {

std::atomic<uint64_t> g_framedWaitTimeouts{0};

}  // namespace

uint64_t X11FramedWaitTimeouts() { return g_framedWaitTimeouts.load(); }

#if defined(SDL_VIDEO_DRIVER_X11)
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
#endif

unsigned long X11RequestMark(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  return X11Of(window, d, w) ? NextRequest(d) : 0;
#else
  (void)window;
  return 0;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// What the window manager did to the window since the mark, read from the events queued for SDL, in their order.
struct SinceMark {
  Window window;
  Atom state, extents;
  unsigned long mark;
  bool stateWritten = false;  // _NET_WM_STATE written
  bool placed = false;        // then the frame reported or the window configured
  bool answered = false;      // and then the state written again
  void Clear() { stateWritten = placed = answered = false; }
};

// Notes an event and leaves it in the queue (SDL handles it at its next pump). An event carries the number of the
// last request of this connection that the server had handled when it came: from the mark on, it came after the
// switch was asked for. The window manager writes the state as it takes the window out of full screen, places it,
// and writes the state again for the request SDL sends after the switch (that the window be maximised or not):
// once that write comes, the placing is over, whatever frame it gave. A placing before the first write belongs to
// a switch into full screen still under way when the way back was asked for.
Bool NoteSinceMark(Display*, XEvent* e, XPointer arg) {
  auto* s = reinterpret_cast<SinceMark*>(arg);
  if (e->xany.window != s->window || static_cast<long>(e->xany.serial - s->mark) < 0) return False;
  if (e->type == PropertyNotify && e->xproperty.atom == s->state) {
    s->answered = s->answered || s->placed;
    s->stateWritten = true;
  } else if ((e->type == PropertyNotify && e->xproperty.atom == s->extents) || e->type == ConfigureNotify) {
    s->placed = s->placed || s->stateWritten;
  }
  return False;
}

}  // namespace
#endif

bool X11RequestUnmaximised(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w) || !WmSupports(d, "_NET_WM_STATE")) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 0;  // _NET_WM_STATE_REMOVE
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 1;  // from an application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  return true;
#else
  (void)window;
  return false;
#endif
}

bool X11WaitUntilFramed(SDL_Window* window, bool bordered, unsigned long mark, int timeoutMs) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w) || !WmSupports(d, "_NET_WM_STATE")) return true;
  const bool frameKnown = bordered && WmSupports(d, "_NET_FRAME_EXTENTS");
  const long fullScreen = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  SinceMark since{w, XInternAtom(d, "_NET_WM_STATE", False), XInternAtom(d, "_NET_FRAME_EXTENTS", False), mark};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    XSync(d, False);
    XEvent none;
    since.Clear();  // the whole queue is looked through again
    XCheckIfEvent(d, &none, NoteSinceMark, reinterpret_cast<XPointer>(&since));
    bool still = false;
    for (long a : LongProperty(d, w, "_NET_WM_STATE", XA_ATOM)) still = still || a == fullScreen;
    // Framed again: a frame larger than 0, or the window manager's answer to the switch, whatever frame it gave (a
    // window manager that gives the window none reports a frame of 0, or nothing when it had none in full screen
    // either).
    bool framed = !frameKnown || since.answered;
    for (long v : LongProperty(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL)) framed = framed || v != 0;
    if (!still && framed) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ++g_framedWaitTimeouts;
  return false;
#else
  (void)window, (void)bordered, (void)mark, (void)timeoutMs;
  return true;
#endif
}

}  // namespace plat
