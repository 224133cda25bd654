// The SDL2 sound device and the WAV converter for formats other than plain PCM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_device.h"

namespace plat {

// How long the output waits with nothing audible before it rests (see OpenSdlSoundDevice): a minute; tests of a
// game's sound after its output rested set QVRUN_TEST_OUTPUT_REST_MS to a number of ms (1..60,000).
int32_t OutputRestMs();
// Opens the default output at 48 kHz, 16-bit stereo, on the calling thread; null with the reason in `error`.
// After `restAfterMs` with nothing audible playing the output closes until a buffer starts again. A minute by
// default: while a game is played its output stays open, so the sound server keeps it ready and a sound after a
// quiet spell starts within the queue's delay (a server that had no stream from the game makes the first sound
// wait while it wakes, a third of a second and more); a game left still longer stops waking SDL's audio thread.
std::unique_ptr<SoundDevice> OpenSdlSoundDevice(int32_t& error, int32_t restAfterMs = OutputRestMs());
// True while the device has its output open (tests).
bool SdlSoundOutputOpen(SoundDevice& device);
// SDL's id of the open output, 0 while it rests (tests).
uint32_t SdlSoundDeviceId(SoundDevice& device);
// True once an output was left to end with the process: SDL's audio must not be shut down, which would wait for it.
bool SdlSoundOutputLeftRunning();
// Closes the outputs left to the program's end, waiting for them (tests, which go on after such an end).
void CloseSdlSoundOutputsLeftRunning();
// Holds (true) or lets go (false) the audio thread of output `id` before its next period, by SDL's device lock
// (tests).
void HoldSdlSoundOutputForTests(uint32_t id, bool hold);
// True while SDL's audio is started (tests).
bool SdlAudioStartedForTests();
// WAV data of any format SDL's WAV loader reads (ADPCM, float, A-law, mu-law, ...) as 16-bit PCM.
bool SdlWaveToPcm(const uint8_t* file, uint32_t size, std::vector<uint8_t>& pcm, SoundFormat& format);

}  // namespace plat
