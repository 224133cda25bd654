// Message boxes on X11: what makes a box the dialog of the window it answers for, and the drawn box in a window of
// this process, for when the box's own process gives no answer.
#include <poll.h>

#include <cstdlib>
#include <string>

#include "platform/end_signals.h"
#include "platform/message_box_session.h"
#include "platform/sdl/box_keys.h"
#include "platform/sdl/sdl_x11.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

Atom AtomOf(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The window's _NET_WM_STATE before it is mapped, with `state` added.
void AddState(Display* d, Window w, const char* state) {
  const Atom wanted = AtomOf(d, state);
  std::vector<long> states = LongProperty(d, w, "_NET_WM_STATE", XA_ATOM);
  for (long s : states)
    if (static_cast<Atom>(s) == wanted) return;
  states.push_back(static_cast<long>(wanted));
  XChangeProperty(d, w, AtomOf(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
}

// How far a colour channel of 8 bits is shifted into the visual's mask, and how many bits the mask keeps.
struct Channel {
  int shift = 0, bits = 0;
  explicit Channel(unsigned long mask) {
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++bits;
  }
  unsigned long Of(uint8_t v) const {
    return bits >= 8 ? static_cast<unsigned long>(v) << (shift + bits - 8)
                     : static_cast<unsigned long>(v >> (8 - bits)) << shift;
  }
};

// The box's picture in an image of the window's visual (true colour; false for any other).
bool Fill(XImage* image, const Visual* visual, const MessageBoxPicture& pic) {
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) return false;
  const Channel r(visual->red_mask), g(visual->green_mask), b(visual->blue_mask);
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      const uint8_t* p = &pic.bgra[(static_cast<size_t>(y) * pic.width + x) * 4];
      XPutPixel(image, x, y, r.Of(p[2]) | g.Of(p[1]) | b.Of(p[0]));
    }
  return true;
}

// The screen area a box may cover: the window manager's work area, else the whole screen.
void WorkArea(Display* d, int& x, int& y, int& width, int& height) {
  x = y = 0;
  width = DisplayWidth(d, DefaultScreen(d));
  height = DisplayHeight(d, DefaultScreen(d));
  const std::vector<long> area = LongProperty(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL);
  if (area.size() >= 4 && area[2] > 0 && area[3] > 0) {
    x = static_cast<int>(area[0]), y = static_cast<int>(area[1]);
    width = static_cast<int>(area[2]), height = static_cast<int>(area[3]);
  }
}

// Runs the box on the open connection until it is answered; -1 when it could not be shown.
int RunBox(Display* d, const MessageBoxContent& content, Window owner, const std::function<void()>& whileWaiting) {
  int ax = 0, ay = 0, aw = 0, ah = 0;
  WorkArea(d, ax, ay, aw, ah);
  // Room for the window's frame is left around the box.
  MessageBoxSession session(content, aw - 16, ah - 48);
  const int width = session.Picture().width, height = session.Picture().height;
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  XImage* image = XCreateImage(d, visual, static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (!image) return -1;
  image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * height, 1));
  if (!image->data || !Fill(image, visual, session.Picture())) {
    XDestroyImage(image);
    return -1;
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(d, screen);
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          LeaveWindowMask | StructureNotifyMask | PropertyChangeMask;
  const Window w = XCreateWindow(d, DefaultRootWindow(d), ax + (aw - width) / 2, ay + (ah - height) / 2,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  const Atom utf8 = AtomOf(d, "UTF8_STRING");
  const auto* title = reinterpret_cast<const unsigned char*>(content.caption.c_str());
  const int titleLength = static_cast<int>(content.caption.size());
  XChangeProperty(d, w, AtomOf(d, "_NET_WM_NAME"), utf8, 8, PropModeReplace, title, titleLength);
  XChangeProperty(d, w, XA_WM_NAME, utf8, 8, PropModeReplace, title, titleLength);
  XClassHint classHint{const_cast<char*>("qvrun"), const_cast<char*>("qvrun")};
  XSetClassHint(d, w, &classHint);
  XWMHints wmHints{};
  wmHints.flags = InputHint | StateHint;
  wmHints.input = True;
  wmHints.initial_state = NormalState;
  XSetWMHints(d, w, &wmHints);
  XSizeHints sizeHints{};
  sizeHints.flags = PPosition | PMinSize | PMaxSize;
  sizeHints.min_width = sizeHints.max_width = width;
  sizeHints.min_height = sizeHints.max_height = height;
  XSetWMNormalHints(d, w, &sizeHints);
  const Atom protocols = AtomOf(d, "WM_PROTOCOLS");
  Atom closeBox = AtomOf(d, "WM_DELETE_WINDOW");
  // A window manager that minimises the box anyway (one that offers every dialog the button) has it shown again at
  // once, with its owner: the game cannot go on without its answer.
  const Atom wmState = AtomOf(d, "WM_STATE");
  XSetWMProtocols(d, w, &closeBox, 1);
  X11MarkAsBox(d, w, owner);
  const GC gc = XCreateGC(d, w, 0, nullptr);
  XMapRaised(d, w);

  int answer = -1;
  bool focusTaken = false;
  while (answer == -1) {
    while (answer == -1 && XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      switch (e.type) {
        case Expose:
          if (e.xexpose.count == 0) XPutImage(d, w, gc, image, 0, 0, 0, 0, width, height);
          // The box takes the keyboard once it is on the screen, so that Enter and Escape answer it.
          if (!focusTaken) {
            focusTaken = true;
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
          }
          break;
        case MotionNotify: answer = session.Move(e.xmotion.x, e.xmotion.y); break;
        case LeaveNotify: answer = session.Leave(); break;
        case ButtonPress:
          if (e.xbutton.button == Button1) answer = session.Press(e.xbutton.x, e.xbutton.y);
          break;
        case ButtonRelease:
          if (e.xbutton.button == Button1) answer = session.Release(e.xbutton.x, e.xbutton.y);
          break;
        case KeyPress: {
          MessageBoxSession::Key key;
          char letter = 0;
          if (X11BoxKey(XLookupKeysym(&e.xkey, 0), e.xkey.state, key, letter)) answer = session.KeyDown(key, letter);
          break;
        }
        case ClientMessage:
          if (e.xclient.message_type == protocols && static_cast<Atom>(e.xclient.data.l[0]) == closeBox)
            answer = session.Close();
          break;
        case PropertyNotify:
          if (e.xproperty.atom == wmState && e.xproperty.state == PropertyNewValue) {
            const std::vector<long> state = LongProperty(d, w, "WM_STATE", wmState);
            if (!state.empty() && state[0] == IconicState) XMapRaised(d, w);
          }
          break;
        default: break;
      }
      if (answer == -1 && session.TakeRedrawn() && Fill(image, visual, session.Picture()))
        XPutImage(d, w, gc, image, 0, 0, 0, 0, width, height);
    }
    if (answer != -1) break;
    // Asked to end (a logout, Ctrl+C): nobody will answer, and the game ends as its close box would have it.
    if (EndSignalReceived()) {
      answer = content.escapeId;
      break;
    }
    XFlush(d);
    if (whileWaiting) whileWaiting();
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, whileWaiting ? 10 : 100);
  }
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  XDestroyImage(image);
  return answer;
}

}  // namespace

