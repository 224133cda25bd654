// What SDL2 cannot do to a window on X11: stacking without activation, a transient owner, size hints that hold
// the size, and a shape.
#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/reset_for_tests.h"
#include "platform/sdl/sdl_x11.h"
#include "platform/sdl/stack_plan.h"
#include "platform/sdl/x11_counts.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

namespace {

std::atomic<uint64_t> g_restacksSent{0};
// The UI thread's last restack, until the window manager has carried it out.
SentRestack g_sentRestack;
const StartValues kStart(PlatformStartValues(), g_sentRestack, g_restacksSent);

}  // namespace

uint64_t X11RestacksSent() { return g_restacksSent.load(); }

void X11NoteRestack() {
  g_sentRestack = SentRestack{};
  g_sentRestack.pending = true;
  g_sentRestack.at = std::chrono::steady_clock::now();
}

bool X11LowerWindow(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return false;
  X11NoteRestack();
  ++g_restacksSent;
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
  X11NoteRestack();
  ++g_restacksSent;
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
  ++g_restacksSent;
}

bool HasAtom(const std::vector<long>& atoms, Atom wanted) {
  return std::find(atoms.begin(), atoms.end(), static_cast<long>(wanted)) != atoms.end();
}

// The layer and desktop of each window of the stack, as the window manager tells them. Another program's window
// may be gone by the time it is asked about: its error is the trap's, and it counts as told nothing.
std::vector<StackPlace> PlacesOf(Display* d, const std::vector<unsigned long>& stack) {
  const Atom desktopType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  const Atom dockType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  const Atom aboveState = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  const Atom belowState = XInternAtom(d, "_NET_WM_STATE_BELOW", False);
  std::vector<StackPlace> places(stack.size());
  X11ErrorTrap trap(d);
  for (size_t i = 0; i < stack.size(); ++i) {
    const Window w = stack[i];
    const std::vector<long> types = LongProperty(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    const std::vector<long> states = LongProperty(d, w, "_NET_WM_STATE", XA_ATOM);
    const std::vector<long> desktop = LongProperty(d, w, "_NET_WM_DESKTOP", XA_CARDINAL);
    StackPlace& p = places[i];
    if (HasAtom(types, desktopType))
      p.layer = StackLayer::kDesktop;
    else if (HasAtom(states, belowState))
      p.layer = StackLayer::kBelow;
    else if (HasAtom(types, dockType) || HasAtom(states, aboveState))
      p.layer = StackLayer::kAbove;
    if (!desktop.empty()) p.desktop = static_cast<int64_t>(static_cast<unsigned long>(desktop[0]) & 0xFFFFFFFFu);
  }
  trap.End();
  return places;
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
    if (std::find(stack.begin(), stack.end(), a) != stack.end()) {
      const auto now = std::chrono::steady_clock::now();
      StackSeen seen;
      // In place, or on its way: nothing is sent, and nothing about other programs' windows is asked either.
      if (NextStackAction(g_sentRestack, stack, w, a, now, seen) != StackAction::kPlan) return true;
      const std::vector<unsigned long> neighbours = StackNeighbours(stack, PlacesOf(d, stack), w, a);
      const std::vector<StackStep> steps = PlanStackBelow(neighbours, w, a, seen);
      if (steps.empty()) return true;  // in place among the windows it is seen with
      for (const StackStep& s : steps) SendRestack(d, s.window, s.raise ? Above : Below);
      XFlush(d);
      g_sentRestack = SentRestack{true, now, w, a, StackAfter(neighbours, steps)};
      return true;
    }
  }
  XWindowChanges changes{};
  changes.sibling = a;
  changes.stack_mode = Below;
  // Without a window manager the windows are siblings and the server places the window itself.
  ++g_restacksSent;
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
