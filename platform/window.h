// Windows and the message queue of the UI thread. Window procedures keep the Windows message codes they expect;
// native events of the backend (SDL2 or headless) arrive as messages in this queue, and any thread may post.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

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
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_NCLBUTTONDOWN = 0x00A1,
  WM_NCLBUTTONUP = 0x00A2,
  WM_NCLBUTTONDBLCLK = 0x00A3,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_UNICHAR = 0x0109,          // one typed character: wParam = its Unicode code point
  WM_IME_COMPOSITION = 0x010F,  // the input method's pre-edit changed (GetCompositionText)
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
  WM_EXITSIZEMOVE = 0x0232,
  WM_DROPFILES = 0x0233,
  WM_TOUCH = 0x0240,
  WM_MOUSELEAVE = 0x02A3,
  MM_MCINOTIFY = 0x03B9,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};

// WM_SYSCOMMAND values.
enum : uint32_t {
  SC_SIZE = 0xF000,
  SC_MINIMIZE = 0xF020,
  SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060,
  SC_KEYMENU = 0xF100,
  SC_RESTORE = 0xF120,
  SC_SCREENSAVE = 0xF140,
};
// WM_PAINT's wParam: what is to be painted again. A window has at most one paint message waiting; when two meet, the
// whole client area wins.
enum : uint64_t { kPaintWhole = 0, kPaintChangedPart = 1 };
// WM_ACTIVATE values.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_SIZE values.
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// Hit-test value of the caption (WM_NCLBUTTONDOWN).
enum : uint32_t { HTCAPTION = 2 };
// Virtual-key codes the procedures look at.
enum : uint32_t { VK_MENU = 0x12, VK_F10 = 0x79 };
// Key messages carry the Shift and Ctrl state of their own moment above the 32 bits of the system's lParam: read
// later, the state may have moved on (a Shift tapped with an arrow is often up before the arrow's message is read).
constexpr int64_t kKeyShiftDown = int64_t{1} << 32, kKeyCtrlDown = int64_t{1} << 33;
// Mouse messages: the buttons and keys down at their moment, in wParam.
constexpr uint64_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;

// Window styles: what the backend honours is the frame (caption or none) and the sizing frame.
enum : uint32_t {
  WS_MAXIMIZEBOX = 0x00010000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_THICKFRAME = 0x00040000,
  WS_SYSMENU = 0x00080000,
  WS_CAPTION = 0x00C00000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_POPUP = 0x80000000,
};

