// What the window manager says it supports and what it has done to a window (EWMH properties).
#include <chrono>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_x11.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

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

}  // namespace plat
