/*
 * Keeps a process-wide table of windows, one message queue and lists of dropped files, all under
 * State's mutex. Native operations are passed to the backend only for windows created as native;
 * the others exist only as table entries with a procedure, style and visible flag. PostMessage
 * appends to the queue, merging paint requests. GetMessage, PeekMessage and WaitMessage first pump
 * backend events and then look at the queue. Window procedures are looked up under the lock but
 * always called after it is released, so they may call back into these functions.
 */
#include "platform/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/reset_for_tests.h"
#include "platform/text_convert.h"

namespace plat {
namespace {

// native false means only this record exists, and backend calls for the window are skipped.
struct WindowEntry {
  std::string className;
  WindowProc proc = nullptr;
  uint32_t style = 0;
  bool native = true;
  bool visible = false;
};

struct State {
  std::atomic<bool> uiWaiting{false};  // the UI thread sleeps in WaitMessage: a post from elsewhere wakes it
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Msg> queue;
  std::map<WindowHandle, WindowEntry> windows;
  // Handles start at 1 and only grow, so 0 never names a window. It is CreateWindow's failure
  // value and PostMessage's target for messages with no window.
  WindowHandle nextHandle = 1;
  // File lists waiting to be taken, keyed by the numbers AddDroppedFiles hands out.
  std::map<uint64_t, std::vector<std::string>> drops;
  uint64_t nextDrop = 1;
};

State& S() {
  static State s;
  return s;
}

// The procedure is copied out under the lock so that the caller can run it with the lock released.
WindowProc ProcOf(WindowHandle hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  auto it = s.windows.find(hwnd);
  return it == s.windows.end() ? nullptr : it->second.proc;
}

// Whether the window exists and has a native window behind it.
bool IsNative(WindowHandle hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  auto it = s.windows.find(hwnd);
  return it != s.windows.end() && it->second.native;
}

}  // namespace

// The entry exists before the native window is made and before WM_CREATE is sent. If the backend
// fails, the entry is erased and 0 returned. The title is converted from Shift-JIS to UTF-8 for
// the backend.
WindowHandle CreateWindow(const WindowDesc& desc) {
  State& s = S();
  WindowHandle h;
  {
    std::lock_guard<std::mutex> lk(s.mutex);
    h = s.nextHandle++;
    s.windows[h] = WindowEntry{desc.className, desc.proc, desc.style, desc.native, desc.visible};
  }
  if (desc.native) {
    if (!GetBackend().CreateNativeWindow(h, desc)) {
      std::lock_guard<std::mutex> lk(s.mutex);
      s.windows.erase(h);
      return 0;
    }
    GetBackend().SetNativeWindowTitle(h, SjisToUtf8(desc.title));
  }
  if (desc.proc) desc.proc(h, WM_CREATE, 0, 0);
  return h;
}

// WM_DESTROY is sent while the entry still exists, then the native window goes. Only after that
// are the entry and its queued messages removed.
bool DestroyWindow(WindowHandle hwnd) {
  WindowProc proc = ProcOf(hwnd);
  if (!IsWindow(hwnd)) return false;
  bool native = IsNative(hwnd);
  if (proc) proc(hwnd, WM_DESTROY, 0, 0);
  if (native) GetBackend().DestroyNativeWindow(hwnd);
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  s.windows.erase(hwnd);
  // Messages still queued for it would reach a later window that reuses nothing, but they are dead weight.
  for (auto it = s.queue.begin(); it != s.queue.end();) it = it->hwnd == hwnd ? s.queue.erase(it) : it + 1;
  return true;
}

bool IsWindow(WindowHandle hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  return s.windows.count(hwnd) != 0;
}

// std::map iterates in handle order and handles only grow, so this returns the oldest window with
// that class name.
WindowHandle FindWindow(const std::string& className) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  for (auto& [h, w] : s.windows)
    if (w.className == className) return h;
  return 0;
}

bool SetWindowTitle(WindowHandle hwnd, const std::string& titleSjis) {
  if (!IsWindow(hwnd)) return false;
  if (IsNative(hwnd)) GetBackend().SetNativeWindowTitle(hwnd, SjisToUtf8(titleSjis));
  return true;
}

// The visible flag is kept for non-native windows too; only native ones reach the backend.
bool ShowWindow(WindowHandle hwnd, bool show) {
  {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mutex);
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return false;
    it->second.visible = show;
  }
  if (IsNative(hwnd)) GetBackend().ShowNativeWindow(hwnd, show);
  return true;
}

bool IsWindowVisible(WindowHandle hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  auto it = s.windows.find(hwnd);
  return it != s.windows.end() && it->second.visible;
}

// Minimising leaves the visible flag as it is.
bool SetShowState(WindowHandle hwnd, ShowState state) {
  if (!IsNative(hwnd)) return false;
  if (state != ShowState::kMinimize) {
    // Restored or maximised, a hidden window is shown again.
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mutex);
    auto it = s.windows.find(hwnd);
    if (it != s.windows.end()) it->second.visible = true;
  }
  GetBackend().SetNativeShowState(hwnd, state);
  return true;
}

