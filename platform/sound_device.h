// The sound output device: a software mixer whose sum goes to the speakers (SDL2) or to a test that pulls it
// (headless). The sound thread opens it, so a sound server that hangs while opening is caught by its watchdog.
#pragma once

#include <memory>

#include "platform/sound_mixer.h"

namespace plat {

// Why a device could not be opened, with the values of the failures the engine knows texts for.
enum SoundOpenError : int32_t {
  kSoundOpenOk = 0,
  kSoundErrAllocated = static_cast<int32_t>(0x8878000A),  // the device is in use
  kSoundErrNoDriver = static_cast<int32_t>(0x88780078),   // no device, or sound switched off
  kSoundErrOutOfMemory = static_cast<int32_t>(0x8007000E),
  kSoundErrInvalidParam = static_cast<int32_t>(0x80070057),
  kSoundErrNoAggregation = static_cast<int32_t>(0x80040110),
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  SoundMixer& mixer() { return mixer_; }
  // The program is ending: the output takes no more of the mix, and what it still holds ends with the process.
  // Neither this nor the destruction that follows waits for a period of the device.
  virtual void LeaveToProgramEnd() {}

 protected:
  SoundMixer mixer_;
};

}  // namespace plat
