// The headless sound device: nothing plays by itself; the test pulls the mix.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"

namespace plat {
namespace {

class HeadlessSoundDevice final : public SoundDevice {
 public:
  explicit HeadlessSoundDevice(HeadlessBackend& owner) : owner_(owner) {
    owner_.SetOpenSoundMixer(&mixer_);
    if (owner_.soundPlaysInRealTime) {
      mixer_.SetAudibleStartListener([this] {
        std::lock_guard<std::mutex> lk(mutex_);
        wake_.notify_one();
      });
      player_ = std::thread([this] { PlayToNowhere(); });
    }
  }
  ~HeadlessSoundDevice() override {
    if (player_.joinable()) {
      {
        std::lock_guard<std::mutex> lk(mutex_);
        stop_ = true;
      }
      wake_.notify_one();
      player_.join();
    }
    owner_.SetOpenSoundMixer(nullptr);
    if (!leftToProgramEnd_) owner_.soundClosesWaitingForOutput.fetch_add(1);
  }
  void LeaveToProgramEnd() override { leftToProgramEnd_ = true; }

 private:
  // Takes the mix as a sound card would, in steps of 50 ms, and drops it. While no buffer plays the mix is silence,
  // so the thread rests until one starts: a still game does not wake it.
  void PlayToNowhere() {
    constexpr auto kStep = std::chrono::milliseconds(50);
    std::vector<int16_t> scratch;
    auto start = std::chrono::steady_clock::now();
    uint64_t played = 0;
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
      if (!mixer_.AnyAudible()) {
        owner_.soundPlayerResting = true;
        wake_.wait(lk, [this] { return stop_ || mixer_.AnyAudible(); });
        owner_.soundPlayerResting = false;
        start = std::chrono::steady_clock::now();
        played = 0;
      }
      if (wake_.wait_for(lk, kStep, [this] { return stop_; })) return;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const uint64_t due = static_cast<uint64_t>(ms.count()) * kSoundDeviceRate / 1000;
      // After a long stall (a stopped process) the card would not catch up either.
      const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(due - played, kSoundDeviceRate));
      played = due;
      if (frames == 0) continue;
      scratch.resize(static_cast<size_t>(frames) * 2);
      lk.unlock();  // a start while mixing must not wait for the mix
      mixer_.Mix(scratch.data(), frames);
      lk.lock();
    }
  }

  HeadlessBackend& owner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread player_;
  bool leftToProgramEnd_ = false;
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
