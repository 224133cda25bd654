// The test backend: it records every dialog it is asked to show and answers as the test says; windows exist only
// as records, each with a client surface that keeps what presentation put there, pixel by pixel. Input comes from
// the test: injected events become messages at the next event pump, as a real backend's would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/menu_presenter.h"
#include "platform/sound_device.h"
#include "platform/sync.h"

namespace plat {

class HeadlessBackend : public Backend {
 public:
  struct WindowState {
    std::string titleUtf8;
    std::string className;
    ScreenRect client;  // position and size of the client area
    uint32_t style = 0;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool topmost = false;
    int activations = 0;  // brought to the front with the focus
    int moveDrags = 0;    // caption drags begun
    int flashCount = 0;
    bool fullScreen = false;
    ScreenRect sizeLimits;
    bool lowered = false;            // put below every other window (cleared by a raise)
    WindowHandle stackedBelow = 0;   // put directly below this window (cleared by a raise or a lowering)
    std::vector<uint8_t> shapeMask;  // 1 per pixel of the shape (empty: no shape)
    int shapeWidth = 0;              // smallest (x, y) and largest (width, height) client sizes by hand
    ScreenRect windowedClient;       // the client before full screen
    std::vector<uint8_t> surface;  // B, G, R, A, client.width x client.height, black at first
    MenuPresenter menu;            // the bar, and the menus open over the client area
  };
  // One menu loop: a pop-up, or a drop-down of the bar, and how it ended.
  struct MenuLoopRecord {
    WindowHandle hwnd = 0;
    bool popup = false;
    bool chosen = false;
    int64_t id = 0;
  };
  // One transfer, without its pixels.
  struct BlitRecord {
    WindowHandle hwnd = 0;
    PresentBlit blit;  // `pixels` is not kept (it may be gone)
  };

