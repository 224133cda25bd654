// What SDL2 cannot do to a window on X11, done through Xlib: lowering it to the bottom and giving it a shape.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

namespace plat {

struct MessageBoxContent;

// Puts the window below every other; false when the window is not an X11 window.
bool X11LowerWindow(SDL_Window* window);
// Puts the window at the top of the stack without making it the active window; false when it is not an X11 window.
bool X11RaiseWindow(SDL_Window* window);
// The caption drag: asks the window manager to move the window with the pointer while the left button is down.
enum class X11Drag { kStarted, kButtonUp, kNoWindowManager };
X11Drag X11BeginMoveDrag(SDL_Window* window);
// After a move that the window manager carried, the left button's release went to it, and SDL still holds the
// button for down (and so drops the next press): a release of the left button at the screen point (x, y) is sent to
// the window, for SDL to read with its next events. False when the window is not an X11 window.
bool X11SendLeftRelease(SDL_Window* window, int x, int y);
// The pointer on the screen and its buttons (bit 0 left, bit 1 right, bit 2 middle), asked of the server; false when
// `display` is not an X11 connection.
bool X11PointerButtons(void* display, int& x, int& y, unsigned& buttons);
// The mark of what is asked of the server from now on (0 when the window is not an X11 window).
unsigned long X11RequestMark(SDL_Window* window);
// Back from full screen, waits until the window manager has taken the window out of its full-screen state and, for a
// window with a frame, framed it again (at most `timeoutMs`), so that a move made next places the frame right.
// Framed again is a frame larger than 0, or the window manager's answer since `mark` (taken before the switch was
// asked for): the window's state written, the frame reported (whatever its size) or the window configured, and the
// state written again for SDL's next request. False when the limit was reached first.
bool X11WaitUntilFramed(SDL_Window* window, bool bordered, unsigned long mark, int timeoutMs);
// Asks the window manager to take the window out of its maximised state, whatever SDL last heard of that state;
// false when the window is not an X11 window or no window manager keeps window states.
bool X11RequestUnmaximised(SDL_Window* window);
// The pointer and the keyboard held for a menu's window of its own, on a connection of its own: every click, move
// and key comes here (with screen coordinates) until it goes, wherever on the screen it happens.
class X11MenuInput {
 public:
  struct Input {
    enum Kind { kMove, kDown, kUp, kKey } kind = kMove;
    int x = 0, y = 0;  // on the screen
    uint32_t vk = 0;   // a virtual-key code
  };
  X11MenuInput() = default;
  ~X11MenuInput();  // lets go and closes the connection
  X11MenuInput(const X11MenuInput&) = delete;
  X11MenuInput& operator=(const X11MenuInput&) = delete;
  // Takes the pointer (and the keyboard) for the window, trying for at most `timeoutMs` while another program
  // holds them; false when the pointer could not be had.
  bool Open(SDL_Window* window, int timeoutMs);
  // The next input, waiting at most `timeoutMs`; false when none came.
  bool Next(int timeoutMs, Input& in);

