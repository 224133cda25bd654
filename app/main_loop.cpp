#include "app/main_loop.h"

#include <chrono>
#include <thread>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/hooks.h"
#include "app/input_sampling.h"
#include "app/reset_for_tests.h"
#include "app/startup.h"
#include "core/frame_state.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/emote.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "plugins/movie_player.h"
#include "render/compositor.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "script/scheduler.h"

namespace {

// Hides the cursor of window 0 once it has rested for the delay; a move, button or wheel turn that the window wakes
// on shows it again, and so does leaving the window.
void UpdateCursorAutoHide() {
  WindowRecord* w0 = g_Windows[0];
  if (!w0 || !g_CursorAutoHide) return;
  uint32_t now = plat::TimeGetTime();
  if (!w0->mHideTimerOn) {
    w0->mHideTimerOn = 1;
    w0->mHideTimerStart = now;
  }
  bool wake = w0->mOutsideFar || (KeyDown(7) && w0->mWakeOnMove) ||
              ((KeyDown(1) || KeyDown(2) || KeyDown(4)) && w0->mWakeOnButton) ||
              ((KeyDown(5) || KeyDown(6)) && w0->mWakeOnWheel);
  if (wake) {
    w0->mHideTimerOn = 0;
    HookRequestCursorShow();
  } else if (now - w0->mHideTimerStart >= g_CursorHideDelay) {
    HookHideRestingCursor();
  }
}

void PerFrameInput() {
  RunInputEdges();
  UpdateCursorAutoHide();
  HookApplyCursorRequest();
  // A minimised window is not active.
  for (WindowRecord* w : g_Windows)
    if (w && w->mWindow && plat::GetBackend().IsIconic(w->mWindow)) w->mActive = 0;
  UpdateInactivePause();
  // A caption drag asked for by a script.
  if (const uint8_t request = g_WindowDragRequest.exchange(0)) {
    const int idx = request - 1;
    if (idx < kWindowCount && g_Windows[idx] && g_Windows[idx]->mWindow)
      plat::PostMessage(g_Windows[idx]->mWindow, plat::WM_NCLBUTTONDOWN, 2 /* HTCAPTION */, g_WindowDragPoint);
  }
}

bool DrawingAllowed() { return !g_SkipRender && !(HookMoviePlaying() && !g_DrawDuringMovie); }

// How long a wait of the UI thread lasts at most while the game is paused in the background; while a movie is
// open it goes on showing the movie's frames (its sound plays on too), so the wait is shorter.
constexpr uint32_t kPausedWaitMs = 100;
constexpr uint32_t kPausedMovieWaitMs = 10;

uint32_t PausedWaitMs() { return MovieOpen() ? kPausedMovieWaitMs : kPausedWaitMs; }

// The frame thread's wait in a pause (threaded frame mode); the UI thread sets it.
WakeFlag g_pausedFrameWake;

// The rest of the frame's time. The UI thread sleeps until the next tick or a message, and handles messages as they
// come, so input and paints do not wait for the tick; the frame thread has no messages to handle.
void WaitForNextTick(uint32_t ms) {
  if (g_ThreadedFrameMode || !plat::OnUiThread() || plat::HasClockOverride()) {
    plat::SleepMs(ms);
    return;
  }
  const uint32_t start = plat::TimeGetTime();
  for (uint32_t passed = 0; passed < ms; passed = plat::TimeGetTime() - start) {
    if (plat::WaitMessage(ms - passed)) DrainMessages();
    if (!g_Running || AbortRequested()) return;
  }
}

// The frame thread goes on from its idle point only while no message is handled. It says it is busy before it looks
// at the message flag, and the UI thread sets the flag before it looks at the idle flag (both sequentially
// consistent), so one of the two always sees the other: never does a message run beside a frame (a paint of a
// half-composed view, input changed under the scripts' feet).
void LeaveFrameIdle() {
  for (;;) {
    g_ThreadIdle[0] = 0;
    if (!g_InWindowProc.load()) return;
    g_ThreadIdle[0] = 1;
    while (g_InWindowProc.load()) plat::SleepMs(0);
  }
}

// The longest wait of the UI thread in threaded frame mode while every change of the input comes as a message.
constexpr uint32_t kQuietUiWaitMs = 100;

// The UI thread's wait in threaded frame mode, where it only samples input and handles messages: it sleeps until a
// message comes. While input can change without one (a cursor moving outside the window sends nothing) or a movie
// shows its frames, it wakes at the latest after a frame's time, so that the sample the frame thread takes is never
// older than a frame. A message that waits for the frame thread to go idle is looked at again after a millisecond,
// as is everything under a test's clock.
void WaitThreadedUiTurn() {
  plat::Msg waiting;
  if (!plat::OnUiThread() || plat::HasClockOverride() || plat::PeekMessage(waiting, false)) {
    plat::SleepMs(1);
    return;
  }
  // While the game is paused in the background no frame takes the input: the turn waits as long as the pause's own
  // wait, and the activation that ends the pause comes as a message.
  const int32_t asked = g_FrameRate.load();
  const int32_t rate = asked < 1 ? 1 : (asked > 1000 ? 1000 : asked);
  uint32_t wait = static_cast<uint32_t>(1000 / rate);
  if (g_InactivePause.load())
    wait = PausedWaitMs();
  else if (!InputNeedsSamplingEveryFrame() && !MovieOpen())
    wait = kQuietUiWaitMs;
  plat::WaitMessage(wait);
}

}  // namespace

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

