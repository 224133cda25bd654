// The SDL2 sound device and the WAV converter for formats other than plain PCM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_device.h"

namespace plat {

// Opens the default output at 48 kHz, 16-bit stereo, on the calling thread; null with the reason in `error`.
// After `restAfterMs` with nothing audible playing the output closes until a buffer starts again.
std::unique_ptr<SoundDevice> OpenSdlSoundDevice(int32_t& error, int32_t restAfterMs = 2000);
// The sound drivers SDL may try when the player chose none (SDL_AUDIODRIVER), as SDL's hint takes them ("a,b"):
// empty to leave the choice to SDL. ALSA is left out when it has nothing to open: no sound card under `devSnd` and
// no configuration that could name another output (`alsaConfigured`); so is sndio then, which plays through ALSA
// unless its own server runs (`sndioServer`). Else ALSA writes its failure to find a card on the terminal, several
// lines of it, before the game tells the player that there is no sound. SDL's stand-ins that play nothing (disk,
// dummy) are never tried unasked.
std::string SoundDriversToTry(const std::vector<std::string>& compiledIn, const std::string& devSnd,
                              bool alsaConfigured, bool sndioServer);
// True while the device has its output open (tests).
bool SdlSoundOutputOpen(SoundDevice& device);
// WAV data of any format SDL's WAV loader reads (ADPCM, float, A-law, mu-law, ...) as 16-bit PCM.
bool SdlWaveToPcm(const uint8_t* file, uint32_t size, std::vector<uint8_t>& pcm, SoundFormat& format);

}  // namespace plat
