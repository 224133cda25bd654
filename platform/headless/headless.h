// The test backend: it records every dialog it is asked to show and answers as the test says; windows exist only
// as records.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace plat {

class HeadlessBackend : public Backend {
 public:
  struct WindowState {
    std::string titleUtf8;
    std::string className;
    int width = 0;
    int height = 0;
    bool visible = false;
  };

  const char* Name() const override { return "headless"; }
  int ShowMessageBox(const MessageBoxRequest& request) override;
  int ShowErrorDialog(const ErrorDialogRequest& request) override;
  bool CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) override;
  void DestroyNativeWindow(WindowHandle hwnd) override;
  void SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) override;
  void ShowNativeWindow(WindowHandle hwnd, bool show) override;
  void PumpEvents() override {}
  void WaitEvents(int timeoutMs) override;
  DesktopInfo GetDesktop() override { return desktop; }
  void GetKeyboardState(uint8_t keys[256]) override;
  bool GetCursorPos(WindowHandle hwnd, int& x, int& y) override;
  bool IsIconic(WindowHandle hwnd) override;

  // Input as the test sets it.
  DesktopInfo desktop;
  uint8_t keys[256] = {};
  int cursorX = 0, cursorY = 0;  // in the client coordinates of every window
  std::map<WindowHandle, bool> iconic;

  // What was shown, in order. Guarded by `mutex`.
  std::vector<MessageBoxRequest> messageBoxes;
  std::vector<ErrorDialogRequest> errorDialogs;
  // Answers to give, in order; when empty a message box answers its first button (IDOK or IDYES) and the error
  // dialog answers "exit".
  std::deque<int> messageBoxAnswers;
  std::deque<int> errorDialogAnswers;
  std::map<WindowHandle, WindowState> windows;
  std::mutex mutex;
};

// The installed backend when it is the headless one, else null.
HeadlessBackend* Headless();
// Installs a fresh headless backend and returns it (tests call this first).
HeadlessBackend& InstallHeadlessForTests();

}  // namespace plat