bool IsIconic(WindowHandle hwnd) { return IsNative(hwnd) && GetBackend().IsIconic(hwnd); }

bool MoveWindowTo(WindowHandle hwnd, int x, int y) {
  if (!IsNative(hwnd)) return false;
  GetBackend().MoveNativeWindow(hwnd, x, y);
  return true;
}

bool GetClientRect(WindowHandle hwnd, ScreenRect& rect) {
  return IsNative(hwnd) && GetBackend().GetClientRect(hwnd, rect);
}

bool GetClientSize(WindowHandle hwnd, int& width, int& height) {
  ScreenRect r;
  if (!GetClientRect(hwnd, r)) return false;
  width = r.width;
  height = r.height;
  return true;
}

// The client rectangle is widened by the frame. For example, client x 100 and width 640 with
// 4-pixel side frames give x 96 and width 648. If the backend reports no frame, the window
// rectangle equals the client rectangle.
bool GetWindowRect(WindowHandle hwnd, ScreenRect& rect) {
  if (!GetClientRect(hwnd, rect)) return false;
  int left = 0, top = 0, right = 0, bottom = 0;
  if (!GetBackend().GetNativeFrame(hwnd, left, top, right, bottom)) left = top = right = bottom = 0;
  rect.x -= left;
  rect.y -= top;
  rect.width += left + right;
  rect.height += top + bottom;
  return true;
}

bool SetClientSize(WindowHandle hwnd, int width, int height) {
  if (!IsNative(hwnd) || width < 1 || height < 1) return false;
  GetBackend().SetNativeClientSize(hwnd, width, height);
  return true;
}

bool SetFullScreen(WindowHandle hwnd, bool on) { return IsNative(hwnd) && GetBackend().SetNativeFullScreen(hwnd, on); }

bool SetSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH) {
  if (!IsNative(hwnd)) return false;
  GetBackend().SetNativeSizeLimits(hwnd, minW, minH, maxW, maxH);
  return true;
}

uint32_t GetWindowStyle(WindowHandle hwnd) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  auto it = s.windows.find(hwnd);
  return it == s.windows.end() ? 0 : it->second.style;
}

bool SetWindowStyle(WindowHandle hwnd, uint32_t style) {
  {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mutex);
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return false;
    it->second.style = style;
  }
  if (IsNative(hwnd)) GetBackend().SetNativeWindowStyle(hwnd, style);
  return true;
}

bool RaiseWindow(WindowHandle hwnd, bool topmost) {
  if (!IsNative(hwnd)) return false;
  GetBackend().RaiseNativeWindow(hwnd, topmost);
  return true;
}

bool ActivateWindow(WindowHandle hwnd) {
  if (!IsNative(hwnd)) return false;
  GetBackend().ActivateNativeWindow(hwnd);
  return true;
}

bool LowerWindow(WindowHandle hwnd) { return IsNative(hwnd) && GetBackend().LowerNativeWindow(hwnd); }

bool DropTopmost(WindowHandle hwnd) {
  if (!IsNative(hwnd)) return false;
  GetBackend().DropNativeTopmost(hwnd);
  return true;
}

bool StackWindowBelow(WindowHandle hwnd, WindowHandle above) {
  return IsNative(hwnd) && IsNative(above) && hwnd != above && GetBackend().StackNativeWindowBelow(hwnd, above);
}

bool SetWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height) {
  return IsNative(hwnd) && GetBackend().SetNativeWindowShape(hwnd, bgra, width, height);
}
void StopTextInput() { GetBackend().StopTextInput(); }

bool FlashWindow(WindowHandle hwnd, int count) { return IsNative(hwnd) && GetBackend().FlashNativeWindow(hwnd, count); }

// Gives the default handling for a few messages and returns 0 for all others. For WM_SYSCOMMAND,
// the low four bits of wParam are masked off before matching.
int64_t DefWindowProc(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_SYSKEYDOWN:
      // Alt and a letter or digit asks for the menu with that access key, through the window procedure.
      if ((wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9'))
        return SendMessage(hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<int64_t>(wParam));
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_KEYMENU:
          if (IsNative(hwnd)) GetBackend().OpenMenuBarForKey(hwnd, static_cast<uint32_t>(lParam));
          return 0;
        // WM_CLOSE goes through the window procedure. If that procedure passes it here, the window
        // is destroyed.
        case SC_CLOSE: return SendMessage(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE: SetShowState(hwnd, ShowState::kMinimize); return 0;
        case SC_MAXIMIZE: SetShowState(hwnd, ShowState::kMaximize); return 0;
        case SC_RESTORE: SetShowState(hwnd, ShowState::kRestore); return 0;
        default: return 0;
      }
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION && IsNative(hwnd)) GetBackend().BeginNativeMoveDrag(hwnd);
      return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
  }
}

