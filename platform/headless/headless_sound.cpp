// The headless sound device: nothing plays by itself; the test pulls the mix.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"

namespace plat {
namespace {

class HeadlessSoundDevice final : public SoundDevice {
 public:
  explicit HeadlessSoundDevice(HeadlessBackend& owner) : owner_(owner) {
    owner_.SetOpenSoundMixer(&mixer_);
    if (owner_.soundPlaysInRealTime) player_ = std::thread([this] { PlayToNowhere(); });
  }
  ~HeadlessSoundDevice() override {
    if (player_.joinable()) {
      stop_.Set();
      player_.join();
    }
    owner_.SetOpenSoundMixer(nullptr);
  }

 private:
  // Takes the mix as a sound card would, in steps of 50 ms, and drops it.
  void PlayToNowhere() {
    constexpr uint32_t kStepMs = 50;
    std::vector<int16_t> scratch;
    const auto start = std::chrono::steady_clock::now();
    uint64_t played = 0;
    while (!stop_.Wait(kStepMs)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const uint64_t due = static_cast<uint64_t>(ms.count()) * kSoundDeviceRate / 1000;
      // After a long stall (a stopped process) the card would not catch up either.
      const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(due - played, kSoundDeviceRate));
      played = due;
      if (frames == 0) continue;
      scratch.resize(static_cast<size_t>(frames) * 2);
      mixer_.Mix(scratch.data(), frames);
    }
  }

  HeadlessBackend& owner_;
  Event stop_{true, false};
  std::thread player_;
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
