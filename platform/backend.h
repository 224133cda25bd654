// The backend behind the platform layer: SDL2 on a real display, headless for tests and servers. Only
// platform/sdl/ includes SDL; the engine talks to these interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window.h"

namespace plat {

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
  MB_SYSTEMMODAL = 0x1000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  std::string caption;  // UTF-8; empty = the default caption
  std::string text;     // UTF-8
  uint32_t flags = MB_OK;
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
  // Waits up to `timeoutMs` for a native event (the UI thread's idle wait).
  virtual void WaitEvents(int timeoutMs) = 0;

  // The desktop: size, colour depth and refresh rate of the screen.
  virtual DesktopInfo GetDesktop() = 0;
  // The keyboard and mouse-button state of this frame, 256 bytes indexed by virtual-key code (bit 7 = down).
  virtual void GetKeyboardState(uint8_t keys[256]) = 0;
  // The cursor in the window's client coordinates; false when unknown.
  virtual bool GetCursorPos(WindowHandle hwnd, int& x, int& y) = 0;
  // Whether the window is minimised.
  virtual bool IsIconic(WindowHandle hwnd) = 0;
};

// The backend in use; headless until another is installed.
Backend& GetBackend();
void InstallBackend(std::unique_ptr<Backend> backend);

// The SDL2 backend, or null when no display can be opened (the reason goes to `why`).
std::unique_ptr<Backend> MakeSdlBackend(std::string* why);
std::unique_ptr<Backend> MakeHeadlessBackend();

// Thread-safe entries: any thread may call them; one box is shown at a time. The text also goes to stderr.
int ShowMessageBoxUtf8(const std::string& caption, const std::string& text, uint32_t flags);
int ShowErrorDialogUtf8(const ErrorDialogRequest& request);

// Whether dialog texts are echoed to stderr (on by default; tests may switch it off).
void SetDialogEcho(bool on);

}  // namespace plat
