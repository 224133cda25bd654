// The input of each frame: the keyboard and cursor state read on the UI thread, and the key edges (hold counts,
// presses) that the scripts read, for the keyboard, the mouse buttons and the joysticks.
#pragma once

#include <array>
#include <cstdint>

// The 117 tracked keyboard keys.
extern const std::array<uint8_t, 117> kTrackedKeys;

// The four key-edge operations, indexed by edge state + current down bit.
using KeyEdgeFn = void (*)(int key);
extern std::array<KeyEdgeFn, 4> g_KeyEdgeCallbacks;
void InitKeyEdgeCallbacks();
// Runs the edge callback of one key for its current down state.
void RunKeyEdge(int key, bool down);

// Opens the joysticks present (at most 16); 1 when there is at least one.
int InitJoysticks();

// Reads the keyboard state and each window's cursor position for the active window. Without a frame thread they are
// the frame's input at once; in threaded frame mode the frame thread takes the newest sample at its next edges.
void SampleInput();
// Hands the frame's window sizes and input switches to the sampling of threaded frame mode; the frame thread does
// so at each tick, start-up before the first.
void PublishSamplingFrame();
// Whether the last sample found input that can change without a message (a cursor off its window's client area, a
// joystick, a touch's countdown): the UI thread then samples every frame rather than when messages come.
bool InputNeedsSamplingEveryFrame();
// Runs the key edges of the frame: mouse keys, keyboard and joysticks, each when its input is switched on.
void RunInputEdges();
// A wheel turn of `delta` (120 a notch, positive away from the user) reached a window: every turn that comes before
// the frame takes it counts as a press of its wheel key.
void NoteWheelTurn(int16_t delta);
// Drops a sample not yet taken.
void ResetInputSampleForTests();
// The down bit of a key as last sampled.
bool KeyDown(int key);
