#include "app/main_loop.h"

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/hooks.h"
#include "app/startup.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "render/compositor.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "script/scheduler.h"

const std::array<uint8_t, 117> kTrackedKeys = [] {
  std::array<uint8_t, 117> k{};
  size_t n = 0;
  auto add = [&](int from, int to) {
    for (int c = from; c <= to; ++c) k[n++] = static_cast<uint8_t>(c);
  };
  add(8, 9);
  add(13, 13);
  add(16, 19);
  add(27, 27);
  add(32, 40);
  add(44, 57);
  add(65, 90);
  add(96, 135);
  add(144, 145);
  add(160, 165);
  add(186, 192);
  add(219, 222);
  add(226, 226);
  return k;
}();

std::array<KeyEdgeFn, 4> g_KeyEdgeCallbacks{};

namespace {

constexpr int kMouseKeys[] = {1, 2, 3, 4, 5, 6, 7};

void EdgeReleasedUp(int key) { --g_KeyHoldCount[key]; }
void EdgeReleasedDown(int key) {
  g_KeyHoldCount[key] = 1;
  g_KeyEdgeState[key] = 2;
  ++g_KeyPressCount[key];
}
void EdgeHeldUp(int key) {
  g_KeyHoldCount[key] = -1;
  g_KeyEdgeState[key] = 0;
}
void EdgeHeldDown(int key) { ++g_KeyHoldCount[key]; }

bool Down(int key) { return (g_KeyState[key] & 0x80) != 0; }
void SetDown(int key, bool down) { g_KeyState[key] = down ? 0x80 : 0; }

void PerFrameInput() {
  // 1: mouse keys. A press that starts outside the window does not count; a button held while the cursor leaves
  // stays down.
  if (g_MouseInputOn) {
    WindowRecord* w = g_InputWindow >= 0 ? g_Windows[g_InputWindow] : nullptr;
    bool inside = w && !w->mOutsideFar;
    int16_t wheel = g_WheelDelta.load();
    if (inside) {
      SetDown(5, wheel > 0);
      SetDown(6, wheel < 0);
      SetDown(7, g_MouseMoved.load() != 0);
    } else {
      for (int key : {1, 2, 4, 5, 6, 7}) SetDown(key, Down(key) && g_KeyHoldCount[key] > 0);
    }
    for (int key : kMouseKeys) RunKeyEdge(key, Down(key));
  }
  // 2.
  g_MouseMoved = 0;
  g_WheelDelta = 0;
  // 3: keyboard, then the any-key pseudo-key.
  if (g_KeyboardInputOn) {
    bool any = false;
    for (uint8_t key : kTrackedKeys) {
      bool d = Down(key);
      any = any || d;
      RunKeyEdge(key, d);
    }
    RunKeyEdge(0, any);
  }
  // 4: joysticks: left and right from the x axis, up and down from the y axis, then the buttons.
  if (g_JoystickInputOn && g_JoystickOn) {
    for (int j = 0; j < g_JoystickCount && j < kMaxJoystickSlots; ++j) {
      plat::JoystickState js;
      g_JoystickAnswered[j] = plat::GetBackend().GetJoystickState(j, js) ? 1 : 0;
      if (!g_JoystickAnswered[j]) js = plat::JoystickState{};
      const int base = kJoystickKeyBase + kKeysPerJoystick * j;
      SetDown(base + 0, js.x < 32767);
      SetDown(base + 1, js.x >= 32768);
      SetDown(base + 2, js.y < 32767);
      SetDown(base + 3, js.y >= 32768);
      for (int b = 0; b < 32; ++b) SetDown(base + 4 + b, ((js.buttons >> b) & 1) != 0);
      for (int k = 0; k < kKeysPerJoystick; ++k) RunKeyEdge(base + k, Down(base + k));
    }
  }
  // 5: cursor auto-hide on window 0.
  WindowRecord* w0 = g_Windows[0];
  if (w0 && g_CursorAutoHide) {
    uint32_t now = plat::TimeGetTime();
    if (!w0->mHideTimerOn) {
      w0->mHideTimerOn = 1;
      w0->mHideTimerStart = now;
    }
    bool wake = w0->mOutsideFar || (Down(7) && w0->mWakeOnMove) ||
                ((Down(1) || Down(2) || Down(4)) && w0->mWakeOnButton) ||
                ((Down(5) || Down(6)) && w0->mWakeOnWheel);
    if (wake) {
      w0->mHideTimerOn = 0;
      HookRequestCursorShow();
    } else if (now - w0->mHideTimerStart >= g_CursorHideDelay && g_CursorShown == 1) {
      g_CursorRequest = 2;
      g_CursorShown = 0;
    }
  }
  HookApplyCursorRequest();
  // 6: a minimised window is not active.
  for (WindowRecord* w : g_Windows)
    if (w && w->mWindow && plat::GetBackend().IsIconic(w->mWindow)) w->mActive = 0;
  // 7.
  UpdateInactivePause();
  // 8: a caption drag asked for by a script.
  if (g_WindowDragRequest) {
    int idx = g_WindowDragRequest - 1;
    if (idx >= 0 && idx < kWindowCount && g_Windows[idx] && g_Windows[idx]->mWindow)
      plat::PostMessage(g_Windows[idx]->mWindow, plat::WM_NCLBUTTONDOWN, 2 /* HTCAPTION */, g_WindowDragPoint);
    g_WindowDragRequest = 0;
  }
}

bool DrawingAllowed() { return !g_SkipRender && !(HookMoviePlaying() && !g_DrawDuringMovie); }

}  // namespace