// Packs two 16-bit values as the message parameters do.
constexpr int64_t MakeLParam(int32_t low, int32_t high) {
  return static_cast<int64_t>(
      static_cast<uint32_t>((static_cast<uint32_t>(high) & 0xFFFF) << 16 | (static_cast<uint32_t>(low) & 0xFFFF)));
}
constexpr int16_t LowWord(uint64_t v) { return static_cast<int16_t>(v & 0xFFFF); }
constexpr int16_t HighWord(uint64_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

struct Msg {
  WindowHandle hwnd = 0;
  uint32_t message = WM_NULL;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

using WindowProc = int64_t (*)(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam);

constexpr int kCentered = INT32_MIN;  // a window position: centred in the work area

struct WindowDesc {
  std::string className;  // Shift-JIS, as the engine names it
  std::string title;      // Shift-JIS
  int width = 640;        // client size
  int height = 480;
  int x = kCentered, y = kCentered;  // position of the client area on the screen
  bool visible = true;
  bool resizable = true;  // WS_THICKFRAME in `style` also makes it resizable
  uint32_t style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;  // WS_POPUP: no frame
  bool native = true;  // false: a window of this layer only, with no native window (the backend never sees it)
  WindowProc proc = nullptr;
};

enum class ShowState { kMinimize, kMaximize, kRestore };

// A screen rectangle: position and size.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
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
// Whether the window is shown (mapped), as ShowWindow and its creation left it; minimised windows count as shown.
bool IsWindowVisible(WindowHandle hwnd);
// Minimises, maximises or restores the window; restored or maximised, a hidden window is shown again.
bool SetShowState(WindowHandle hwnd, ShowState state);
bool IsIconic(WindowHandle hwnd);
// Moves the window's client area to a screen position.
bool MoveWindowTo(WindowHandle hwnd, int x, int y);
// The client area: its size, and its position and size on the screen.
bool GetClientSize(WindowHandle hwnd, int& width, int& height);
bool GetClientRect(WindowHandle hwnd, ScreenRect& rect);
bool SetClientSize(WindowHandle hwnd, int width, int height);
// The outer rectangle: the client area with the frame around it (the frame counts as 0 when it is unknown).
bool GetWindowRect(WindowHandle hwnd, ScreenRect& rect);
// Full screen on the window's display, or back to the window; false when refused or the window is unknown.
bool SetFullScreen(WindowHandle hwnd, bool on);
// The smallest and largest client sizes that sizing by hand may give.
bool SetSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH);
// The style word (WS_* values); setting it applies the frame and the sizing frame.
uint32_t GetWindowStyle(WindowHandle hwnd);
bool SetWindowStyle(WindowHandle hwnd, uint32_t style);
// Stacking: raise to the top, optionally keeping it above all other windows. The focus stays where it is.
bool RaiseWindow(WindowHandle hwnd, bool topmost);
// Brings the window to the front and gives it the focus (the foreground window).
bool ActivateWindow(WindowHandle hwnd);
// Puts the window below every other; false when the system cannot.
bool LowerWindow(WindowHandle hwnd);
// Takes the window out of the band kept above all others, to the top of the rest (the focus stays where it is); a
// window not in that band stays where it is.
bool DropTopmost(WindowHandle hwnd);
// Puts the window directly below `above`; false when the system cannot.
bool StackWindowBelow(WindowHandle hwnd, WindowHandle above);
// Shapes the window to the non-zero-alpha pixels of a B, G, R, A picture (pitch width * 4); false when the system
// cannot.
bool SetWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height);
bool FlashWindow(WindowHandle hwnd, int count);
// Detaches text input and the input method from the program's windows.
void StopTextInput();

// The default handling of a message: SC_CLOSE sends WM_CLOSE, WM_CLOSE destroys the window, SC_MINIMIZE,
// SC_MAXIMIZE and SC_RESTORE change the show state, WM_NCLBUTTONDOWN on the caption moves the window with the
// pointer while the left button stays down; everything else is ignored (0).
int64_t DefWindowProc(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam);

// Dropped files: the backend keeps the names (UTF-8) of one drop and posts WM_DROPFILES with the drop's handle in
// wParam. TakeDroppedFiles hands them over once and forgets the drop; false for an unknown handle.
uint64_t AddDroppedFiles(std::vector<std::string> namesUtf8);
bool TakeDroppedFiles(uint64_t drop, std::vector<std::string>& namesUtf8);

// The input method's text being composed (UTF-8, empty when none) and its cursor in code points; the backend sets
// it and posts WM_IME_COMPOSITION.
void SetCompositionText(WindowHandle hwnd, std::string utf8, int cursor);
std::string GetCompositionText(int* cursor = nullptr);

// The UI thread: the thread that installed the backend (or first used it). Only it talks to the native windows.
bool OnUiThread();

// Message queue of the UI thread. Any thread may post.
bool PostMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
void PostQuitMessage(int exitCode);
// Looks for a message (pumping the backend's native events first); with `remove` it is taken out of the queue.
bool PeekMessage(Msg& out, bool remove);
// Takes the next message, waiting for one; returns false for WM_QUIT.
bool GetMessage(Msg& out);
// Waits until a message is queued (pumping the backend's native events) or `timeoutMs` has passed, sleeping in
// between; true when one is there. UI thread.
bool WaitMessage(uint32_t timeoutMs);
// Calls the window procedure of the message's window; 0 when it has none.
int64_t DispatchMessage(const Msg& msg);
// Calls the window procedure at once, on the calling thread.
int64_t SendMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
// Number of messages waiting (for tests).
size_t PendingMessageCount();
// Forgets every window and message (for tests).
void ResetWindowsForTests();

}  // namespace plat
