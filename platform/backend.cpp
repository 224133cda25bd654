/*
 * Keeps one process-wide Backend. It is made headless on first use unless one was installed, and
 * it is published through an atomic pointer so the usual GetBackend path takes no lock. The thread
 * that creates or installs it is recorded as the UI thread. Backend's default methods answer as
 * unsupported (false, -1, no driver, nothing done), so a backend overrides only what it has. The
 * message-box and error-dialog entries serialise on their own mutex, echo to stderr, and skip the
 * dialog once an end signal has arrived.
 */
#include "platform/backend.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/end_signals.h"
#include "platform/message_box.h"
#include "platform/sound_device.h"

namespace plat {
namespace {
// Owns the backend; g_backendPtr mirrors its pointer for the lock-free reads.
std::unique_ptr<Backend> g_backend;
// The installed backend, read without the lock: every frame asks for it several times.
std::atomic<Backend*> g_backendPtr{nullptr};
std::mutex g_backendMutex;
std::mutex g_dialogMutex;
std::atomic<bool> g_echo{true};
// Atomic so that OnUiThread may read it without taking the lock.
std::atomic<std::thread::id> g_uiThread;  // written under g_backendMutex

void Echo(const std::string& caption, const std::string& text) {
  if (!g_echo.load()) return;
  if (caption.empty())
    std::fprintf(stderr, "qvrun: %s\n", text.c_str());
  else
    std::fprintf(stderr, "qvrun: [%s] %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}
}  // namespace

Backend& GetBackend() {
  // The acquire load pairs with the release stores, so a thread that sees the pointer also sees
  // the fully made backend. Otherwise the check is repeated under the lock, since another thread
  // may have made the backend in the meantime.
  if (Backend* b = g_backendPtr.load(std::memory_order_acquire)) return *b;
  std::lock_guard<std::mutex> lk(g_backendMutex);
  if (!g_backend) {
    g_backend = MakeHeadlessBackend();
    g_uiThread = std::this_thread::get_id();
    g_backendPtr.store(g_backend.get(), std::memory_order_release);
  }
  return *g_backend;
}

void InstallBackend(std::unique_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lk(g_backendMutex);
  // The new pointer is published first; the move assignment that follows destroys the previous
  // backend.
  g_backendPtr.store(backend.get(), std::memory_order_release);
  g_backend = std::move(backend);
  g_uiThread = std::this_thread::get_id();
}

void ResetBackendForTests() {
  std::unique_ptr<Backend> old;
  {
    std::lock_guard<std::mutex> lk(g_backendMutex);
    // The pointer is cleared first so the lock-free path stops returning it. The old backend is
    // destroyed only after the lock is released, so its teardown runs without g_backendMutex held.
    g_backendPtr.store(nullptr, std::memory_order_release);
    old = std::move(g_backend);
    g_uiThread = std::thread::id();
  }
  old.reset();
  g_echo.store(true);
}

bool OnUiThread() {
  const std::thread::id ui = g_uiThread.load();
  // Until a backend has recorded a UI thread (an empty id), every thread counts as the UI thread.
  return ui == std::thread::id() || ui == std::this_thread::get_id();
}

// By default there is one display, the desktop's size, at the origin.
std::vector<ScreenRect> Backend::GetDisplays() {
  const DesktopInfo d = GetDesktop();
  return {ScreenRect{0, 0, d.width, d.height}};
}

bool Backend::SetNativeFullScreen(WindowHandle, bool) { return false; }

bool Backend::RunPopupMenu(WindowHandle, const MenuModel&, int64_t&) { return false; }
int Backend::RunPopupMenuAtPointer(const MenuModel&, int64_t&) { return -1; }
bool Backend::BeginNativeMoveDrag(WindowHandle) { return false; }
bool Backend::OpenMenuBarForKey(WindowHandle, uint32_t) { return false; }

void Backend::SetNativeSizeLimits(WindowHandle, int, int, int, int) {}

void Backend::SetScreenSaverAllowed(bool) {}

bool Backend::RunDialog(const DialogRequest& request, std::string& answerUtf8, std::string& why) {
  // On the UI thread nobody else pumps while the dialog is open.
  const bool pump = OnUiThread();
  // The callback runs while the dialog waits. Only the UI thread pumps, because PumpEvents is
  // UI-thread only.
  return RunDesktopDialog(request, answerUtf8, &why, [this, pump] {
    if (pump) PumpEvents();
  });
}

bool Backend::LowerNativeWindow(WindowHandle) { return false; }
void Backend::DropNativeTopmost(WindowHandle) {}

bool Backend::SetNativeWindowShape(WindowHandle, const uint8_t*, int, int) { return false; }

void Backend::SetNativeMenuBar(WindowHandle, const MenuModel&) {}

bool Backend::StackNativeWindowBelow(WindowHandle, WindowHandle) { return false; }

bool Backend::GetNativeFrame(WindowHandle, int& left, int& top, int& right, int& bottom) {
  left = top = right = bottom = 0;
  return false;
}

std::unique_ptr<SoundDevice> Backend::OpenSoundDevice(int32_t& error) {
  error = kSoundErrNoDriver;
  return nullptr;
}

bool Backend::SetClipboardUtf8(const std::string&) { return false; }

bool Backend::GetClipboardUtf8(std::string&) { return false; }

void SetDialogEcho(bool on) { g_echo.store(on); }

// Once a signal has asked the run to end, nothing waits for the player: a box is only echoed, and answers as its
// close box would.
int ShowMessageBoxUtf8(const std::string& caption, const std::string& text, uint32_t flags) {
  // The backend is obtained before g_dialogMutex is taken, so a first-use backend is never made
  // while the dialog lock is held.
  Backend& b = GetBackend();
  std::lock_guard<std::mutex> lk(g_dialogMutex);
  Echo(caption, text);
  MessageBoxRequest r;
  r.caption = caption;
  r.text = text;
  r.flags = flags;
  if (EndSignalReceived()) return MessageBoxContentFor(r).escapeId;
  return b.ShowMessageBox(r);
}

int ShowErrorDialogUtf8(const ErrorDialogRequest& request) {
  Backend& b = GetBackend();
  std::lock_guard<std::mutex> lk(g_dialogMutex);
  Echo(request.caption, request.text);
  // After an end signal the answer is Exit, without showing anything.
  if (EndSignalReceived()) return kErrorDialogExit;
  return b.ShowErrorDialog(request);
}

}  // namespace plat
