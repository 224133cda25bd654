// The sound thread: it opens the sound device, then on every tick drains the command ring, steps the fades, tracks
// the play positions and refills the streamed buffers, holding the whole sound tree paused while the program is
// held or its main window is inactive. Start-up waits for the device open under a freeze watchdog.
#pragma once

#include <atomic>
#include <cstdint>

// The watchdog's limit on the device open, in ms (tests shorten it).
extern uint32_t g_SoundStartLimitMs;

// Starts the thread and waits until it has opened the device (or found none). 0, or -1 when the run must end (no
// thread, or a device open that hangs).
int StartSound();
// Shutdown: the abort flag is set; waits for the thread to stop every sound and release the device.
void JoinSoundThread();

// The device open, as the thread does it (tests call it on their own thread, with no sound thread).
void OpenSoundOutput();
// One tick of the loop, under g_MainLock (tests drive the sound with it).
void RunSoundTick();
// Closes every channel of the sound tree.
void StopAllSounds();
// Queues the start-up test sound.
void PlaySoundSelfTest();
// Tests: every channel closed and record freed, the ring and the device gone, the state back to the start.
void ResetSoundForTests();