// The names are moved into the table under a new number, which starts at 1.
uint64_t AddDroppedFiles(std::vector<std::string> namesUtf8) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  uint64_t h = s.nextDrop++;
  s.drops[h] = std::move(namesUtf8);
  return h;
}

// Each list can be taken only once; a second call with the same number returns false.
bool TakeDroppedFiles(uint64_t drop, std::vector<std::string>& namesUtf8) {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  auto it = s.drops.find(drop);
  if (it == s.drops.end()) return false;
  namesUtf8 = std::move(it->second);
  s.drops.erase(it);
  return true;
}

namespace {
std::mutex g_compositionMutex;
std::string g_composition;
int g_compositionCursor = 0;
const StartValues kStart(PlatformStartValues(), g_composition, g_compositionCursor);
}  // namespace

// The text is stored before the post, so the handler of WM_IME_COMPOSITION reads the new text. The
// text is stored even if the post fails because the window is gone.
void SetCompositionText(WindowHandle hwnd, std::string utf8, int cursor) {
  {
    std::lock_guard<std::mutex> lk(g_compositionMutex);
    g_composition = std::move(utf8);
    g_compositionCursor = cursor;
  }
  PostMessage(hwnd, WM_IME_COMPOSITION);
}

std::string GetCompositionText(int* cursor) {
  std::lock_guard<std::mutex> lk(g_compositionMutex);
  if (cursor) *cursor = g_compositionCursor;
  return g_composition;
}

bool PostMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lk(s.mutex);
    // Handle 0 is accepted without a window; any other handle must still exist.
    if (hwnd != 0 && s.windows.count(hwnd) == 0) return false;
    // A window has at most one paint message waiting, as a window's invalid area is one.
    if (message == WM_PAINT)
      for (Msg& m : s.queue)
        if (m.hwnd == hwnd && m.message == WM_PAINT) {
          // The queued paint message absorbs the new one. It becomes kPaintWhole if either one
          // asked for the whole; otherwise its own wParam stays and the new request is dropped.
          if (wParam == kPaintWhole) m.wParam = kPaintWhole;
          return true;
        }
    s.queue.push_back(Msg{hwnd, message, wParam, lParam});
  }
  // Waiters in GetMessage wake from the condition variable. The backend's event wait is
  // interrupted only while WaitMessage has announced it is sleeping.
  s.cv.notify_all();
  if (s.uiWaiting.load()) GetBackend().WakeEventWait();
  return true;
}

// Queued with handle 0, skipping the window check and paint merging.
void PostQuitMessage(int exitCode) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lk(s.mutex);
    s.queue.push_back(Msg{0, WM_QUIT, static_cast<uint64_t>(exitCode), 0});
  }
  s.cv.notify_all();
}

// Pumping first lets native events that the backend turns into posts show up in this same call.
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
        // The quit message is removed too; returning false ends the usual GetMessage loop.
        return out.message != WM_QUIT;
      }
      // Posted messages wake us at once; native events are looked at every few milliseconds.
      s.cv.wait_for(lk, std::chrono::milliseconds(5));
    }
  }
}

// Reports whether a message is queued, without removing it. Under a test clock it sleeps the whole
// timeout and then looks once.
bool WaitMessage(uint32_t timeoutMs) {
  State& s = S();
  auto queued = [&s] {
    std::lock_guard<std::mutex> lk(s.mutex);
    return !s.queue.empty();
  };
  GetBackend().PumpEvents();
  if (queued()) return true;
  if (HasClockOverride()) {  // a test's clock: time passes by sleeping on it
    SleepMs(timeoutMs);
    GetBackend().PumpEvents();
    return queued();
  }
  const uint32_t start = TimeGetTime();
  for (;;) {
    // Unsigned subtraction keeps the elapsed time right across the wrap of the 32-bit millisecond
    // clock.
    const uint32_t passed = TimeGetTime() - start;
    if (passed >= timeoutMs) return false;
    // Waiting is announced before the last look, so a post that this look misses sees it and wakes the wait.
    s.uiWaiting = true;
    if (queued()) {
      s.uiWaiting = false;
      return true;
    }
    // The backend waits only for the time that is left, so repeated wake-ups without a queued
    // message still end at the original deadline.
    const bool woken = GetBackend().WaitEvents(static_cast<int>(timeoutMs - passed));
    s.uiWaiting = false;
    if (!woken) continue;  // the time ran out (the wait looked at the native events itself)
    GetBackend().PumpEvents();
    if (queued()) return true;
  }
}

// An unknown handle or one without a procedure, including 0, gives 0.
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

// The handle and drop counters are not reset, so numbers keep growing across tests.
void ResetWindowsForTests() {
  State& s = S();
  std::lock_guard<std::mutex> lk(s.mutex);
  s.queue.clear();
  s.windows.clear();
  s.drops.clear();
}

}  // namespace plat
