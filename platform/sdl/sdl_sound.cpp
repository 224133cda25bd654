#include "platform/sdl/sdl_sound.h"

#include <SDL.h>

#include <cstring>

namespace plat {
namespace {

class SdlSoundDevice final : public SoundDevice {
 public:
  ~SdlSoundDevice() override {
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int32_t Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kSoundErrNoDriver;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(kSoundDeviceRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlSoundDevice::Callback;
    want.userdata = this;
    // No changes allowed: SDL converts whatever the hardware wants from exactly this format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return kSoundErrNoDriver;
    SDL_PauseAudioDevice(device_, 0);
    return kSoundOpenOk;
  }

 private:
  static void Callback(void* self, Uint8* stream, int len) {
    auto* d = static_cast<SdlSoundDevice*>(self);
    d->mixer_.Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
  }

  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<SoundDevice> OpenSdlSoundDevice(int32_t& error) {
  auto device = std::make_unique<SdlSoundDevice>();
  error = device->Open();
  if (error != kSoundOpenOk) return nullptr;
  return device;
}

bool SdlWaveToPcm(const uint8_t* file, uint32_t size, std::vector<uint8_t>& pcm, SoundFormat& format) {
  SDL_RWops* rw = SDL_RWFromConstMem(file, static_cast<int>(size));
  if (!rw) return false;
  SDL_AudioSpec spec{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &spec, &data, &length)) return false;
  bool ok = false;
  if (length == 0) {
    SDL_FreeWAV(data);
    return false;
  }
  // More than two channels are mixed down to stereo.
  Uint8 channels = spec.channels > 2 ? 2 : spec.channels;
  if (spec.channels >= 1 && spec.freq > 0) {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB, channels, spec.freq) >= 0) {
      cvt.len = static_cast<int>(length);
      std::vector<uint8_t> work(static_cast<size_t>(length) * (cvt.len_mult > 0 ? cvt.len_mult : 1));
      std::memcpy(work.data(), data, length);
      cvt.buf = work.data();
      if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
        size_t out = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : length;
        work.resize(out);
        pcm = std::move(work);
        format.channels = channels;
        format.rate = static_cast<uint32_t>(spec.freq);
        format.bits = 16;
        ok = !pcm.empty();
      }
    }
  }
  SDL_FreeWAV(data);
  return ok;
}

}  // namespace plat