int InitJoysticks() {
  int n = plat::GetBackend().OpenJoysticks();
  g_JoystickCount = n < 0 ? 0 : (n > kMaxJoystickSlots ? kMaxJoystickSlots : n);
  return g_JoystickCount > 0 ? 1 : 0;
}

void InitKeyEdgeCallbacks() {
  g_KeyEdgeCallbacks = {EdgeReleasedUp, EdgeReleasedDown, EdgeHeldUp, EdgeHeldDown};
}

void RunKeyEdge(int key, bool down) {
  int index = (g_KeyEdgeState[key] == 2 ? 2 : 0) + (down ? 1 : 0);
  if (!g_KeyEdgeCallbacks[0]) InitKeyEdgeCallbacks();
  g_KeyEdgeCallbacks[index](key);
}

void UpdateInactivePause() {
  if (g_RunWhenInactive) {
    g_InactivePause = 0;
    return;
  }
  WindowRecord* w0 = g_Windows[0];
  bool active = w0 && w0->mActive;
  if (!active && !g_InactivePause) {
    ScopedLock lock(g_MainLock);
    g_InactivePause = 1;
    g_InactivePauseStart = plat::TimeGetTime();
  } else if (active && g_InactivePause) {
    ScopedLock lock(g_MainLock);
    g_InactivePause = 0;
    HookAddPausedTimeToClocks(plat::TimeGetTime() - g_InactivePauseStart);
  }
}

void SampleInput() {
  g_InputWindow = -1;
  for (int i = 0; i < kWindowCount; ++i) {
    if (g_Windows[i] && g_Windows[i]->mActive) {
      g_InputWindow = i;
      break;
    }
  }
  if (g_InputWindow < 0) {
    g_KeyState.fill(0);
    return;
  }
  uint8_t keys[256];
  plat::GetBackend().GetKeyboardState(keys);
  for (int i = 0; i < 256; ++i) g_KeyState[i] = keys[i];
  if (g_ClickCountdown > 0) {
    --g_ClickCountdown;
    if (g_ClickCountdown == 0) g_KeyState[1] = 0x80;
  }
  for (int i = 0; i < kWindowCount; ++i) {
    WindowRecord* w = g_Windows[i];
    if (!w) continue;
    int x = 0, y = 0;
    if (!w->mWindow || !plat::GetBackend().GetCursorPos(w->mWindow, x, y)) {
      w->mCursorX = w->mCursorY = 0;
      w->mOutside = w->mOutsideFar = 1;
      continue;
    }
    int64_t lx = x, ly = y;
    int64_t offX = 0, offY = 0;
    if (i == 0) {
      lx -= g_ViewOffsetX;
      ly -= g_ViewOffsetY;
      offX = g_ViewOffsetX;
      offY = g_ViewOffsetY;
      if (g_ViewWidth != 0) {
        lx = lx * w->mWidth / g_ViewWidth;
        offX = offX * w->mWidth / g_ViewWidth;
      }
      if (g_ViewHeight != 0) {
        ly = ly * w->mHeight / g_ViewHeight;
        offY = offY * w->mHeight / g_ViewHeight;
      }
    }
    w->mCursorX = static_cast<int32_t>(lx);
    w->mCursorY = static_cast<int32_t>(ly);
    w->mOutside = (lx < 0 || ly < 0 || lx > w->mWidth - 1 || ly > w->mHeight - 1) ? 1 : 0;
    w->mOutsideFar =
        (lx < -offX || ly < -offY || lx > w->mWidth - 1 + offX || ly > w->mHeight - 1 + offY) ? 1 : 0;
  }
}