void SetFrameRate(int32_t rate) {
  // A rate of 0 would divide the pacing period by zero; above 1000 the period drops below a millisecond.
  g_FrameRate = rate < 1 ? 1 : rate > 1000 ? 1000 : rate;
  g_TicksLastSecond = g_TicksThisSecond;
  g_DrawsLastSecond = g_DrawsThisSecond;
  g_TicksThisSecond = g_DrawsThisSecond = 0;
  g_SecondStart = plat::TimeGetTime();
}

void ResetFrameClock() {
  g_FrameClock = plat::TimeGetTime();
  g_FrameLastTime = g_FrameClock;
  g_FrameFraction = 0;
  g_SecondStart = g_FrameClock;
}

int PaceFrame() {
  // The rate is clamped so that the period is always defined.
  const int32_t asked = g_FrameRate.load();
  const int32_t rate = asked < 1 ? 1 : (asked > 1000 ? 1000 : asked);
  uint32_t period = 65536000u / static_cast<uint32_t>(rate);
  g_FrameClock = plat::TimeGetTime();
  uint32_t acc = (g_FrameFraction & 0xFFFF) + period;
  g_FrameFraction = acc;
  uint32_t length = acc >> 16;
  uint32_t elapsed = g_FrameClock - g_FrameLastTime;
  if (g_EmoteAvailable) AdvanceEmotePlayers(elapsed);
  g_ThreadIdle[0] = 1;
  int verdict = 0;
  if (elapsed < length) {
    WaitForNextTick(length - elapsed);
    g_FrameLastTime += length;
    g_FrameClock = plat::TimeGetTime();
  } else {
    uint32_t late = elapsed - length;
    if (late >= 250) late = 0;
    verdict = (late >= 3 * length && g_FrameSkipOn) ? 1 : 0;
    g_FrameClock -= late;
    g_FrameLastTime = g_FrameClock;
  }
  if (g_ThreadedFrameMode)
    LeaveFrameIdle();
  else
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

void WakePausedFrameThread() { g_pausedFrameWake.Set(); }

void RequestQuit() {
  SetAbortAll();
  WakePausedFrameThread();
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
    plat::PostMessage(record.mWindow, plat::WM_PAINT, plat::kPaintChangedPart, 0);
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
  // A player still animating needs the next frame drawn.
  if (g_EmoteAvailable && EmotePlayerAnimating()) g_RedrawNeeded = 1;
  if (draw) {
    for (WindowRecord* w : g_Windows)
      if (w && RequestWindowPaint(*w) != 0) return 1;
    ++g_DrawsThisSecond;
    ResetSceneDirtyRegions();
  }
  if (const uint8_t request = g_PopupMenuRequest.exchange(0)) HookShowPopupMenu(request);
  g_SkipRender = static_cast<uint8_t>(verdict);
  return AbortRequested() ? 1 : 0;
}

MessageTurn::MessageTurn() : outer_(g_InWindowProc.exchange(1)) {
  // While the frame thread runs, messages wait until it and the workers do: flags 0, 2 and 3 are 1 while their
  // thread waits, flag 1 counts the pixel bands at work. Once it has ended or the run stops, every message is
  // handled, so the closing messages are never left unread. The flag is set above, before this look.
  taken_ = outer_ != 0 || !g_ThreadedFrameMode || g_FrameThreadState.load() != 0 || AbortRequested() ||
           (g_ThreadIdle[0].load() == 1 && g_ThreadIdle[1].load() == 0 && g_ThreadIdle[2].load() == 1 &&
            g_ThreadIdle[3].load() == 1);
  if (!taken_) g_InWindowProc = outer_;
}

MessageTurn::~MessageTurn() {
  if (taken_) g_InWindowProc = outer_;
}

void DrainMessages() {
  plat::Msg msg;
  while (plat::PeekMessage(msg, false)) {
    MessageTurn turn;
    if (!turn.taken()) break;
    if (!plat::GetMessage(msg)) {
      g_Running = 0;
      WakePausedFrameThread();
      g_QuitExitCode = static_cast<int64_t>(msg.wParam);
      break;
    }
    plat::DispatchMessage(msg);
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
        WaitThreadedUiTurn();
      } else if (RunFrameTick() == 1) {
        quitRequested = true;
        RequestQuit();
      }
    }
    DrainMessages();
    // The first frame is on the screen: now the GPU may take its time to start (a failure that ends the run sets
    // the abort flag, which the next turn answers).
    if (g_FirstFrameDone) StartPendingGpuDrawing();
    ShowDueMovieFrame();
  }
  return g_QuitExitCode;
}