 private:
  void* display_ = nullptr;
};
// Puts the window directly below `above` (through the window manager when there is one); false when either is
// not an X11 window. Sends nothing while it stands there already and no restack of this program's is on its way
// (such a restack may still move it), nor again while its own plan is on its way.
bool X11StackBelow(SDL_Window* window, SDL_Window* above);
// Notes a restack that this program asks for through SDL (a raise, a change of layer), whose outcome X11StackBelow
// cannot foresee: until the window manager has had time to carry it out, a window seen in place is not trusted.
void X11NoteRestack();
// Holds a resizable window at `width` x `height` (the whole SDL window) against sizing by hand while the window
// manager may still maximise it: the size hints' base size is that size and their size steps are larger than any
// screen, so every size a drag or another program's request can reach rounds back to it (a maximised window is
// not bound by the steps). 0 x 0 takes the steps away again. False when the window is not an X11 window.
bool X11HoldSize(SDL_Window* window, int width, int height);
// Shapes the window to the pixels of non-zero alpha of a B, G, R, A picture (width x height, top-down, pitch
// width * 4) placed at the client area's top-left; false when the window is not an X11 window or the server has no
// shape extension.
bool X11ShapeWindow(SDL_Window* window, const uint8_t* bgra, int width, int height);
// The display connection's descriptor of an X11 window, to sleep on it together with other descriptors; -1 when
// the window is not an X11 window. `display` is kept for X11FlushHasQueued.
int X11ConnectionOf(SDL_Window* window, void*& display);
// Sends what Xlib holds in its output buffer (a sleeper must not keep the last frame's requests back) and tells
// whether events already wait in Xlib's queue, where a sleep on the descriptor would not see them. The flush also
// reads what the server has already sent (without waiting), so that it counts as queued.
bool X11FlushHasQueued(void* display);
// Asks the server where the pointer is on the screen (a round trip); false when `display` is not an X11 connection.
bool X11PointerOnScreen(void* display, int& x, int& y);
// The window's X11 id, or 0 when it is not an X11 window.
unsigned long X11WindowId(SDL_Window* window);
// Asks the server about the X11 window `xid` (a round trip). Outside an error trap, a window that another program has
// destroyed so ends the program, as any request that names it does.
void X11AskAboutWindow(void* display, unsigned long xid);
// Makes the window a message box that answers for the X11 window `owner` (0: none), before it is mapped: a dialog
// (WM_TRANSIENT_FOR, modal for its owner) that the window manager keeps above its owner and gives the focus, and
// that can be moved and closed but not minimised (which would hide the owner with it), maximised or sized. False
// when the window is not an X11 window.
bool X11MarkAsBox(SDL_Window* window, unsigned long owner);
// Shows the drawn box (platform/message_box_session.h) in a window of this process on a display connection of its
// own, made a box of `owner` as above, and waits for its answer, calling `whileWaiting` meanwhile. Any thread may
// call it; nothing of the box outlives the call. False when it could not be shown (no X11 display).
bool X11RunMessageBox(const MessageBoxContent& box, unsigned long owner, int& answer,
                      const std::function<void()>& whileWaiting);
// While it lives, the X errors of `display` that Xlib hands to this thread are the trap's: counted, never fatal. It
// is set around an attempt whose requests may fail with an X error that only means the attempt failed (a GL driver
// that cannot be loaded makes its context's requests fail), on the one thread that makes requests on `display` (the
// UI thread). The display is synced when the trap is set and when it ends, so that the errors of requests made before
// or after are not taken; errors of other displays, and those that other threads read, are not taken either (a trap
// without a display takes none). Traps of one thread nest: the innermost for the display takes the error. They may
// end in any order, on the thread that made them.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(void* display);
  ~X11ErrorTrap();  // ends the trap (End when not called before)
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
  // Syncs the display, ends the trap and tells how many errors it took.
  int End();
  // The first error taken, as text ("" when none).
  const char* FirstError() const { return first_; }
  // The program's X error handler asks here first: true when a trap of this thread took the error of `display`.
  static bool Take(void* display, const char* text);

 private:
  void* display_;
  X11ErrorTrap* outer_ = nullptr;
  bool ended_ = false;
  int errors_ = 0;
  char first_[160] = {};
};
// The display connection of SDL's windows (null when `window` is not an X11 window).
void* X11DisplayOf(SDL_Window* window);
// The same before SDL has a window to show it: learned from a hidden window made and let go for it (null when SDL's
// video is not on X11). UI thread.
void* X11VideoDisplay();
// Keeps Xlib from ending the program for an event SDL sent to a window that is already gone (SDL 2.26 wakes its
// event wait that way, from a second connection), or for focus given to a window that is no longer shown. Other
// errors go to the handler that was in place. A lost connection to the display ends the program at once, without
// the clean-up that would wait on the dead connection. Call before SDL starts its video.
void X11InstallErrorHandlers();

}  // namespace plat
