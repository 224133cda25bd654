#include "platform/sdl/sdl_sound.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/sdl/sound_drivers.h"

namespace plat {
namespace {

// Where SDL's audio thread finds the mixer. A slot outlives its device: an output left to the program's end may call
// back after the device object is gone, until the process ends, and is then given silence. Slots live in static
// storage with nothing to destroy, so such a call is safe even while the program's statics go.
struct CallbackSlot {
  std::mutex mutex;
  SoundMixer* mixer = nullptr;                       // guarded by mutex
  uint32_t lateMs = 0;                               // guarded by mutex; see kLateMixVariable
  std::chrono::steady_clock::time_point lastLate{};  // guarded by mutex
  PeriodTiming timing;                               // guarded by mutex; restarted with each stream
  bool taken = false;                                // guarded by g_slotsMutex
  SDL_AudioDeviceID left = 0;                        // the output left to the program's end; guarded by g_slotsMutex
};
constexpr int kSlotCount = 16;
CallbackSlot g_slots[kSlotCount];
std::mutex g_slotsMutex;
std::atomic<bool> g_outputLeftRunning{false};

// Tests of the output through a real sound server set this to a number of ms (1..200): once a second the mix comes
// that much late, as it does when SDL's audio thread wakes late on a busy desktop, so that a test of a few seconds
// meets what a player meets a few times a minute.
constexpr const char* kLateMixVariable = "QVRUN_TEST_LATE_MIX_MS";

// A test variable's number of ms, 1..`most`; 0 when it is not set to one.
int32_t TestVariableMs(const char* name, int32_t most) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  return *end == 0 && ms > 0 && ms <= most ? static_cast<int32_t>(ms) : 0;
}

uint32_t LateMixMs() { return static_cast<uint32_t>(TestVariableMs(kLateMixVariable, 200)); }

// See OutputRestMs.
constexpr const char* kOutputRestVariable = "QVRUN_TEST_OUTPUT_REST_MS";
constexpr int32_t kOutputRestMs = 60000;

CallbackSlot* TakeSlot(SoundMixer* mixer) {
  std::lock_guard<std::mutex> lk(g_slotsMutex);
  for (CallbackSlot& slot : g_slots) {
    if (slot.taken) continue;
    slot.taken = true;
    std::lock_guard<std::mutex> route(slot.mutex);
    slot.mixer = mixer;
    slot.lateMs = LateMixMs();
    slot.lastLate = std::chrono::steady_clock::now();
    return &slot;
  }
  return nullptr;
}

// Returns with no call of the audio thread inside the mixer, and none to come.
void DetachSlot(CallbackSlot& slot) {
  std::lock_guard<std::mutex> route(slot.mutex);
  slot.mixer = nullptr;
}

void FreeSlot(CallbackSlot& slot) {
  DetachSlot(slot);
  std::lock_guard<std::mutex> lk(g_slotsMutex);
  slot.taken = false;
}

// SDL keeps data per thread (the text of the last error, which opening a driver that is not there leaves) and frees
// it only for the threads it started itself. The sound thread and the keeper below are ours and use SDL for sound
// alone, so what their calls leave goes when the calls are done; nothing reads that text.
struct SdlThreadDataFreed {
  SdlThreadDataFreed() = default;
  SdlThreadDataFreed(const SdlThreadDataFreed&) = delete;
  SdlThreadDataFreed& operator=(const SdlThreadDataFreed&) = delete;
  ~SdlThreadDataFreed() { SDL_TLSCleanup(); }
};

// SDL's audio thread runs at a normal priority: on a busy desktop it wakes late now and then, by tens of milliseconds,
// and whatever the output still holds then is all the player hears until it comes. About 85 ms of sound is kept
// queued ahead of what is heard. SDL's PulseAudio stream holds one period at the server (a period of 1,024 frames
// left 21 ms, and the music broke off for 5 to 64 ms a few times a minute); its other drivers hold two.
uint16_t PeriodFrames(const char* driver) { return driver && std::strcmp(driver, "pulseaudio") == 0 ? 4096 : 2048; }

// SDL's audio thread wakes for every period of the device, paused or not. While no buffer plays the device is
// closed after a rest, and a keeper thread opens it again when a buffer starts (the buffer's cursor only moves
// with the mix, so nothing of the sound is lost; it starts a device open later). Opening never happens under the
// caller's locks: the one that starts a buffer only signals the keeper.
class SdlSoundDevice final : public SoundDevice {
 public:
  explicit SdlSoundDevice(int32_t restAfterMs) : restAfter_(std::chrono::milliseconds(restAfterMs)) {}
  ~SdlSoundDevice() override {
    StopKeeper();
    if (leftRunning_) return;
    Close();
    if (slot_) FreeSlot(*slot_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int32_t Open() {
    SdlThreadDataFreed freed;
    // The player's choice stands, but never for a sound server that another user could have made; else the
    // drivers that can have an output are tried. The hint overrides SDL_AUDIODRIVER, which SDL would otherwise read
    // first.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    std::string drivers;
    if (chosen && *chosen) {
      drivers = TrustedDriversHere(chosen);
      if (drivers == chosen) drivers.clear();
    } else {
      std::vector<std::string> compiledIn;
      for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) compiledIn.emplace_back(SDL_GetAudioDriver(i));
      drivers = SoundDriversToTryHere(compiledIn);
    }
    if (!drivers.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!started) return kSoundErrNoDriver;
    initialised_ = true;
    period_ = PeriodFrames(SDL_GetCurrentAudioDriver());
    slot_ = TakeSlot(&mixer_);
    if (!slot_) return kSoundErrOutOfMemory;
    if (!OpenDevice()) return kSoundErrNoDriver;
    mixer_.SetAudibleStartListener([this] {
      std::lock_guard<std::mutex> lk(mutex_);
      wake_.notify_one();
    });
    keeper_ = std::thread([this] { Keep(); });
    return kSoundOpenOk;
  }

  bool OutputOpen() const { return device_.load() != 0; }
  SDL_AudioDeviceID DeviceId() const { return device_.load(); }

  // SDL's close waits for its audio thread, which may sit in the sound server until the server asks for the next
  // period: PulseAudio asks for a new stream's first one only after up to its sink's latency (two seconds on a null
  // sink). At the program's end nothing of that matters: the mixer is detached, and the output, if open, ends with
  // the process.
  void LeaveToProgramEnd() override {
    StopKeeper();
    if (device_.load() == 0 || !slot_) return;
    DetachSlot(*slot_);
    {
      std::lock_guard<std::mutex> lk(g_slotsMutex);
      slot_->left = device_.load();
    }
    leftRunning_ = true;
    g_outputLeftRunning.store(true);
  }

 private:
  static constexpr auto kRetry = std::chrono::seconds(1);  // a failed reopen is tried again this often

  bool OpenDevice() {
    {
      // A new stream: the server plays its first period only once it starts the stream. No call of the audio
      // thread comes before the open below.
      std::lock_guard<std::mutex> route(slot_->mutex);
      slot_->timing.Restart();
    }
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(kSoundDeviceRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = period_;
    want.callback = &SdlSoundDevice::Callback;
    want.userdata = slot_;
    // No changes allowed: SDL converts whatever the hardware wants from exactly this format.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return false;
    SDL_PauseAudioDevice(device, 0);
    device_.store(device);
    return true;
  }

  void Close() {
    if (const SDL_AudioDeviceID device = device_.exchange(0)) SDL_CloseAudioDevice(device);
  }

  void StopKeeper() {
    if (!keeper_.joinable()) return;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    keeper_.join();
  }

  void Keep() {
    SdlThreadDataFreed freed;  // at the thread's end, after the lock below is let go
    std::unique_lock<std::mutex> lk(mutex_);
    while (!stop_) {
      if (mixer_.AnyAudible()) {
        if (device_.load() == 0) {
          lk.unlock();
          const bool opened = OpenDevice();
          lk.lock();
          if (!opened) {
            wake_.wait_for(lk, kRetry, [this] { return stop_; });
            continue;
          }
        }
        // Playing: nothing to do until the last buffer stops; a stop does not signal, so look now and then.
        wake_.wait_for(lk, restAfter_, [this] { return stop_ || !mixer_.AnyAudible(); });
        continue;
      }
      if (device_.load() != 0) {
        // Silent: close once the silence has lasted, unless a buffer starts first.
        if (wake_.wait_for(lk, restAfter_, [this] { return stop_ || mixer_.AnyAudible(); })) continue;
        lk.unlock();
        Close();
        lk.lock();
        continue;
      }
      wake_.wait(lk, [this] { return stop_ || mixer_.AnyAudible(); });
    }
  }

  static void Callback(void* userdata, Uint8* stream, int len) {
    auto* slot = static_cast<CallbackSlot*>(userdata);
    std::lock_guard<std::mutex> route(slot->mutex);
    if (slot->lateMs && std::chrono::steady_clock::now() - slot->lastLate >= std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slot->lateMs));
      slot->lastLate = std::chrono::steady_clock::now();
    }
    if (slot->mixer) {
      // SDL asks for periods unevenly (58 to 117 ms apart for 85 ms periods through PulseAudio) while the output
      // plays them back to back, behind what the server keeps queued.
      const uint32_t frames = static_cast<uint32_t>(len) / 4;
      const std::optional<uint32_t> heardFrom = slot->timing.Take(TimeGetTime(), frames * 1000.0 / kSoundDeviceRate);
      slot->mixer->Mix(reinterpret_cast<int16_t*>(stream), frames, heardFrom);
    } else {
      std::memset(stream, 0, static_cast<size_t>(len));
    }
  }