void X11MarkAsBox(Display* d, Window w, Window owner) {
  if (owner) XSetTransientForHint(d, w, owner);
  const Atom dialog = AtomOf(d, "_NET_WM_WINDOW_TYPE_DIALOG");
  XChangeProperty(d, w, AtomOf(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  AddState(d, w, "_NET_WM_STATE_ABOVE");
  if (owner) AddState(d, w, "_NET_WM_STATE_MODAL");
  // Moved and closed only: minimised, the box would hide the game it holds still; maximised or sized, it would
  // show nothing more.
  constexpr long kFunctions = 1L << 0, kDecorations = 1L << 1;
  constexpr long kMove = 1L << 2, kClose = 1L << 5;
  constexpr long kBorder = 1L << 1, kTitle = 1L << 3, kMenu = 1L << 4;
  const long hints[5] = {kFunctions | kDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0};
  const Atom motif = AtomOf(d, "_MOTIF_WM_HINTS");
  XChangeProperty(d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
}
#endif

bool X11MarkAsBox(SDL_Window* window, unsigned long owner) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d;
  Window w;
  if (!X11Of(window, d, w)) return false;
  X11MarkAsBox(d, w, static_cast<Window>(owner));
  XFlush(d);
  return true;
#else
  (void)window, (void)owner;
  return false;
#endif
}

bool X11RunMessageBox(const MessageBoxContent& box, unsigned long owner, int& answer,
                      const std::function<void()>& whileWaiting) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int result = -1;
  {
    // The connection is this call's own: every error on it is the box's, and none ends the program (an owner that
    // went away in the meantime, a focus that came too early).
    X11ErrorTrap trap(d);
    result = RunBox(d, box, static_cast<Window>(owner), whileWaiting);
    trap.End();
  }
  XCloseDisplay(d);
  if (result == -1) return false;
  answer = result;
  return true;
#else
  (void)box, (void)owner, (void)answer, (void)whileWaiting;
  return false;
#endif
}

}  // namespace plat
