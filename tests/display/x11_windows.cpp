/*
 * Wraps one Xlib connection that tests use to find another program's window by its _NET_WM_NAME,
 * read its geometry and window manager properties, and send it input or window manager requests.
 * The constructor opens the display into display_ and installs an error handler that drops
 * BadWindow and BadDrawable, so a request on a window that has gone away does not end the process.
 * The methods return 0, false or empty when the display did not open. Most requests end with
 * XSync, so the server has handled them by the time a method returns. Map, unmap and configure
 * events reach the queue only after WatchMapping has selected them on the window.
 */
#include "tests/display/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace {

// Client messages to the root go out with this mask because a window manager selects
// SubstructureRedirect on the root, so it is the one that receives them.
constexpr long kToWindowManager = SubstructureRedirectMask | SubstructureNotifyMask;

// Sends a client message about `window` of `type` to `to` (the window itself, or the root for the window manager)
// and waits until the server has it.
void SendClientMessage(Display* d, Window to, Window window, const char* type, long mask,
                       std::initializer_list<long> data) {
  // The zeroed event leaves unused data items at 0; data.l holds five longs, and each caller here
  // passes between one and four.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  int i = 0;
  for (long v : data) e.xclient.data.l[i++] = v;
  XSendEvent(d, to, False, mask, &e);
  XSync(d, False);
}

// Reads _NET_WM_NAME only when it is typed UTF8_STRING, up to 4096 32-bit units (16384 bytes); a
// missing or differently typed property leaves the title empty.
std::string TitleOf(Display* d, Window w) {
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    // For format 8, count is the number of bytes, so the title is taken byte for byte without
    // relying on the terminating zero Xlib adds.
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return title;
}

// Depth-first search from `w`: the window itself is tested before its children, which are visited
// in XQueryTree order (bottom of the stack first), so the first viewable match wins. A window
// reparented into a frame is reached through the frame, and children of a non-matching window are
// searched whatever its map state.
Window FindTitle(Display* d, Window w, const std::string& title) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && TitleOf(d, w) == title) return w;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  // A failed query, such as on a window that went away meanwhile, ends this branch with 0.
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindTitle(d, children[i], title);
  if (children) XFree(children);
  return found;
}

// The handler installed before OnError; every error OnError does not drop is passed to it.
XErrorHandler g_previousErrors = nullptr;

// Windows of other programs may go at any moment, also between finding one and sending it something. A gone window
// is a bad window to most requests and a bad drawable to those that take any drawable (its geometry).
int OnError(Display* d, XErrorEvent* e) {
  // Returning 0 drops the error, where Xlib's default handler would have ended the process.
  if (e->error_code == BadWindow || e->error_code == BadDrawable) return 0;
  return g_previousErrors ? g_previousErrors(d, e) : 0;
}

// The 32-bit items of a window property (Xlib hands them over as longs); none when it is not set.
std::vector<long> LongItems(Display* d, Window w, const char* name, Atom kind) {
  std::vector<long> items;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, kind, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    const auto* v = reinterpret_cast<const long*>(data);
    if (format == 32) items.assign(v, v + count);
    XFree(data);
  }
  return items;
}

}  // namespace

// If XOpenDisplay fails, display_ stays null and every method below returns its empty answer.
X11Windows::X11Windows() : display_(XOpenDisplay(nullptr)) {
  XErrorHandler previous = XSetErrorHandler(OnError);
  // A second X11Windows finds OnError already installed; keeping the earlier handler stops OnError
  // from calling itself.
  if (previous != OnError) g_previousErrors = previous;
}