  const std::chrono::milliseconds restAfter_;  // silence before the output closes
  std::atomic<SDL_AudioDeviceID> device_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread keeper_;
  CallbackSlot* slot_ = nullptr;
  uint16_t period_ = 0;       // frames SDL asks the mixer for at a time
  bool initialised_ = false;  // SDL's audio is ours to quit
  bool leftRunning_ = false;  // the output ends with the process
};

}  // namespace

int32_t OutputRestMs() {
  const int32_t ms = TestVariableMs(kOutputRestVariable, kOutputRestMs);
  return ms ? ms : kOutputRestMs;
}

std::unique_ptr<SoundDevice> OpenSdlSoundDevice(int32_t& error, int32_t restAfterMs) {
  auto device = std::make_unique<SdlSoundDevice>(restAfterMs);
  error = device->Open();
  if (error != kSoundOpenOk) return nullptr;
  return device;
}

bool SdlSoundOutputOpen(SoundDevice& device) { return static_cast<SdlSoundDevice&>(device).OutputOpen(); }

uint32_t SdlSoundDeviceId(SoundDevice& device) { return static_cast<SdlSoundDevice&>(device).DeviceId(); }

bool SdlSoundOutputLeftRunning() { return g_outputLeftRunning.load(); }

void CloseSdlSoundOutputsLeftRunning() {
  std::lock_guard<std::mutex> lk(g_slotsMutex);
  for (CallbackSlot& slot : g_slots) {
    if (!slot.left) continue;
    SDL_CloseAudioDevice(slot.left);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // the left device's share
    slot.left = 0;
    slot.taken = false;
  }
  g_outputLeftRunning.store(false);
}

void HoldSdlSoundOutputForTests(uint32_t id, bool hold) {
  if (hold)
    SDL_LockAudioDevice(id);
  else
    SDL_UnlockAudioDevice(id);
}

bool SdlAudioStartedForTests() { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }

bool SdlWaveToPcm(const uint8_t* file, uint32_t size, std::vector<uint8_t>& pcm, SoundFormat& format) {
  SdlThreadDataFreed freed;  // a damaged file leaves the text of its error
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
