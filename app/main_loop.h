// The main loop of the UI thread, the frame tick, frame pacing and the per-frame input.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/frame_state.h"

struct WindowRecord;

// The 117 tracked keyboard keys.
extern const std::array<uint8_t, 117> kTrackedKeys;

// The four key-edge operations, indexed by edge state + current down bit.
using KeyEdgeFn = void (*)(int key);
extern std::array<KeyEdgeFn, 4> g_KeyEdgeCallbacks;
void InitKeyEdgeCallbacks();
// Opens the joysticks present (at most 16); 1 when there is at least one.
int InitJoysticks();
// Runs the edge callback of one key for its current down state.
void RunKeyEdge(int key, bool down);

// The main loop; returns the exit code of the final quit message.
int64_t RunMainLoop();
// Drains window messages as the main loop does (threaded mode: only while every worker waits).
void DrainMessages();
void SampleInput();
// 1 when the program must end.
int RunFrameTick();
// 1 when the next frame must not render.
int PaceFrame();
void ResetFrameClock();
void RequestQuit();
int RequestWindowPaint(WindowRecord& record);
void FrameThreadMain();
// The inactive-pause bookkeeping of one frame.
void UpdateInactivePause();
// Waits while the program is paused because it is inactive; 1 when the run must stop.
int WaitWhileInactivePaused();

// Forgets all frame and input state (tests).
void ResetMainLoopForTests();