X11Windows::~X11Windows() {
  // Closing the connection also destroys the windows OpenWindow made on it.
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// Polls every 50 ms, with XSync first so the tree reflects requests already made. A timeoutMs of 0
// or less still searches once, since the search comes before the time test; 1000 ms gives roughly
// 20 searches.
unsigned long X11Windows::WaitForTitle(const std::string& title, int timeoutMs) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    XSync(d, False);
    if (Window w = FindTitle(d, DefaultRootWindow(d), title)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

bool X11Windows::TitleShown(const std::string& title) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  XSync(d, False);
  return FindTitle(d, DefaultRootWindow(d), title) != 0;
}

// x and y come from translating (0, 0), so they are the root coordinates of the inside's top-left
// corner, inside the border; width and height are the inside size, without border or frame.
bool X11Windows::Place(unsigned long window, int& x, int& y, int& width, int& height) {
  auto* d = static_cast<Display*>(display_);
  XWindowAttributes a;
  if (!d || !XGetWindowAttributes(d, window, &a)) return false;
  Window child = 0;
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return false;
  width = a.width;
  height = a.height;
  return true;
}

bool X11Windows::PressKey(unsigned long window, const char* keysymName) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // An unknown keysym name, or a keysym that no key produces in the current keyboard map, fails
  // before anything is sent.
  const KeySym sym = XStringToKeysym(keysymName);
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (sym == NoSymbol || code == 0) return false;
  XRaiseWindow(d, window);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  // The pause lets the window manager and the program act on the raise and the focus change before
  // the key arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int type : {KeyPress, KeyRelease}) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xkey.type = type;
    e.xkey.display = d;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.subwindow = None;
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = code;
    // Press, then release, each delivered to the window's clients that selected the matching mask,
    // or passed on to an ancestor when none did.
    XSendEvent(d, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
  XSync(d, False);
  return true;
}

bool X11Windows::Click(unsigned long window, int x, int y) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  int rootX = 0, rootY = 0;
  Window child = 0;
  // If translation fails, rootX and rootY stay 0; only the events' root coordinates are affected,
  // and x and y are used as given.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  // Programs place a click where the pointer last moved: a move comes first. The real pointer stays where it is,
  // for the sake of other tests on the same server.
  {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xmotion.type = MotionNotify;
    e.xmotion.display = d;
    e.xmotion.window = window;
    e.xmotion.root = DefaultRootWindow(d);
    e.xmotion.time = CurrentTime;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.x_root = rootX;
    e.xmotion.y_root = rootY;
    e.xmotion.same_screen = True;
    XSendEvent(d, window, True, PointerMotionMask, &e);
  }
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = window;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.subwindow = None;
    e.xbutton.time = CurrentTime;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.x_root = rootX;
    e.xbutton.y_root = rootY;
    e.xbutton.same_screen = True;
    e.xbutton.button = Button1;
    // The release carries Button1Mask because an event's state is the button state just before it,
    // when the button was still down.
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(d, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XSync(d, False);
  return true;
}

// The ping goes with an empty mask, so it reaches the client that created the window; the program
// sends its answer to the root. Every event read while waiting is taken off the queue, whatever it
// is.
bool X11Windows::PingAnswered(unsigned long window, int timeoutMs) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  // The answer goes to the root with substructure masks, and selecting SubstructureNotify there is
  // what routes a copy to this connection.
  XSelectInput(d, root, SubstructureNotifyMask);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = 4242;  // the time stamp the answer carries back
  e.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < end) {
    // An answer counts only when it names the root, WM_PROTOCOLS, the ping atom, the stamp 4242
    // and this window.
    while (!answered && XPending(d) > 0) {
      XEvent r;
      XNextEvent(d, &r);
      answered = r.type == ClientMessage && r.xclient.window == root && r.xclient.message_type == protocols &&
                 static_cast<Atom>(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == 4242 &&
                 static_cast<Window>(r.xclient.data.l[2]) == window;
    }
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // This clears every event this connection selected on the root, not only the one added above.
  XSelectInput(d, root, NoEventMask);
  return answered;
}

// XGetTransientForHint fails when the property is absent, which gives 0.
unsigned long X11Windows::TransientFor(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  Window owner = 0;
  if (!d || !XGetTransientForHint(d, static_cast<Window>(window), &owner)) return 0;
  return owner;
}

// Unlike LongItems, the type is not checked (AnyPropertyType), so a 32-bit property of any type,
// such as WM_STATE, is read; 8 and 16-bit ones give none.
std::vector<long> X11Windows::Items(unsigned long window, const char* property) {
  std::vector<long> items;
  auto* d = static_cast<Display*>(display_);
  if (!d) return items;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, static_cast<Window>(window), XInternAtom(d, property, False), 0, 4096, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* v = reinterpret_cast<const long*>(data);
    items.assign(v, v + count);
  }
  // Freed here whatever the format, since a property of another format still returns data.
  if (data) XFree(data);
  return items;
}

