/*
 * Defines the frame, pacing and input globals that every layer shares. kFrameStart records each
 * listed global's start value, so tests can put them all back at once through
 * ResetFrameStateForTests.
 */
#include "core/frame_state.h"

#include "core/reset_for_tests.h"
#include "platform/clock.h"

uint64_t g_FrameCounter = 0;
uint64_t g_StepCounter = 0;
std::array<uint32_t, 2> g_RerunFlags{};
std::atomic<uint8_t> g_FramePaused{0};
uint8_t g_SkipRender = 0;
std::atomic<uint8_t> g_FirstFrameDone{0};
std::atomic<int32_t> g_FrameRate{60};
int32_t g_FrameSkipOn = 1;
uint32_t g_FrameClock = 0, g_FrameLastTime = 0, g_FrameFraction = 0;
uint32_t g_SecondStart = 0, g_TicksThisSecond = 0, g_DrawsThisSecond = 0, g_TicksLastSecond = 0, g_DrawsLastSecond = 0;
std::atomic<uint8_t> g_PopupMenuRequest{0};
int32_t g_PopupMenuX = 0, g_PopupMenuY = 0;
std::atomic<uint8_t> g_WindowDragRequest{0};
int64_t g_WindowDragPoint = 0;
uint8_t g_RedrawNeeded = 0;
std::atomic<uint8_t> g_InWindowProc{0};
uint8_t g_DrawDuringMovie = 0;
int64_t g_QuitExitCode = 0;

// -1 while no window takes input.
int32_t g_InputWindow = -1;
// The key arrays must hold the joystick keys: 384 + 16 slots × 36 keys = 960, which is within
// 1024.
std::array<uint8_t, kKeyCount> g_KeyState{};
std::array<uint8_t, kKeyCount> g_KeyEdgeState{};
std::array<int64_t, kKeyCount> g_KeyHoldCount{};
std::array<uint64_t, kKeyCount> g_KeyPressCount{};
uint8_t g_ClickCountdown = 0;
int32_t g_JoystickCount = 0;
std::array<uint8_t, kMaxJoystickSlots> g_JoystickAnswered{};
std::atomic<uint8_t> g_MouseMoved{0};
std::atomic<int16_t> g_WheelDelta{0};
uint8_t g_KeyboardInputOn = 1, g_MouseInputOn = 1, g_JoystickInputOn = 0;
uint8_t g_CursorAutoHide = 1;
uint32_t g_CursorHideDelay = 2500;
std::atomic<uint8_t> g_CursorShown{1};
std::atomic<uint8_t> g_CursorRequest{0};
std::atomic<uint8_t> g_RunWhenInactive{0};
std::atomic<uint8_t> g_InactivePause{0};
uint32_t g_InactivePauseStart = 0;
// A global left out of this list keeps its test value after a reset.
const StartValues kFrameStart(CoreStartValues(), g_FrameCounter, g_StepCounter, g_RerunFlags, g_FramePaused,
                              g_SkipRender, g_FirstFrameDone, g_FrameRate, g_FrameSkipOn, g_FrameClock, g_FrameLastTime,
                              g_FrameFraction, g_SecondStart, g_TicksThisSecond, g_DrawsThisSecond, g_TicksLastSecond,
                              g_DrawsLastSecond, g_PopupMenuRequest, g_PopupMenuX, g_PopupMenuY, g_WindowDragRequest,
                              g_WindowDragPoint, g_RedrawNeeded, g_InWindowProc, g_DrawDuringMovie, g_QuitExitCode,
                              g_InputWindow, g_KeyState, g_KeyEdgeState, g_KeyHoldCount, g_KeyPressCount,
                              g_ClickCountdown, g_JoystickCount, g_JoystickAnswered, g_MouseMoved, g_WheelDelta,
                              g_KeyboardInputOn, g_MouseInputOn, g_JoystickInputOn, g_CursorAutoHide, g_CursorHideDelay,
                              g_CursorShown, g_CursorRequest, g_RunWhenInactive, g_InactivePause, g_InactivePauseStart);

void ResetFrameStateForTests() { kFrameStart.Restore(); }

// With both values equal, the time since the last frame counts from now; g_FrameFraction is left
// as it is.
void StampFrameTime() {
  g_FrameClock = plat::TimeGetTime();
  g_FrameLastTime = g_FrameClock;
}
