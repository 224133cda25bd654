// The frame's state that every layer reads: frame counters, pacing values and redraw flags, and the input that the
// UI thread samples for the scripts each frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Frame state.
extern uint64_t g_FrameCounter;
extern uint64_t g_StepCounter;
extern std::array<uint32_t, 2> g_RerunFlags;
extern std::atomic<uint8_t> g_FramePaused;
extern uint8_t g_SkipRender;
extern std::atomic<uint8_t> g_FirstFrameDone;  // the frame thread sets it, the UI thread reads it
extern std::atomic<int32_t> g_FrameRate;       // initial 60; a script sets it, the UI thread paces its waits by it
extern int32_t g_FrameSkipOn;  // initial 1
extern uint32_t g_FrameClock, g_FrameLastTime, g_FrameFraction;
extern uint32_t g_SecondStart, g_TicksThisSecond, g_DrawsThisSecond, g_TicksLastSecond, g_DrawsLastSecond;
// Requests that the window procedure (UI thread) or a script makes and the frame tick takes, with an exchange, so
// that each is handled once: the frame thread also looks at the tray menu's while it waits in the background pause
// and the UI thread handles messages. What a request carries (the point) is written before it.
extern std::atomic<uint8_t> g_PopupMenuRequest;  // 1 the scripts' pop-up, 2 the tray icon's menu
extern int32_t g_PopupMenuX, g_PopupMenuY;
extern std::atomic<uint8_t> g_WindowDragRequest;  // a window's index + 1
extern int64_t g_WindowDragPoint;
extern uint8_t g_RedrawNeeded;
extern std::atomic<uint8_t> g_InWindowProc;
extern uint8_t g_DrawDuringMovie;
extern int64_t g_QuitExitCode;  // wParam of the final quit message

// Input state (written by the UI thread).
constexpr int kKeyCount = 1024;
constexpr int kJoystickKeyBase = 384;
constexpr int kKeysPerJoystick = 36;
extern int32_t g_InputWindow;
extern std::array<uint8_t, kKeyCount> g_KeyState;
extern std::array<uint8_t, kKeyCount> g_KeyEdgeState;
extern std::array<int64_t, kKeyCount> g_KeyHoldCount;
extern std::array<uint64_t, kKeyCount> g_KeyPressCount;
extern uint8_t g_ClickCountdown;
constexpr int kMaxJoystickSlots = 16;
extern int32_t g_JoystickCount;                                    // joysticks kept at start-up
extern std::array<uint8_t, kMaxJoystickSlots> g_JoystickAnswered;  // 1 when the joystick answered this frame
extern std::atomic<uint8_t> g_MouseMoved;
extern std::atomic<int16_t> g_WheelDelta;
extern uint8_t g_KeyboardInputOn, g_MouseInputOn, g_JoystickInputOn;
extern uint8_t g_CursorAutoHide;
extern uint32_t g_CursorHideDelay;
// A thread that reports an error asks for the cursor beside the frame's own changes of it.
extern std::atomic<uint8_t> g_CursorShown;
extern std::atomic<uint8_t> g_CursorRequest;
extern std::atomic<uint8_t> g_RunWhenInactive;  // a script sets it; the sound thread reads it
extern std::atomic<uint8_t> g_InactivePause;
extern uint32_t g_InactivePauseStart;

// Puts the frame state and the input state back to their start values (tests).
void ResetFrameStateForTests();

// Starts the frame's time again now: a long piece of work inside a frame (an image load) is not the frame's
// lateness, and must not make the next render be skipped.
void StampFrameTime();