// Goes through Items, so with no display the list is empty and XGetAtomName is never reached; each
// name is copied before Xlib's string is freed.
std::vector<std::string> X11Windows::AtomNames(unsigned long window, const char* property) {
  std::vector<std::string> names;
  auto* d = static_cast<Display*>(display_);
  for (long atom : Items(window, property)) {
    char* name = XGetAtomName(d, static_cast<Atom>(atom));
    if (!name) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

bool X11Windows::Close(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // With an empty mask XSendEvent delivers to the window's creator, the program itself; the data
  // is the protocol atom and CurrentTime.
  SendClientMessage(d, window, window, "WM_PROTOCOLS", NoEventMask,
                    {static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False)), CurrentTime});
  return true;
}

bool X11Windows::RequestIconic(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // The ICCCM request: sent to the root with the substructure masks so the window manager gets it,
  // with IconicState as its only item.
  SendClientMessage(d, DefaultRootWindow(d), window, "WM_CHANGE_STATE", kToWindowManager, {IconicState});
  return true;
}

bool X11Windows::WatchMapping(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // Replaces this connection's mask on the window with StructureNotify, which brings MapNotify,
  // UnmapNotify and ConfigureNotify; XSync makes the selection take effect before the caller acts,
  // and earlier events are not seen.
  XSelectInput(d, window, StructureNotifyMask);
  XSync(d, False);
  return true;
}

// Takes the first queued event of the asked kind for this window and leaves the others queued, so
// one that came between WatchMapping and this call counts. Polls every 5 ms; a timeoutMs of 0
// checks once.
bool X11Windows::WaitForMapping(unsigned long window, bool mapped, int timeoutMs) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    XSync(d, False);
    XEvent e;
    while (XCheckTypedWindowEvent(d, window, mapped ? MapNotify : UnmapNotify, &e)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

int X11Windows::TakeConfigureAnswers(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return 0;
  XSync(d, False);
  int answers = 0;
  XEvent e;
  while (XCheckTypedWindowEvent(d, window, ConfigureNotify, &e)) answers += e.xconfigure.send_event ? 1 : 0;
  return answers;
}

// Only the presence of one WINDOW item in the root's _NET_SUPPORTING_WM_CHECK is tested; the
// window it names is not looked at.
bool X11Windows::HasWindowManager() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                        &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  return found;
}

// A window manager redirecting the root's substructure gets this as a ConfigureRequest and
// decides; with none, the server resizes at once.
bool X11Windows::RequestSize(unsigned long window, int width, int height) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  XResizeWindow(d, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d, False);
  return true;
}

// The same _NET_WM_STATE client message that SendClientMessage would build, with the two maximised
// atoms as the changed properties.
bool X11Windows::RequestMaximised(unsigned long window, bool on) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = on ? 1 : 0;  // add or remove
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 2;  // from the user (a pager or task bar), as a title-bar button is
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  return true;
}

// The data items are the action, the one state atom, 0 for no second atom, and the source.
bool X11Windows::RequestAbove(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // Added, from the user.
  SendClientMessage(d, DefaultRootWindow(d), window, "_NET_WM_STATE", kToWindowManager,
                    {1, static_cast<long>(XInternAtom(d, "_NET_WM_STATE_ABOVE", False)), 0, 2});
  return true;
}