void ResetFrameClock() {
  g_FrameClock = plat::TimeGetTime();
  g_FrameLastTime = g_FrameClock;
  g_FrameFraction = 0;
  g_SecondStart = g_FrameClock;
}

int PaceFrame() {
  // The rate is clamped so that the period is always defined.
  int32_t rate = g_FrameRate < 1 ? 1 : (g_FrameRate > 1000 ? 1000 : g_FrameRate);
  uint32_t period = 65536000u / static_cast<uint32_t>(rate);
  g_FrameClock = plat::TimeGetTime();
  uint32_t acc = (g_FrameFraction & 0xFFFF) + period;
  g_FrameFraction = acc;
  uint32_t length = acc >> 16;
  uint32_t elapsed = g_FrameClock - g_FrameLastTime;
  g_ThreadIdle[0] = 1;
  int verdict = 0;
  if (elapsed < length) {
    plat::SleepMs(length - elapsed);
    g_FrameLastTime += length;
    g_FrameClock = plat::TimeGetTime();
  } else {
    uint32_t late = elapsed - length;
    if (late >= 250) late = 0;
    verdict = (late >= 3 * length && g_FrameSkipOn) ? 1 : 0;
    g_FrameClock -= late;
    g_FrameLastTime = g_FrameClock;
  }
  if (g_ThreadedFrameMode) {
    while (g_InWindowProc.load()) plat::SleepMs(0);
  }
  g_ThreadIdle[0] = 0;
  if (g_FrameClock / 1000 != g_SecondStart / 1000) {
    g_TicksLastSecond = g_TicksThisSecond;
    g_DrawsLastSecond = g_DrawsThisSecond;
    g_DrawsThisSecond = 0;
    g_SecondStart = g_FrameClock;
    g_TicksThisSecond = 1;
  } else {
    ++g_TicksThisSecond;
  }
  return verdict;
}

void RequestQuit() {
  SetAbortAll();
  WindowRecord* w0 = g_Windows[0];
  if (w0) {
    w0->mCloseMode = 2;
    if (w0->mWindow) plat::PostMessage(w0->mWindow, plat::WM_CLOSE, 0, 0);
  }
}

int RequestWindowPaint(WindowRecord& record) {
  if (!record.mWindow) return AbortRequested() ? 1 : 0;
  if (!WindowShowsScene(record)) {
    record.mPresented = 0;
    PaintWindowBlack(record);
  } else if (WindowSceneChanged(record)) {
    record.mPresented = 1;
    plat::PostMessage(record.mWindow, plat::WM_PAINT, 0, 0);
  }
  return AbortRequested() ? 1 : 0;
}

