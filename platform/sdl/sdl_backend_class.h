// The SDL2 backend: native windows, presentation, keyboard, cursor, joysticks and message boxes on a real display
// (its events become window messages in sdl_events.cpp). Every SDL video and event call runs on the UI thread: calls
// from other threads are carried over to it and run at its next event pump, while the caller waits (giving up on
// the abort flag).
//
// The class is private to platform/sdl; its members are defined in the files named beside their declarations.
#pragma once

#include <SDL.h>
#include <sys/eventfd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/menu_presenter.h"
#include "platform/message_box.h"
#include "platform/sdl/sdl_events.h"
#include "platform/sdl/status_notifier.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace plat {

struct SdlWindow {
  SDL_Window* window = nullptr;
  unsigned long xid = 0;  // the X11 window (0: another window system), the owner of boxes shown over it
  bool shown = false;
  // Cached for other threads, refreshed on the UI thread.
  ScreenRect client;
  bool minimized = false;
  bool fullScreen = false;
  // Drawn menus: in a window the bar is a strip above the client area; in full screen it covers the picture's top
  // rows while the pointer is there (`stripShown`).
  MenuPresenter menu;
  bool stripShown = false;
  ScreenRect limits;                    // the client's size limits (0: none), applied with the strip added
  SDL_Surface* stripSurface = nullptr;  // the surface the strip was last drawn on
  bool stripLost = false;               // shown, exposed or sized since: the strip is drawn again
  bool fixAfterRestore = false;         // lost its sizing frame while maximised: made fixed once restored
  bool holdWhenFixed = false;           // without its sizing frame it is held rather than fixed (HoldsSize)
  // A window without a sizing frame that may still be maximised stays resizable for SDL and the window manager and
  // is held at its size (the whole SDL window) by its size hints instead.
  bool holdsSize = false;
  int heldWidth = 0, heldHeight = 0;
  bool stepsSet = false;  // the size hints carry the steps that hold the size
};

// Without a sizing frame, a window with a maximise box keeps its size against dragging but can be maximised; one
// without the box is fixed.
inline bool HoldsSize(uint32_t style) { return !(style & WS_THICKFRAME) && (style & WS_MAXIMIZEBOX); }

// Rows of the SDL window above the client area.
inline int StripTop(const SdlWindow& w) { return w.fullScreen ? 0 : w.menu.BarHeight(); }

// Whether drawn menus can go straight into the surface (B, G, R, A bytes, 4 per pixel).
inline bool MenuDrawable(const SDL_Surface* s) {
  return s && s->w > 0 && s->h > 0 &&
         (s->format->format == SDL_PIXELFORMAT_ARGB8888 || s->format->format == SDL_PIXELFORMAT_RGB888);
}

// A call carried over to the UI thread.
struct UiTask {
  std::function<void()> fn;
  enum State { kQueued, kRunning, kDone, kAbandoned } state = kQueued;
};

