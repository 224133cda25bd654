// The backend behind the platform layer: SDL2 on a real display, headless for tests and servers. Only
// platform/sdl/ includes SDL; the engine talks to these interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_dialog.h"
#include "platform/menu_model.h"
#include "platform/window.h"

namespace plat {

class SoundDevice;
class GpuDevice;

// Message box flags and answers, with the values the callers expect.
enum : uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_SYSTEMMODAL = 0x1000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  std::string caption;  // UTF-8; empty = the default caption
  std::string text;     // UTF-8
  uint32_t flags = MB_OK;  // buttons | icon (none: no icon) | default button
};

// Standard cursor shapes (the engine's numbering; anything else is the arrow).
enum class CursorShape : int {
  kArrow = 0,
  kIBeam = 1,
  kWait = 2,
  kCross = 3,
  kUpArrow = 4,
  kSizeNwse = 5,
  kSizeNesw = 6,
  kSizeWe = 7,
  kSizeNs = 8,
  kSizeAll = 9,
  kNo = 10,
  kHand = 11,
  kAppStarting = 12,
  kHelp = 13,
};

// The program's icon in the desktop's tray: a 16 x 16 picture (empty: the program's own icon) and a tip.
struct TrayIconRequest {
  std::vector<uint8_t> bgra;  // B, G, R, A, 16 x 16 top-down, or empty
  std::string tipUtf8;
};

struct ErrorDialogRequest {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8, lines separated by "\n"
  bool hasEditButton = false;
  bool editEnabled = false;
};
struct DesktopInfo {
  int width = 1920;
  int height = 1080;
  int bitsPerPixel = 32;
  int refreshRate = 60;
};

enum ErrorDialogChoice : int { kErrorDialogExit = 0, kErrorDialogEdit = 1 };

// One transfer of pixels to a window's client area (what presentation hands to the screen). The client area keeps
// what it shows between transfers, like a window's surface.
struct PresentBlit {
  const uint8_t* pixels = nullptr;  // B, G, R, A; top-down rows of `pitch` bytes
  int32_t width = 0, height = 0;    // the whole picture
  int32_t pitch = 0;
  int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;  // the part shown (must lie inside the picture)
  int32_t dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;  // where it goes; nearest scaling when the sizes differ
  bool eraseFirst = false;                                  // the client area is black before the transfer
};