int RunFrameTick() {
  ++g_FrameCounter;
  if (g_FramePaused.load()) return 0;
  if (AbortRequested()) return 1;
  PerFrameInput();
  do {
    g_RerunFlags = {0, 0};
    ++g_StepCounter;
    if (StepAllScriptTasks() != 0) SetAbortAll();
    if (AbortRequested()) return 1;
  } while (g_RerunFlags[0] != 0 || g_RerunFlags[1] != 0);
  ApplyPendingSceneChanges();
  bool draw = DrawingAllowed();
  if (draw) {
    for (int i = 0; i < kWindowCount; ++i)
      if (RenderWindowFrame(i) != 0) return 1;
  }
  if (!g_FirstFrameDone) {
    g_FirstFrameDone = 1;
    if (g_Windows[0] && g_Windows[0]->mShowAtStart && g_Windows[0]->mWindow)
      plat::ShowWindow(g_Windows[0]->mWindow, true);
  }
  int verdict = PaceFrame();
  if (draw) {
    for (WindowRecord* w : g_Windows)
      if (w && RequestWindowPaint(*w) != 0) return 1;
    ++g_DrawsThisSecond;
    ResetSceneDirtyRegions();
  }
  if (g_PopupMenuRequest) {
    HookShowPopupMenu();
    g_PopupMenuRequest = 0;
  }
  g_SkipRender = static_cast<uint8_t>(verdict);
  return AbortRequested() ? 1 : 0;
}

void DrainMessages() {
  plat::Msg msg;
  while (plat::PeekMessage(msg, false)) {
    if (g_ThreadedFrameMode) {
      // Flags 0, 2 and 3 are 1 while their thread waits; flag 1 counts the pixel bands at work.
      bool allIdle = g_ThreadIdle[0].load() == 1 && g_ThreadIdle[1].load() == 0 && g_ThreadIdle[2].load() == 1 &&
                     g_ThreadIdle[3].load() == 1;
      if (!allIdle) break;
    }
    if (!plat::GetMessage(msg)) {
      g_Running = 0;
      g_QuitExitCode = static_cast<int64_t>(msg.wParam);
      break;
    }
    g_InWindowProc = 1;
    plat::DispatchMessage(msg);
    g_InWindowProc = 0;
  }
}

int64_t RunMainLoop() {
  bool quitRequested = false;
  DrainMessages();
  while (g_Running) {
    if (AbortRequested()) {
      // A worker failed outside a frame tick: ask once for the window to close, so it never stays frozen.
      if (!quitRequested) {
        quitRequested = true;
        RequestQuit();
      }
      plat::SleepMs(1);
    } else {
      SampleInput();
      if (g_ThreadedFrameMode) {
        plat::SleepMs(1);
      } else if (RunFrameTick() == 1) {
        quitRequested = true;
        RequestQuit();
      }
    }
    DrainMessages();
  }
  return g_QuitExitCode;
}

void FrameThreadMain() {
  SetThreadFloatMode();
  {
    ScopedLock lock(g_MainLock);
    g_FrameThreadState = 0;
  }
  while (RunFrameTick() == 0) {
  }
  RequestQuit();
  {
    ScopedLock lock(g_MainLock);
    g_FrameThreadState = 9;
  }
}

int WaitWhileInactivePaused() {
  while (g_InactivePause.load()) {
    UpdateInactivePause();
    DrainMessages();
    if (!g_Running || AbortRequested()) return 1;
    plat::SleepMs(10);
  }
  return 0;
}

void ResetMainLoopForTests() {
  g_FrameCounter = g_StepCounter = 0;
  g_RerunFlags = {0, 0};
  g_FramePaused = 0;
  g_SkipRender = 0;
  g_FirstFrameDone = 0;
  g_FrameRate = 60;
  g_FrameSkipOn = 1;
  g_FrameClock = g_FrameLastTime = g_FrameFraction = 0;
  g_SecondStart = g_TicksThisSecond = g_DrawsThisSecond = g_TicksLastSecond = g_DrawsLastSecond = 0;
  g_InputWindow = -1;
  g_KeyState.fill(0);
  g_KeyEdgeState.fill(0);
  g_KeyHoldCount.fill(0);
  g_KeyPressCount.fill(0);
  g_ClickCountdown = 0;
  g_MouseMoved = 0;
  g_WheelDelta = 0;
  g_InactivePause = 0;
  g_RunWhenInactive = 0;
  g_QuitExitCode = 0;
  InitKeyEdgeCallbacks();
}
