// The main loop of the UI thread, the frame tick and frame pacing.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/frame_state.h"

struct WindowRecord;

// The main loop; returns the exit code of the final quit message.
int64_t RunMainLoop();
// Drains window messages as the main loop does (threaded mode: only while every worker waits).
void DrainMessages();

// The UI thread's turn at the engine's state in threaded frame mode, as a window message has it: taken only while
// the frame thread and the workers wait, and the frame thread does not go on until it is given back. Without a
// running frame thread (the usual mode, before the first tick, after the last) it is always taken. Turns nest.
class MessageTurn {
 public:
  MessageTurn();
  ~MessageTurn();
  MessageTurn(const MessageTurn&) = delete;
  MessageTurn& operator=(const MessageTurn&) = delete;
  bool taken() const { return taken_; }

 private:
  uint8_t outer_;
  bool taken_;
};
// 1 when the program must end.
int RunFrameTick();
// 1 when the next frame must not render.
int PaceFrame();
void ResetFrameClock();
// The frames per second, kept inside 1..1000; the per-second counts start a new second now.
void SetFrameRate(int32_t rate);
void RequestQuit();
int RequestWindowPaint(WindowRecord& record);
void FrameThreadMain();
// Set once start-up has ended (however it ended): the frame thread, started before the GPU start-up, ticks only
// from then on, so the device is never drawn with while it is being made on the UI thread.
extern std::atomic<bool> g_StartUpFinished;
// The inactive-pause bookkeeping of one frame.
void UpdateInactivePause();
// Waits while the program is paused because it is inactive; 1 when the run must stop.
int WaitWhileInactivePaused();
// Ends the frame thread's wait in a pause early, so that it looks again at once: the window was activated, or the
// run is ending.
void WakePausedFrameThread();

// Forgets all frame and input state (tests).
void ResetMainLoopForTests();
