#include "platform/headless/headless.h"

#include "platform/clock.h"

namespace plat {

int HeadlessBackend::ShowMessageBox(const MessageBoxRequest& request) {
  std::lock_guard<std::mutex> lk(mutex);
  messageBoxes.push_back(request);
  if (!messageBoxAnswers.empty()) {
    int a = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
    return a;
  }
  uint32_t kind = request.flags & 0xF;
  return (kind == MB_YESNO || kind == MB_YESNOCANCEL) ? IDYES : IDOK;
}

int HeadlessBackend::ShowErrorDialog(const ErrorDialogRequest& request) {
  std::lock_guard<std::mutex> lk(mutex);
  errorDialogs.push_back(request);
  if (!errorDialogAnswers.empty()) {
    int a = errorDialogAnswers.front();
    errorDialogAnswers.pop_front();
    return a;
  }
  return kErrorDialogExit;
}

bool HeadlessBackend::CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) {
  std::lock_guard<std::mutex> lk(mutex);
  WindowState& w = windows[hwnd];
  w.className = desc.className;
  w.width = desc.width;
  w.height = desc.height;
  w.visible = desc.visible;
  return true;
}

void HeadlessBackend::DestroyNativeWindow(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex);
  windows.erase(hwnd);
}

void HeadlessBackend::SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it != windows.end()) it->second.titleUtf8 = titleUtf8;
}

void HeadlessBackend::ShowNativeWindow(WindowHandle hwnd, bool show) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it != windows.end()) it->second.visible = show;
}

void HeadlessBackend::WaitEvents(int timeoutMs) {
  if (timeoutMs > 0) SleepMs(1);
}

void HeadlessBackend::GetKeyboardState(uint8_t out[256]) {
  std::lock_guard<std::mutex> lk(mutex);
  for (int i = 0; i < 256; ++i) out[i] = keys[i];
}

bool HeadlessBackend::GetCursorPos(WindowHandle, int& x, int& y) {
  std::lock_guard<std::mutex> lk(mutex);
  x = cursorX;
  y = cursorY;
  return true;
}

bool HeadlessBackend::IsIconic(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = iconic.find(hwnd);
  return it != iconic.end() && it->second;
}

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

HeadlessBackend* Headless() { return dynamic_cast<HeadlessBackend*>(&GetBackend()); }

HeadlessBackend& InstallHeadlessForTests() {
  auto b = std::make_unique<HeadlessBackend>();
  HeadlessBackend* raw = b.get();
  InstallBackend(std::move(b));
  return *raw;
}

}  // namespace plat