bool X11Windows::RequestDecorations(unsigned long window, bool on) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  const long value[5] = {2, 0, on ? 1 : 0, 0, 0};  // the decorations field is given: all of them, or none
  // Format 32 data is handed to Xlib as longs; the property's type is the _MOTIF_WM_HINTS atom
  // itself, and PropModeReplace drops any earlier hints.
  XChangeProperty(d, window, hints, hints, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value), 5);
  XSync(d, False);
  return true;
}

// A top-level window of this connection at (0, 0), borderless, on a white background; _NET_WM_NAME
// is set before mapping so that WaitForTitle and TitleShown find it.
unsigned long X11Windows::OpenWindow(const std::string& title, int width, int height) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return 0;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, WhitePixel(d, DefaultScreen(d)));
  if (!w) return 0;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

void X11Windows::CloseWindow(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return;
  // XSync so the window is gone from the server before the caller looks for it again.
  XDestroyWindow(d, window);
  XSync(d, False);
}

bool X11Windows::Raise(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // With a window manager redirecting the root, this reaches it as a restack request.
  XRaiseWindow(d, window);
  XSync(d, False);
  return true;
}

unsigned long X11Windows::Focus() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return 0;
  Window w = 0;
  int revert = 0;
  XGetInputFocus(d, &w, &revert);
  // PointerRoot (focus follows the pointer) and None both come back as 0.
  return w == PointerRoot || w == None ? 0 : w;
}

std::vector<unsigned long> X11Windows::Stacking() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return {};
  const std::vector<long> items = LongItems(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  return std::vector<unsigned long>(items.begin(), items.end());
}

std::vector<long> X11Windows::FrameExtents(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return {};
  // Read as CARDINAL; a property of another type gives nothing.
  return LongItems(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
}

// For a window reparented into frame F, a child of the root, the first pass finds parent F and
// moves to F, and the second finds the root and stops, so F's geometry is given; an unreparented
// top-level gives its own. x and y are relative to the root, so they are screen positions, and
// width and height exclude the border.
bool X11Windows::OuterPlace(unsigned long window, int& x, int& y, int& width, int& height) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // The outer window is the one whose parent is the root.
  Window w = window;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  x = a.x;
  y = a.y;
  width = a.width;
  height = a.height;
  return true;
}

bool X11Windows::UnmanagedWindowAt(int x, int y, int& wx, int& wy, int& width, int& height) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = n; i-- > 0 && !found;) {  // topmost first
    XWindowAttributes a;
    // XQueryTree lists children bottom first, hence the backward scan; only viewable
    // override-redirect windows count.
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
    // Half-open: a window at x 100 and width 200 covers x from 100 through 299.
    if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) continue;
    wx = a.x;
    wy = a.y;
    width = a.width;
    height = a.height;
    found = true;
  }
  if (children) XFree(children);
  return found;
}

bool X11Windows::MovePointer(int x, int y) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // Screen -1 means the current screen; unlike Click, this moves the real pointer.
  const bool ok = XTestFakeMotionEvent(d, -1, x, y, CurrentTime) != 0;
  XSync(d, False);
  return ok;
}

bool X11Windows::Button(int button, bool down) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  const bool ok = XTestFakeButtonEvent(d, static_cast<unsigned>(button), down ? True : False, CurrentTime) != 0;
  XSync(d, False);
  return ok;
}

std::string X11Windows::VisibleName(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return "";
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // Read like TitleOf, but from _NET_WM_VISIBLE_NAME; a missing property or one not typed
  // UTF8_STRING gives an empty name.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_VISIBLE_NAME", False), 0, 4096, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data) {
    name.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return name;
}

bool X11Windows::PointerGrabbedElsewhere() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // Tries an active grab on the root: AlreadyGrabbed means another client holds one. A success is
  // released at once, and the other refusals (frozen, not viewable, invalid time) count as not
  // grabbed.
  const int r = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime);
  if (r == GrabSuccess) XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  return r == AlreadyGrabbed;
}

bool X11Windows::GiveFocus(unsigned long window) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  // RevertToParent: if the window becomes unviewable, the focus goes to its nearest viewable
  // ancestor.
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  return true;
}
