// Windows and the message queue of the UI thread. Window procedures keep the Windows message codes they expect;
// native events of the backend (SDL2 or headless) arrive as messages in this queue, and any thread may post.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

using WindowHandle = uint32_t;  // 0 = none

// Message codes, with the values the window procedure expects.
enum : uint32_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_GETMINMAXINFO = 0x0024,
  WM_NCLBUTTONDOWN = 0x00A1,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_SIZING = 0x0214,
  WM_DROPFILES = 0x0233,
  WM_MOUSELEAVE = 0x02A3,
  WM_USER = 0x0400,
};

// WM_SYSCOMMAND values.
enum : uint32_t { SC_CLOSE = 0xF060, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_RESTORE = 0xF120 };
// WM_ACTIVATE values.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

struct Msg {
  WindowHandle hwnd = 0;
  uint32_t message = WM_NULL;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

using WindowProc = int64_t (*)(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam);

struct WindowDesc {
  std::string className;  // Shift-JIS, as the engine names it
  std::string title;      // Shift-JIS
  int width = 640;        // client size
  int height = 480;
  bool visible = true;
  bool resizable = true;
  WindowProc proc = nullptr;
};

// Creates a window: the backend's native window (none in headless), registered under its class name. The
// procedure receives WM_CREATE before this returns. Returns 0 on failure.
WindowHandle CreateWindow(const WindowDesc& desc);
// Sends WM_DESTROY to the procedure, then removes the window. False when the handle is unknown.
bool DestroyWindow(WindowHandle hwnd);
bool IsWindow(WindowHandle hwnd);
// A window of this class in this process, or 0. Other processes' windows are found by OtherProcessHasWindow.
WindowHandle FindWindow(const std::string& className);
bool SetWindowTitle(WindowHandle hwnd, const std::string& titleSjis);
bool ShowWindow(WindowHandle hwnd, bool show);

// Message queue of the UI thread. Any thread may post.
bool PostMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
void PostQuitMessage(int exitCode);
// Looks for a message (pumping the backend's native events first); with `remove` it is taken out of the queue.
bool PeekMessage(Msg& out, bool remove);
// Takes the next message, waiting for one; returns false for WM_QUIT.
bool GetMessage(Msg& out);
// Calls the window procedure of the message's window; 0 when it has none.
int64_t DispatchMessage(const Msg& msg);
// Calls the window procedure at once, on the calling thread.
int64_t SendMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
// Number of messages waiting (for tests).
size_t PendingMessageCount();
// Forgets every window and message (for tests).
void ResetWindowsForTests();

}  // namespace plat
