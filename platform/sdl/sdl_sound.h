// The SDL2 sound device and the WAV converter for formats other than plain PCM.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound_device.h"

namespace plat {

// Opens the default output at 48 kHz, 16-bit stereo, on the calling thread; null with the reason in `error`.
// After `restAfterMs` with nothing audible playing the output closes until a buffer starts again.
std::unique_ptr<SoundDevice> OpenSdlSoundDevice(int32_t& error, int32_t restAfterMs = 2000);
// True while the device has its output open (tests).
bool SdlSoundOutputOpen(SoundDevice& device);
// WAV data of any format SDL's WAV loader reads (ADPCM, float, A-law, mu-law, ...) as 16-bit PCM.
bool SdlWaveToPcm(const uint8_t* file, uint32_t size, std::vector<uint8_t>& pcm, SoundFormat& format);

}  // namespace plat