std::atomic<bool> g_StartUpFinished{false};
const StartValues kStart(AppStartValues(), g_StartUpFinished);

void FrameThreadMain() {
  SetThreadFloatMode();
  // A real sleep: a test's clock must not move while the thread waits.
  while (!g_StartUpFinished.load() && !AbortRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    ScopedLock lock(g_MainLock);
    g_FrameThreadState = 0;
  }
  // A message the UI thread took before the thread said it runs ends first.
  LeaveFrameIdle();
  while (RunFrameTick() == 0) {
  }
  RequestQuit();
  {
    ScopedLock lock(g_MainLock);
    g_FrameThreadState = 9;
  }
}

int WaitWhileInactivePaused() {
  // Only the UI thread handles messages. The frame thread waits as idle instead, so that the UI thread handles the
  // activation that ends the pause (and the closing messages that end the run).
  const bool uiThread = plat::OnUiThread();
  if (!uiThread) g_ThreadIdle[0] = 1;
  int result = 0;
  while (g_InactivePause.load()) {
    UpdateInactivePause();
    if (uiThread) {
      DrainMessages();
      ShowDueMovieFrame();
    }
    // The tray menu appears in the background too. What is chosen there is the player turning to the game: the
    // pause ends for a frame, so that the scripts take the choice as the menu command (one that shows the window
    // again ends the pause for good; otherwise the next frame holds still again). Only the tray's request is taken
    // here: the scripts' own pop-up waits for their frame.
    uint8_t trayMenu = 2;
    if (g_PopupMenuRequest.compare_exchange_strong(trayMenu, 0)) {
      const int64_t chosen = HookShowPopupMenu(2);
      if (chosen != 0) {
        if (uiThread) {
          DrainMessages();
        } else {
          for (int i = 0; i < 1000 && plat::PendingMessageCount() > 0 && g_Running && !AbortRequested(); ++i)
            plat::SleepMs(1);
        }
        ScopedLock lock(g_MainLock);
        g_InactivePause = 0;
        HookAddPausedTimeToClocks(plat::TimeGetTime() - g_InactivePauseStart);
        break;
      }
    }
    if (!g_Running || AbortRequested()) {
      result = 1;
      break;
    }
    // The UI thread sleeps until a message (the activation that ends the pause comes as one): a game in the
    // background then wakes ten times a second, not a hundred. A stop asked for without a message is seen within
    // that time.
    if (plat::HasClockOverride())
      plat::SleepMs(10);
    else if (uiThread)
      plat::WaitMessage(PausedWaitMs());
    else
      g_pausedFrameWake.WaitFor(kPausedWaitMs);  // the activation's message wakes it
  }
  if (!uiThread) LeaveFrameIdle();
  return result;
}

void ResetMainLoopForTests() {
  ResetFrameStateForTests();
  ResetInputSampleForTests();
  InitKeyEdgeCallbacks();
}
