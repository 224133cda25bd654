#include "platform/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/backend.h"
#include "platform/text_convert.h"

namespace plat {
namespace {

struct WindowEntry {
  std::string className;
  WindowProc proc = nullptr;
};

struct State {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Msg> queue;
  std::map<WindowHandle, WindowEntry> windows;
  WindowHandle nextHandle = 1;
};

State& S() {
  static State s;
  return s;
}

WindowProc ProcOf(WindowHandle hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  auto it = s.windows.find(hwnd);
  return it == s.windows.end() ? nullptr : it->second.proc;
}

}  // namespace

WindowHandle CreateWindow(const WindowDesc& desc) {
  State& s = S();
  WindowHandle h;
  {
    std::lock_guard<std::mutex> lk(s.mutex);
    h = s.nextHandle++;
    s.windows[h] = WindowEntry{desc.className, desc.proc};
  }
  if (!GetBackend().CreateNativeWindow(h, desc)) {
    std::lock_guard<std::mutex> lk(s.mutex);
    s.windows.erase(h);
    return 0;
  }
  GetBackend().SetNativeWindowTitle(h, SjisToUtf8(desc.title));
  if (desc.proc) desc.proc(h, WM_CREATE, 0, 0);
  return h;
}

bool DestroyWindow(WindowHandle hwnd) {
  WindowProc proc = ProcOf(hwnd);
  if (!IsWindow(hwnd)) return false;
  if (proc) proc(hwnd, WM_DESTROY, 0, 0);
  GetBackend().DestroyNativeWindow(hwnd);
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  s.windows.erase(hwnd);
  return true;
}

bool IsWindow(WindowHandle hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  return s.windows.count(hwnd) != 0;
}

WindowHandle FindWindow(const std::string& className) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  for (auto& [h, w] : s.windows)
    if (w.className == className) return h;
  return 0;
}

bool SetWindowTitle(WindowHandle hwnd, const std::string& titleSjis) {
  if (!IsWindow(hwnd)) return false;
  GetBackend().SetNativeWindowTitle(hwnd, SjisToUtf8(titleSjis));
  return true;
}

bool ShowWindow(WindowHandle hwnd, bool show) {
  if (!IsWindow(hwnd)) return false;
  GetBackend().ShowNativeWindow(hwnd, show);
  return true;
}

bool PostMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lk(s.mutex);
    if (hwnd != 0 && s.windows.count(hwnd) == 0) return false;
    s.queue.push_back(Msg{hwnd, message, wParam, lParam});
  }
  s.cv.notify_all();
  return true;
}

void PostQuitMessage(int exitCode) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lk(s.mutex);
    s.queue.push_back(Msg{0, WM_QUIT, static_cast<uint64_t>(exitCode), 0});
  }
  s.cv.notify_all();
}

bool PeekMessage(Msg& out, bool remove) {
  GetBackend().PumpEvents();
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  if (s.queue.empty()) return false;
  out = s.queue.front();
  if (remove) s.queue.pop_front();
  return true;
}

bool GetMessage(Msg& out) {
  State& s = S();
  for (;;) {
    GetBackend().PumpEvents();
    {
      std::unique_lock<std::mutex> lk(s.mutex);
      if (!s.queue.empty()) {
        out = s.queue.front();
        s.queue.pop_front();
        return out.message != WM_QUIT;
      }
      // Posted messages wake us at once; native events are looked at every few milliseconds.
      s.cv.wait_for(lk, std::chrono::milliseconds(5));
    }
  }
}

int64_t DispatchMessage(const Msg& msg) {
  WindowProc proc = ProcOf(msg.hwnd);
  return proc ? proc(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

int64_t SendMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam) {
  WindowProc proc = ProcOf(hwnd);
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

size_t PendingMessageCount() {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  return s.queue.size();
}

void ResetWindowsForTests() {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  s.queue.clear();
  s.windows.clear();
}

}  // namespace plat