  const char* Name() const override { return "headless"; }
  int ShowMessageBox(const MessageBoxRequest& request) override;
  int ShowErrorDialog(const ErrorDialogRequest& request) override;
  bool CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) override;
  void DestroyNativeWindow(WindowHandle hwnd) override;
  void SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) override;
  void ShowNativeWindow(WindowHandle hwnd, bool show) override;
  void PumpEvents() override;
  bool WaitEvents(int timeoutMs) override;
  void WakeEventWait() override;
  DesktopInfo GetDesktop() override { return desktop; }
  void GetKeyboardState(uint8_t keys[256]) override;
  bool GetCursorPos(WindowHandle hwnd, int& x, int& y) override;
  bool IsIconic(WindowHandle hwnd) override;
  void SetNativeShowState(WindowHandle hwnd, ShowState state) override;
  bool GetClientRect(WindowHandle hwnd, ScreenRect& rect) override;
  void MoveNativeWindow(WindowHandle hwnd, int x, int y) override;
  void SetNativeClientSize(WindowHandle hwnd, int width, int height) override;
  void SetNativeWindowStyle(WindowHandle hwnd, uint32_t style) override;
  void RaiseNativeWindow(WindowHandle hwnd, bool topmost) override;
  void ActivateNativeWindow(WindowHandle hwnd) override;
  // Counts the drag; it runs while key 1 (the left button) is down.
  bool BeginNativeMoveDrag(WindowHandle hwnd) override;
  // Kept in `popupsShown` too, and answered from `popupChoices`; nothing chosen without one. `whilePopupAtPointer`,
  // when set, runs while it is open (what else the player does meanwhile).
  int RunPopupMenuAtPointer(const MenuModel& menu, int64_t& chosenId) override;
  int popupsAtPointer = 0;
  std::function<void()> whilePopupAtPointer;
  void StopTextInput() override {
    textInputStopped = true;
    textInputOn = false;
  }
  // Keys down in `keys` now read as up until the test lets go of them (clears their bit 7).
  void HoldInputFromGame() override;
  bool FlashNativeWindow(WindowHandle hwnd, int count) override;
  ScreenRect GetWorkArea() override { return workArea; }
  std::vector<ScreenRect> GetDisplays() override;
  bool SetNativeFullScreen(WindowHandle hwnd, bool on) override;
  bool RunPopupMenu(WindowHandle hwnd, const MenuModel& menu, int64_t& chosenId) override;
  bool OpenMenuBarForKey(WindowHandle hwnd, uint32_t vk) override;
  void SetNativeSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH) override;
  void SetScreenSaverAllowed(bool allowed) override { screenSaverAllowed = allowed; }
  bool LowerNativeWindow(WindowHandle hwnd) override;
  void DropNativeTopmost(WindowHandle hwnd) override;
  bool SetNativeWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height) override;
  void PresentPixels(WindowHandle hwnd, const PresentBlit& blit) override;
  int OpenJoysticks() override;
  bool GetJoystickState(int index, JoystickState& state) override;
  std::unique_ptr<SoundDevice> OpenSoundDevice(int32_t& error) override;
  bool RunDialog(const DialogRequest& request, std::string& answerUtf8, std::string& why) override;
  bool SetClipboardUtf8(const std::string& textUtf8) override;
  bool GetClipboardUtf8(std::string& textUtf8) override;

  void ShowCursor(bool shown) override;
  void WarpCursor(WindowHandle hwnd, int x, int y) override;
  void SetCursorShape(CursorShape shape) override;
  bool SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) override;
  void StartTextInput(WindowHandle hwnd, const ScreenRect& caret) override;
  void SetTrayIcon(WindowHandle hwnd, const TrayIconRequest& request) override;
  void RemoveTrayIcon() override;

  // Typed text (UTF-8) and the input method's pre-edit, as the next PumpEvents delivers them.
  void InjectText(WindowHandle hwnd, const std::string& utf8);
  void InjectComposition(WindowHandle hwnd, const std::string& utf8, int cursor);
  void SetNativeMenuBar(WindowHandle hwnd, const MenuModel& bar) override;
  bool StackNativeWindowBelow(WindowHandle hwnd, WindowHandle above) override;
  bool GetNativeFrame(WindowHandle hwnd, int& left, int& top, int& right, int& bottom) override;

  // Sound: how the next device open goes. A hanging open returns (failing) once `soundOpenRelease` is set or the
  // abort flag rises. The open device's sum is pulled by the test: PullSound mixes `frames` stereo frames, moving
  // every play cursor by exactly what it mixed; false while no device is open.
  enum class SoundOpen { kOpens, kFails, kHangs };
  SoundOpen soundOpen = SoundOpen::kOpens;
  int32_t soundOpenError = kSoundErrNoDriver;
  Event soundOpenRelease{true, false};
  bool PullSound(int16_t* out, uint32_t frames);
  // A run of the engine without a display (not a test): the open device plays to nowhere at the device rate, so
  // sounds and movies end in time as they would on a silent sound card.
  bool soundPlaysInRealTime = false;
  // Devices closed as SDL closes one outside the program's end: waiting for the output's current period.
  std::atomic<int> soundClosesWaitingForOutput{0};
  // Set while that player rests until a buffer starts (it mixes nothing then).
  std::atomic<bool> soundPlayerResting{false};
  // The open device's mixer (null while none is open); valid until the device closes.
  SoundMixer* SoundDeviceMixer();
  void SetOpenSoundMixer(SoundMixer* mixer);

  // Input from the test, turned into messages by the next PumpEvents. Key and mouse messages get the Shift and Ctrl
  // state that `keys` holds at the call (kKeyShiftDown, kKeyCtrlDown; MK_SHIFT, MK_CONTROL).
  void InjectMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
  // A drop of files (UTF-8 names): WM_DROPFILES with the drop's handle.
  void InjectDrop(WindowHandle hwnd, std::vector<std::string> namesUtf8);
  // The user sizes the window: its client area takes the size (black again) and WM_SIZE follows.
  void InjectResize(WindowHandle hwnd, int width, int height);

  // What the window shows at (x, y) of its client area, as 0xAARRGGBB; false outside it or for no window.
  bool ReadPixel(WindowHandle hwnd, int x, int y, uint32_t& argb);
  // The client surface's size; false for no window.
  bool SurfaceSize(WindowHandle hwnd, int& width, int& height);

  // Input as the test sets it.
  DesktopInfo desktop;
  ScreenRect workArea{0, 0, 1920, 1040};
  // Displays (empty: one of the desktop's size at 0, 0); full screen refused when set.
  std::vector<ScreenRect> displays;
  bool refuseFullScreen = false;
  // The frame around every client area that has a caption (left, top, right, bottom); a bar strip adds to the top.
  int frame[4] = {0, 0, 0, 0};
  bool screenSaverAllowed = true;
  // Pop-up menus: each one shown is kept. While `popupChoices` holds ids the pop-up answers the first at once;
  // otherwise it opens at the cursor and runs a menu loop as a real backend does.
  std::vector<MenuModel> popupsShown;
  std::vector<int64_t> popupChoices;  // taken front first
  // Menu loops take the injected mouse and key messages of their window (client coordinates; the bar strip lies
  // at negative y above them, in full screen over the top rows) in order: a left button down on the bar opens its
  // drop-down. When the input runs
  // out the driver is called (with the menus drawn onto the client surface) to inject more; when it injects
  // nothing, or there is none, the loop ends with nothing chosen.
  std::function<void(HeadlessBackend&, MenuPresenter&)> menuDriver;
  std::vector<MenuLoopRecord> menuLoops;
  uint8_t keys[256] = {};
  int cursorX = 0, cursorY = 0;  // in the client coordinates of every window
  std::map<WindowHandle, bool> iconic;
  std::vector<JoystickState> joysticks;  // the devices present, with their state
  int joysticksOpened = 0;

  // The clipboard's UTF-8 text (empty: no text), and whether it refuses to be written. Guarded by `mutex`.
  std::string clipboard;
  bool clipboardRefusesWrites = false;

  // The cursor as the engine set it: shown state, standard shape or image (the image wins while `cursorIsImage`),
  // the last warp (client point of `warpWindow`; a warp also moves cursorX/Y) and how many warps came.
  struct CursorRecord {
    bool shown = true;
    CursorShape shape = CursorShape::kArrow;
    bool isImage = false;
    std::vector<uint8_t> image;
    int width = 0, height = 0, hotX = 0, hotY = 0;
    WindowHandle warpWindow = 0;
    int warpX = 0, warpY = 0, warps = 0;
    int showCalls = 0;
  } cursor;
  bool failCursorImage = false;  // the next image cursors cannot be made
  // Text input: on, and the caret rectangle it was given.
  bool textInputOn = false;
  ScreenRect textInputCaret;
  // The tray: whether the icon is there, and what it shows; every call in order ("set", "remove").
  bool trayShown = false;
  TrayIconRequest tray;
  std::vector<std::string> trayCalls;

  // What was shown, in order. Guarded by `mutex`.
  std::vector<MessageBoxRequest> messageBoxes;
  std::vector<ErrorDialogRequest> errorDialogs;
  std::atomic<bool> textInputStopped{false};
  std::atomic<uint64_t> pumps{0};  // PumpEvents calls: how often the UI thread looked for events
  // WaitEvents calls that slept, and the time they asked for together (ms): how long the UI thread meant to sleep.
  std::atomic<uint64_t> waits{0}, waitAskedMs{0};
  // Runs on the UI thread at each look for events, before the injected ones are taken: a test's own thread asks
  // the UI thread through it for what only that thread may touch. Set it before the engine's threads start.
  std::function<void()> onPump;
  std::vector<BlitRecord> blits;  // the latest transfers (at most kMaxBlitRecords)
  uint64_t uploadedPixels = 0;    // client pixels written by transfers (an erase writes the whole client area)
  static constexpr size_t kMaxBlitRecords = 4096;
  // Answers to give, in order; when empty a message box answers its first button (IDOK or IDYES) and the error
  // dialog answers "exit".
  std::deque<int> messageBoxAnswers;
  // How long a message box stays open before it answers, as a player reads it.
  std::atomic<int> messageBoxHoldMs{0};
  std::atomic<int> messageBoxesOpen{0};  // boxes being shown (held) now
  std::deque<int> errorDialogAnswers;
  // Desktop dialogs: each request is kept; answers are taken front first, an empty optional (or none left)
  // cancels.
  std::vector<DialogRequest> dialogRequests;
  std::deque<std::optional<std::string>> dialogAnswers;
  std::map<WindowHandle, WindowState> windows;
  std::mutex mutex;

 private:
  struct Pending {
    WindowHandle hwnd;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    std::string text;  // the pre-edit of WM_IME_COMPOSITION
  };
  std::deque<Pending> pending_;
  bool heldFromGame_[256] = {};
  // Runs the loop of the window's open menu; the mutex is not held.
  MenuPresenter::Outcome RunMenuLoop(WindowHandle hwnd, bool popup);
  // A left button down on the window's bar strip: opens the item's drop-down and runs its loop.
  bool TakeBarClick(const Pending& e);
  WakeFlag wake_;  // an injected event or a wake ends WaitEvents
  std::mutex soundMutex_;
  SoundMixer* soundMixer_ = nullptr;  // guarded by soundMutex_
};

// The installed backend when it is the headless one, else null.
HeadlessBackend* Headless();
// Installs a fresh headless backend and returns it (tests call this first).
HeadlessBackend& InstallHeadlessForTests();

}  // namespace plat
