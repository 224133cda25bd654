// What SDL2 cannot do to a window on X11: stacking without activation, a transient owner, size hints that hold
// the size, and a shape.
#include <vector>

#include "platform/sdl/sdl_x11.h"
#include "platform/sdl/stack_plan.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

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

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// A restack request as a client sends one for a window that is not a child of the root (ICCCM): it reaches the
// window manager whatever became of the window meanwhile, and nothing waits for an answer.
void SendRestack(Display* d, Window w, int detail) {
  XEvent e{};
  e.xconfigurerequest.type = ConfigureRequest;
  e.xconfigurerequest.display = d;
  e.xconfigurerequest.parent = DefaultRootWindow(d);
  e.xconfigurerequest.window = w;
  e.xconfigurerequest.above = None;
  e.xconfigurerequest.detail = detail;
  e.xconfigurerequest.value_mask = CWStackMode;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

}  // namespace
#endif

bool X11StackBelow(SDL_Window* window, SDL_Window* above) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Display* d2;
  Window w, a;
  if (!X11Of(window, d, w) || !X11Of(above, d2, a) || d != d2) return false;
  // A window manager takes a request to go below a sibling for a lower to the bottom of the whole stack, or places
  // the window right; raises and lowers alone it always carries out as asked.
  if (WmSupports(d, "_NET_CLIENT_LIST_STACKING")) {
    std::vector<unsigned long> stack;
    for (long x : LongProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
      stack.push_back(static_cast<unsigned long>(x));
    const std::vector<StackStep> steps = PlanStackBelow(stack, w, a);
    if (!steps.empty()) {
      for (const StackStep& s : steps) SendRestack(d, s.window, s.raise ? Above : Below);
      XFlush(d);
      return true;
    }
  }
  XWindowChanges changes{};
  changes.sibling = a;
  changes.stack_mode = Below;
  // Without a window manager the windows are siblings and the server places the window itself.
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
