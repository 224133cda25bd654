// Finding other programs' windows on the X server and sending them input, kept apart from the tests because
// Xlib's macros clash with theirs. Input is sent with XSendEvent (no XTest needed).
#pragma once

#include <string>
#include <vector>

class X11Windows {
 public:
  X11Windows();  // opens $DISPLAY; from then on, X errors about windows that are gone are ignored
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  bool open() const { return display_ != nullptr; }
  // The mapped window titled `title` (UTF-8), looked for until `timeoutMs` has passed; 0 when none came.
  unsigned long WaitForTitle(const std::string& title, int timeoutMs);
  // Whether a window of that title is still mapped.
  bool TitleShown(const std::string& title);
  // Where the window's inside lies on the screen.
  bool Place(unsigned long window, int& x, int& y, int& width, int& height);
  // Gives the window the keyboard and presses and releases the key (an X keysym name: "Return", "Escape").
  bool PressKey(unsigned long window, const char* keysymName);
  // A left click at (x, y) inside the window.
  bool Click(unsigned long window, int x, int y);
  // Sends the window manager's ping to the window and waits for the program's answer (sent to the root window).
  bool PingAnswered(unsigned long window, int timeoutMs);
  // The window that `window` is a dialog of (its WM_TRANSIENT_FOR), 0 when none.
  unsigned long TransientFor(unsigned long window);
  // The names of the atoms a property of the window lists (_NET_WM_STATE, _NET_WM_ALLOWED_ACTIONS, ...).
  std::vector<std::string> AtomNames(unsigned long window, const char* property);
  // The 32-bit items of a property of the window (_MOTIF_WM_HINTS, WM_STATE, ...), whatever its type.
  std::vector<long> Items(unsigned long window, const char* property);
  // Asks the window's program to close it, as the title bar's close button does (WM_DELETE_WINDOW).
  bool Close(unsigned long window);
  // Asks the window manager to minimise the window, as a task bar or the title bar's button does.
  bool RequestIconic(unsigned long window);
  // From now on the window's maps and unmaps are noted; WaitForMapping waits for the next one of the kind asked
  // (mapped or unmapped) and says whether it came.
  bool WatchMapping(unsigned long window);
  bool WaitForMapping(unsigned long window, bool mapped, int timeoutMs);
  // How many times since the last call the window manager told a watched window (WatchMapping) that it had handled
  // a request to configure it, as it does for each restack asked for it (a synthetic ConfigureNotify).
  int TakeConfigureAnswers(unsigned long window);
  // Whether a window manager that follows the desktop conventions runs on the screen.
  bool HasWindowManager();
  // Asks for the window's inside to take a size, as another program may (the window manager decides).
  bool RequestSize(unsigned long window, int width, int height);
  // Asks the window manager to maximise the window, or to take the maximised state away, as its title bar's
  // button does. Requests are handled in the order they were sent.
  bool RequestMaximised(unsigned long window, bool on);
  // Asks the window manager to keep the window above all others, as a task bar's menu does.
  bool RequestAbove(unsigned long window);
  // The title the window manager shows for the window (_NET_WM_VISIBLE_NAME; empty when it publishes none).
  std::string VisibleName(unsigned long window);
  // Gives the window the keyboard focus, as the window manager would on a click.
  bool GiveFocus(unsigned long window);
  // The window that has the keyboard focus (0: none).
  unsigned long Focus();
  // Asks the window manager for a window without (or with) its frame and title bar, as the window's program may
  // (_MOTIF_WM_HINTS); the window manager answers with a frame of 0.
  bool RequestDecorations(unsigned long window, bool on);
  // A window of another program (this connection's), titled `title` and shown; 0 when it could not be made. It
  // goes with this object or with CloseWindow.
  unsigned long OpenWindow(const std::string& title, int width, int height);
  void CloseWindow(unsigned long window);
  // Asks for the window to go to the top of the stack, as its program may.
  bool Raise(unsigned long window);
  // The frame the window manager reports for the window (_NET_FRAME_EXTENTS: left, right, top, bottom; empty when it
  // reports none).
  std::vector<long> FrameExtents(unsigned long window);
  // The window manager's stacking order of its windows, bottom first (empty without one).
  std::vector<unsigned long> Stacking();
  // Where the window's outer rectangle (its frame, when the window manager gave it one) lies on the screen.
  bool OuterPlace(unsigned long window, int& x, int& y, int& width, int& height);
  // A shown window that no window manager handles (a menu's) and that lies over the point; false when none.
  bool UnmanagedWindowAt(int x, int y, int& wx, int& wy, int& width, int& height);
  // The player's hand, through the XTest extension: the pointer moves, a button goes down or up.
  bool MovePointer(int x, int y);
  bool Button(int button, bool down);
  // Whether another program holds the pointer (a grab of this connection is refused).
  bool PointerGrabbedElsewhere();

 private:
  void* display_ = nullptr;
};