class SdlBackend final : public Backend, private SdlEventHost {
 public:
  // Lifetime, window records, the UI-thread calls, the event pump, the desktop and devices (sdl_backend.cpp).
  ~SdlBackend() override;
  const char* Name() const override;
  bool CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) override;
  void DestroyNativeWindow(WindowHandle hwnd) override;
  void SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) override;
  void ShowNativeWindow(WindowHandle hwnd, bool show) override;
  void PumpEvents() override;
  bool WaitEvents(int timeoutMs) override;
  void WakeEventWait() override;
  DesktopInfo GetDesktop() override;
  void SetScreenSaverAllowed(bool allowed) override;
  std::unique_ptr<SoundDevice> OpenSoundDevice(int32_t& error) override;
  std::unique_ptr<GpuDevice> OpenGpuDevice() override;
  bool SetClipboardUtf8(const std::string& textUtf8) override;
  bool GetClipboardUtf8(std::string& textUtf8) override;

  // Window placement: show state, size, size holding, full screen, stacking, shape (sdl_backend_placement.cpp).
  bool IsIconic(WindowHandle hwnd) override;
  void SetNativeShowState(WindowHandle hwnd, ShowState state) override;
  bool GetClientRect(WindowHandle hwnd, ScreenRect& rect) override;
  void MoveNativeWindow(WindowHandle hwnd, int x, int y) override;
  void SetNativeClientSize(WindowHandle hwnd, int width, int height) override;
  void SetNativeWindowStyle(WindowHandle hwnd, uint32_t style) override;
  void RaiseNativeWindow(WindowHandle hwnd, bool topmost) override;
  void ActivateNativeWindow(WindowHandle hwnd) override;
  bool FlashNativeWindow(WindowHandle hwnd, int count) override;
  ScreenRect GetWorkArea() override;
  std::vector<ScreenRect> GetDisplays() override;
  bool SetNativeFullScreen(WindowHandle hwnd, bool on) override;
  void SetNativeSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH) override;
  bool LowerNativeWindow(WindowHandle hwnd) override;
  void DropNativeTopmost(WindowHandle hwnd) override;
  bool GetNativeFrame(WindowHandle hwnd, int& left, int& top, int& right, int& bottom) override;
  bool StackNativeWindowBelow(WindowHandle hwnd, WindowHandle above) override;
  bool SetNativeWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height) override;

  // The caption drag (sdl_backend_drag.cpp).
  bool BeginNativeMoveDrag(WindowHandle hwnd) override;

  // Input sampling: keyboard, pointer, cursor, text input, joysticks (sdl_backend_input.cpp).
  void GetKeyboardState(uint8_t keys[256]) override;
  bool GetCursorPos(WindowHandle hwnd, int& x, int& y) override;
  void StopTextInput() override;
  void HoldInputFromGame() override;
  int OpenJoysticks() override;
  void ShowCursor(bool shown) override;
  void WarpCursor(WindowHandle hwnd, int x, int y) override;
  void SetCursorShape(CursorShape shape) override;
  bool SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) override;
  void StartTextInput(WindowHandle, const ScreenRect& caret) override;
  bool GetJoystickState(int index, JoystickState& state) override;

  // Presentation (sdl_backend_present.cpp).
  void PresentPixels(WindowHandle hwnd, const PresentBlit& blit) override;

  // Menus drawn in the game's windows: the bar strip and the menu loop (sdl_backend_window_menus.cpp).
  void SetNativeMenuBar(WindowHandle hwnd, const MenuModel& bar) override;
  bool OpenMenuBarForKey(WindowHandle hwnd, uint32_t vk) override;
  bool RunPopupMenu(WindowHandle hwnd, const MenuModel& menu, int64_t& chosenId) override;

  // The tray icon and the pop-up menu window at the pointer (sdl_backend_tray_menu.cpp).
  int RunPopupMenuAtPointer(const MenuModel& menu, int64_t& chosenId) override;
  void DropTrayMenuRequest() override;
  void SetTrayIcon(WindowHandle hwnd, const TrayIconRequest& request) override;
  void RemoveTrayIcon() override;

  // Message boxes (sdl_backend_message_boxes.cpp).
  int ShowMessageBox(const MessageBoxRequest& request) override;
  int ShowErrorDialog(const ErrorDialogRequest& request) override;
  unsigned long BoxOwner();
  void PumpUnderBox();
  static bool IsInputEvent(uint32_t type);
  static void ShowLastFrame(uint32_t windowId);
  int ShowDrawnBox(const MessageBoxContent& box);

 private:
  // Runs `fn` on the UI thread: at once when called there, else at the UI thread's next pump while this thread
  // waits. The wait gives up on the abort flag as long as the call has not started.
  template <typename F>
  void OnUi(F&& fn) {
    if (OnUiThread()) {
      fn();
      return;
    }
    auto task = std::make_shared<UiTask>();
    task->fn = std::function<void()>(std::ref(fn));
    {
      std::lock_guard<std::mutex> lk(taskMutex_);
      tasks_.push_back(task);
    }
    WakeEventWait();  // the UI thread may be waiting for events
    std::unique_lock<std::mutex> lk(taskMutex_);
    for (;;) {
      if (task->state == UiTask::kDone) return;
      if (task->state == UiTask::kQueued && AbortRequested()) {
        task->state = UiTask::kAbandoned;
        return;
      }
      taskCv_.wait_for(lk, std::chrono::milliseconds(2));
    }
  }

  // Lifetime, window records, the UI-thread calls, the event pump, the desktop and devices (sdl_backend.cpp).
  void RunUiTasks();
  SdlWindow* Find(WindowHandle hwnd);
  void NoteWindowEvent(const SDL_WindowEvent& e);
  SDL_Window* WindowOf(WindowHandle hwnd) override;
  WindowHandle HandleOf(uint32_t sdlWindowId) override;
  static void DestroyResources(SdlWindow& w);
  static void RefreshLocked(SdlWindow& w);
  void RefreshWindows();
  WindowHandle FirstWindow() override;
  bool FindDisplayConnection();
  bool WaitOnConnection(int timeoutMs);
  // Asks the server about each of our X11 windows (UI thread): one that another program destroyed ends the game.
  void AskAboutWindows();

  // Window placement: show state, size, size holding, full screen, stacking, shape (sdl_backend_placement.cpp).
  void ApplyLimits(SdlWindow& sw);
  void SetSteps(SdlWindow& sw, bool on);
  void HoldAt(SdlWindow& sw, int width, int height);
  void ApplySizing(SdlWindow& sw, bool resizable);
  void FixSizeAfterRestore(const SDL_WindowEvent& e);

  // The caption drag (sdl_backend_drag.cpp).
  void FollowDrag();
  void LetGoOfLeft(WindowHandle h, int x, int y);

  // Input sampling: keyboard, pointer, cursor, text input, joysticks (sdl_backend_input.cpp).
  void OpenJoystick(int deviceIndex) override;
  void CloseJoystick(SDL_JoystickID id) override;
  void SnapshotJoysticks();
  bool UseCursor(SDL_Cursor* c);
  bool PointerOnScreen(int& x, int& y);

  // Presentation (sdl_backend_present.cpp).
  void Present(WindowHandle hwnd, const PresentBlit& b);
  static bool CopyOneToOne(SDL_Surface* surface, const PresentBlit& b, const SDL_Rect& shown, int top);
  static void BlitScaled(SDL_Surface* surface, const PresentBlit& b, SDL_Rect dst);

  // Menus drawn in the game's windows: the bar strip and the menu loop (sdl_backend_window_menus.cpp).
  int ClientTop(WindowHandle hwnd) override;
  void NoteStripLost(const SDL_WindowEvent& e);
  void DrawLostStrips();
  void DrawStrip(SdlWindow& sw);
  bool TakeMenuEvent(WindowHandle hwnd, const SDL_Event& e) override;
  void OpenFromBar(WindowHandle hwnd, SdlWindow& sw, int x, int y);
  void OpenBarMenu(WindowHandle hwnd, SdlWindow& sw, int item, bool fromKey);
  MenuPresenter::Outcome RunMenuLoop(WindowHandle hwnd, SdlWindow& sw);

  // The tray icon and the pop-up menu window at the pointer (sdl_backend_tray_menu.cpp).
  static ScreenRect Bounds(const std::vector<ScreenRect>& rects);
  int RunMenuAtPointer(const MenuModel& model, int64_t& chosenId);
  StatusNotifier* Tray();

  int wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // WakeEventWait's signal to WaitOnConnection
  int xFd_ = -1;                                         // the display connection, once a window has one
  void* xDisplay_ = nullptr;
  bool xLooked_ = false;  // a window was asked (a non-X11 driver answers -1 for good)
  static constexpr uint64_t kQuietLookMs = 100;
  bool serverQuiet_ = false;     // the last wait ran out with nothing from the server, nor queued since
  uint64_t lastServerLook_ = 0;  // SDL_GetTicks64 of the last SDL_PumpEvents

  WindowHandle dragWindow_ = 0;  // a caption drag runs for it (UI thread)
  bool dragByHand_ = false;      // moved here, not by a window manager
  int dragOffX_ = 0, dragOffY_ = 0;
  std::atomic<bool> buttonsFromServer_{false};  // SDL's button state is stale after a move by the window manager
  unsigned dragButtons_ = 0;                    // the buttons down at the drag's last look (X11PointerButtons)
  SDL_Cursor* cursor_ = nullptr;                // ours in use (UI thread)
  std::mutex trayMutex_;                        // tray_ (made by a script's thread, read by the UI thread)
  std::unique_ptr<StatusNotifier> tray_;        // made with the first icon
  const uint32_t wakeEvent_ = RegisterWakeEvent();
  uint64_t lastPump_ = 0;           // SDL_GetTicks64 of the last look at the server (UI thread)
  std::atomic<bool> woken_{false};  // an event or a wake came since: look again
  static uint32_t RegisterWakeEvent() {
    const uint32_t type = SDL_RegisterEvents(1);
    return type == static_cast<uint32_t>(-1) ? 0 : type;
  }

  std::mutex mutex_;  // windows_, byId_, the cached states
  std::map<WindowHandle, SdlWindow> windows_;
  std::map<uint32_t, WindowHandle> byId_;
  std::array<uint8_t, 256> keyState_{};
  std::array<bool, 256> heldFromGame_{};  // held when a loop of ours ended; up for the game until released
  int mouseX_ = 0, mouseY_ = 0;
  bool joystickInit_ = false;
  std::array<SDL_Joystick*, kMaxJoysticks> joysticks_{};  // UI thread only
  std::array<JoystickState, kMaxJoysticks> joystickStates_{};
  std::array<bool, kMaxJoysticks> joystickAnswers_{};
  std::mutex taskMutex_;
  std::condition_variable taskCv_;
  std::deque<std::shared_ptr<UiTask>> tasks_;
  SdlEventTranslator events_{*this};
};

}  // namespace plat
