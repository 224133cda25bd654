// The headless sound device: nothing plays by itself; the test pulls the mix.
#include "platform/headless/headless.h"

namespace plat {
namespace {

class HeadlessSoundDevice final : public SoundDevice {
 public:
  explicit HeadlessSoundDevice(HeadlessBackend& owner) : owner_(owner) { owner_.SetOpenSoundMixer(&mixer_); }
  ~HeadlessSoundDevice() override { owner_.SetOpenSoundMixer(nullptr); }

 private:
  HeadlessBackend& owner_;
};

}  // namespace

std::unique_ptr<SoundDevice> HeadlessBackend::OpenSoundDevice(int32_t& error) {
  if (soundOpen == SoundOpen::kHangs) {
    // A sound server that never answers: only the release or the abort flag end the wait.
    while (!soundOpenRelease.Wait(5) && !AbortRequested()) {
    }
    error = kSoundErrNoDriver;
    return nullptr;
  }
  if (soundOpen == SoundOpen::kFails) {
    error = soundOpenError;
    return nullptr;
  }
  error = kSoundOpenOk;
  return std::make_unique<HeadlessSoundDevice>(*this);
}

void HeadlessBackend::SetOpenSoundMixer(SoundMixer* mixer) {
  std::lock_guard<std::mutex> lk(soundMutex_);
  soundMixer_ = mixer;
}

SoundMixer* HeadlessBackend::SoundDeviceMixer() {
  std::lock_guard<std::mutex> lk(soundMutex_);
  return soundMixer_;
}

bool HeadlessBackend::PullSound(int16_t* out, uint32_t frames) {
  std::lock_guard<std::mutex> lk(soundMutex_);
  if (!soundMixer_) return false;
  soundMixer_->Mix(out, frames);
  return true;
}

}  // namespace plat