// One joystick as the engine reads it: axes 0..65535 (centre 32767), button k down = bit k.
struct JoystickState {
  int32_t x = 32767, y = 32767;
  uint32_t buttons = 0;
};
constexpr int kMaxJoysticks = 16;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual int ShowErrorDialog(const ErrorDialogRequest& request) = 0;

  // Native windows. The handle is the platform layer's; the backend keeps its own state for it.
  virtual bool CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) = 0;
  virtual void DestroyNativeWindow(WindowHandle hwnd) = 0;
  virtual void SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) = 0;
  virtual void ShowNativeWindow(WindowHandle hwnd, bool show) = 0;
  // Turns pending native events into posted messages. Called on the UI thread only.
  virtual void PumpEvents() = 0;
  // Waits up to `timeoutMs` for a native event or a wake (the UI thread's idle wait); false when the time ran out
  // with nothing new.
  virtual bool WaitEvents(int timeoutMs) = 0;
  // Ends a WaitEvents in progress, or the next one; any thread.
  virtual void WakeEventWait() = 0;

  // The desktop: size, colour depth and refresh rate of the screen.
  virtual DesktopInfo GetDesktop() = 0;
  // The keyboard and mouse-button state of this frame, 256 bytes indexed by virtual-key code (bit 7 = down).
  virtual void GetKeyboardState(uint8_t keys[256]) = 0;
  // The cursor in the window's client coordinates; false when unknown.
  virtual bool GetCursorPos(WindowHandle hwnd, int& x, int& y) = 0;
  // Whether the window is minimised.
  virtual bool IsIconic(WindowHandle hwnd) = 0;

  // Window placement and look (the UI thread's business; a backend may carry calls from other threads over).
  virtual void SetNativeShowState(WindowHandle hwnd, ShowState state) = 0;
  virtual bool GetClientRect(WindowHandle hwnd, ScreenRect& rect) = 0;
  virtual void MoveNativeWindow(WindowHandle hwnd, int x, int y) = 0;
  virtual void SetNativeClientSize(WindowHandle hwnd, int width, int height) = 0;
  virtual void SetNativeWindowStyle(WindowHandle hwnd, uint32_t style) = 0;
  // Restacks the window at the top (and keeps it above the others when `topmost`) without giving it the focus.
  virtual void RaiseNativeWindow(WindowHandle hwnd, bool topmost) = 0;
  // Brings the window to the front with the focus.
  virtual void ActivateNativeWindow(WindowHandle hwnd) { RaiseNativeWindow(hwnd, false); }
  // The caption drag: the window follows the pointer while the left button stays down; WM_EXITSIZEMOVE is posted to
  // it when the button comes up. False when the button is already up or the system cannot move the window.
  virtual bool BeginNativeMoveDrag(WindowHandle hwnd);
  virtual bool FlashNativeWindow(WindowHandle hwnd, int count) = 0;
  // Text input (and the input method with it) is no longer delivered to the program's windows.
  virtual void StopTextInput() {}
  // What is down now, or was pressed since the game last sampled the keys, belonged to a modal loop of the engine's
  // own that has just ended (a menu, the input form): the game reads it as up until it is released. UI thread.
  virtual void HoldInputFromGame() {}
  // The desktop's work area (without task bars).
  virtual ScreenRect GetWorkArea() = 0;
  // The bounds of every display, the primary first (at least one).
  virtual std::vector<ScreenRect> GetDisplays();
  // Full screen on the window's display without a display-mode change (on), or back to the window; false when
  // refused.
  virtual bool SetNativeFullScreen(WindowHandle hwnd, bool on);
  // Shows a pop-up menu at the cursor and waits for the choice: true with the chosen item's id, false when
  // nothing was chosen (or the backend has no menus).
  virtual bool RunPopupMenu(WindowHandle hwnd, const MenuModel& menu, int64_t& chosenId);
  // The same in a small window of its own at the pointer, above every other window, whether or not any of the
  // program's windows is shown (the tray icon's menu): 1 with the chosen item's id, 0 when nothing was chosen, -1
  // when the backend cannot show such a window.
  virtual int RunPopupMenuAtPointer(const MenuModel& menu, int64_t& chosenId);
  // The tray icon's request for its menu comes to nothing (the program has no window to show it for): the tray may
  // ask again. (A menu that was shown is over when it closes.)
  virtual void DropTrayMenuRequest() {}
  // Alt and a letter or digit: opens the menu bar's item with that access key and runs its menu loop (a chosen
  // item is posted as WM_COMMAND); false when the bar has no such item (or the backend has no menus).
  virtual bool OpenMenuBarForKey(WindowHandle hwnd, uint32_t vk);
  // The smallest and largest client sizes that sizing by hand may give (0 x 0: no limit).
  virtual void SetNativeSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH);
  // Puts the window below every other; false when the system cannot.
  virtual bool LowerNativeWindow(WindowHandle hwnd);
  // Takes the window out of the band kept above all others, to the top of the rest; one not in it stays where it
  // is (nothing is restacked).
  virtual void DropNativeTopmost(WindowHandle hwnd);
  // Shapes the window to the non-zero-alpha pixels of a B, G, R, A picture; false when the system cannot.
  virtual bool SetNativeWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height);
  // Whether the system's screen saver may start while the program runs.
  virtual void SetScreenSaverAllowed(bool allowed);

  // Shows pixels in the window's client area. Called on the UI thread.
  virtual void PresentPixels(WindowHandle hwnd, const PresentBlit& blit) = 0;

  // Joysticks: opens the devices present (at most kMaxJoysticks) and returns their number; the state of one as of
  // the last event pump, false when it does not answer.
  virtual int OpenJoysticks() = 0;
  virtual bool GetJoystickState(int index, JoystickState& state) = 0;

  // The sound device (16-bit stereo at kSoundDeviceRate), opened on the calling thread; null with the reason in
  // `error` (a SoundOpenError) when there is none.
  virtual std::unique_ptr<SoundDevice> OpenSoundDevice(int32_t& error);

  // A modal desktop dialog (save file, folder, text entry); the calling thread waits while the UI keeps pumping.
  // True with the answer (UTF-8) when confirmed; false when cancelled or not available (the reason in `why`).
  virtual bool RunDialog(const DialogRequest& request, std::string& answerUtf8, std::string& why);
  // The system clipboard's text, in UTF-8. Set: false when the clipboard cannot be written. Get: false when it
  // holds no text (or there is no clipboard).
  virtual bool SetClipboardUtf8(const std::string& textUtf8);
  virtual bool GetClipboardUtf8(std::string& textUtf8);
  // A GPU device for the GPU drawing path, made on the calling thread; null when there is none.
  virtual std::unique_ptr<GpuDevice> OpenGpuDevice();

  // The mouse cursor over the program's windows. Shown is a state, not a count.
  virtual void ShowCursor(bool shown) { (void)shown; }
  // Puts the cursor at a client point of the window.
  virtual void WarpCursor(WindowHandle hwnd, int x, int y) { (void)hwnd, (void)x, (void)y; }
  virtual void SetCursorShape(CursorShape shape) { (void)shape; }
  // A cursor made of a B, G, R, A picture (top-down, pitch width * 4) with its hot spot inside it; false when the
  // system could not make it (the cursor in use stays).
  virtual bool SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
    (void)bgra, (void)width, (void)height, (void)hotX, (void)hotY;
    return false;
  }
  // Text input for a field of ours: on, with the input method's window placed under `caret` (client coordinates
  // of the window), or off. Typed text then comes as WM_UNICHAR, the input method's pre-edit as
  // WM_IME_COMPOSITION (see SetCompositionText).
  virtual void StartTextInput(WindowHandle hwnd, const ScreenRect& caret) { (void)hwnd, (void)caret; }
  // The tray icon: shown or updated, or removed. Clicks on it come to the window as the tray message.
  virtual void SetTrayIcon(WindowHandle hwnd, const TrayIconRequest& request) { (void)hwnd, (void)request; }
  virtual void RemoveTrayIcon() {}
  // The window's menu bar (a model without items: none). In a window it is a strip above the client area, which
  // keeps its size; a chosen item is posted to the window as WM_COMMAND with the item's id.
  virtual void SetNativeMenuBar(WindowHandle hwnd, const MenuModel& bar);
  // Puts the window directly below `above`; false when the system cannot.
  virtual bool StackNativeWindowBelow(WindowHandle hwnd, WindowHandle above);
  // How far the outer window reaches beyond the client area on each side (the frame, and a menu bar strip); false
  // when unknown.
  virtual bool GetNativeFrame(WindowHandle hwnd, int& left, int& top, int& right, int& bottom);
};

// The backend in use; headless until another is installed. The thread that installs it (or first uses it) is the
// UI thread.
Backend& GetBackend();
void InstallBackend(std::unique_ptr<Backend> backend);
// Tests: the installed backend is taken down (its windows and SDL with it), the next use makes a headless one, and
// dialogs are echoed again, as at the start of a run.
void ResetBackendForTests();

// The SDL2 backend, or null when no display can be opened (the reason goes to `why`).
std::unique_ptr<Backend> MakeSdlBackend(std::string* why);
std::unique_ptr<Backend> MakeHeadlessBackend();

// Thread-safe entries: any thread may call them; one box is shown at a time. The text also goes to stderr.
int ShowMessageBoxUtf8(const std::string& caption, const std::string& text, uint32_t flags);
int ShowErrorDialogUtf8(const ErrorDialogRequest& request);

// Whether dialog texts are echoed to stderr (on by default; tests may switch it off).
void SetDialogEcho(bool on);

}  // namespace plat
