// The software mixer that stands in for the sound card's secondary buffers. A buffer is a looping byte ring in its
// sound's own format (8 or 16 bits, 1 or 2 channels, any rate); the mixer resamples every playing buffer linearly to
// the device rate, applies its volume and pan and sums them into 16-bit stereo. At the device rate, full volume and
// centre pan a buffer's samples pass unchanged.
//
// Volume and pan are in hundredths of a decibel as the engine computes them: volume -10,000 (silent) .. 0, pan
// -10,000 (right silent) .. +10,000 (left silent). Every call takes the mixer's lock; the audio callback takes only it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace plat {

constexpr uint32_t kSoundDeviceRate = 48000;  // frames per second; 16-bit stereo
constexpr int32_t kSoundSilence = -10000;
constexpr int32_t kUnityGain = 1 << 30;

struct SoundFormat {
  uint16_t channels = 0;  // 1 or 2
  uint32_t rate = 0;      // frames per second
  uint16_t bits = 0;      // 8 or 16
  uint32_t BlockAlign() const { return channels * (bits / 8u); }
};

class SoundMixer {
 public:
  // A new stopped buffer of `bytes` (a whole number of frames, zero-filled); its id, or 0 for an unusable format.
  int32_t CreateBuffer(const SoundFormat& format, uint32_t bytes);
  void ReleaseBuffer(int32_t id);
  // Copies into the ring at `offset` (wrapping at its end), like writing the parts a lock gives; false for no buffer.
  bool WriteBuffer(int32_t id, uint32_t offset, const uint8_t* data, uint32_t bytes);
  // Copies out of the ring at `offset` (wrapping); the bytes copied, 0 for no buffer.
  uint32_t ReadBuffer(int32_t id, uint32_t offset, uint8_t* out, uint32_t bytes);
  bool Play(int32_t id);  // always looping
  bool Stop(int32_t id);  // the cursor stays where it is
  // The mix cursor: byte offset of the next frame the device will take; false for no buffer. The ring may be
  // rewritten only behind the heard cursor, but the device never reads past this one.
  bool GetPlayCursor(int32_t id, uint32_t& cursor);
  // The heard cursor: byte offset of the frame being heard now. The device plays what it took in a mix over the
  // period after the time the mix says it starts to be heard (see Mix), so for a buffer in the mix being heard it
  // lies between where that mix began and where it ended, moving on with the clock (plat::TimeGetTime), and stops at
  // the mix cursor when the next mix is late (a clock set back to before the mix gives where it began). A mix not
  // known to be heard yet is heard from where it began. A buffer that is stopped or was in neither of the last two
  // mixes is heard where it stands.
  bool GetHeardCursor(int32_t id, uint32_t& cursor);
  bool SetPlayCursor(int32_t id, uint32_t cursor);
  bool SetVolume(int32_t id, int32_t hundredthsDb);
  bool SetPan(int32_t id, int32_t pan);
  bool SetFrequency(int32_t id, uint32_t hz);
  bool IsPlaying(int32_t id);
  // Marks a buffer whose content is silence by construction: playing it does not keep a resting device awake.
  void SetBufferSilent(int32_t id);
  // True while any buffer not marked silent plays. A device may rest (stop taking the mix) while none does: the mix
  // is silence then, and the cursors of silent buffers may stand still.
  bool AnyAudible() const { return audible_.load(std::memory_order_acquire) > 0; }
  // Called outside the mixer's lock, on the calling thread, each time such a buffer starts while none was playing.
  // Set by the device before the mixer is used by anyone else.
  void SetAudibleStartListener(std::function<void()> listener) { onStart_ = std::move(listener); }

  // Mixes `frames` stereo frames into `out` (interleaved), advancing every playing buffer's cursor by what it gave.
  // The device starts to play them at once, or at `heardFromMs` on the clock; without a time it is not known yet
  // (see PeriodTiming), and they count as not heard until the next mix, which is heard right after them.
  void Mix(int16_t* out, uint32_t frames);
  void Mix(int16_t* out, uint32_t frames, std::optional<uint32_t> heardFromMs);
  // The same, summing into 32-bit stereo without clamping (the benchmark and other mixers).
  void MixInto(int32_t* accumulator, uint32_t frames);

  size_t BufferCount();

 private:
  struct Buffer {
    int32_t id = 0;
    SoundFormat format;
    std::vector<uint8_t> bytes;
    uint32_t frames = 0;
    uint64_t position = 0;                // frames, 32.32 fixed point
    uint64_t step = 0;                    // per device frame, 32.32
    uint64_t mixFrom = 0, mixStep = 0;    // position and step at the start of its last mix
    uint32_t mixSerial = 0;               // that mix's number (0: none since it stood still)
    uint64_t prevFrom = 0, prevStep = 0;  // the same for the mix before
    uint32_t prevSerial = 0;
    int32_t gainLeft = kUnityGain, gainRight = kUnityGain;  // 2.30
    int32_t volume = 0, pan = 0;
    bool playing = false;
    bool silent = false;  // see SetBufferSilent
  };
  Buffer* Find(int32_t id);
  uint64_t HeardPosition(const Buffer& b) const;
  static void UpdateGains(Buffer& b);
  void MixLocked(int32_t* accumulator, uint32_t frames, std::optional<uint32_t> heardFromMs);
  // A mix as the device plays it: its number, when it starts to be heard (if known yet) and how many device frames
  // it made.
  struct MixMark {
    uint32_t serial = 0, heardFromMs = 0, frames = 0;
    bool heardKnown = true;
  };

  std::mutex mutex_;
  std::vector<Buffer> buffers_;
  std::vector<int32_t> scratch_;
  int32_t nextId_ = 1;
  uint32_t mixSerial_ = 0;           // numbers the mixes; 0 is never used
  MixMark last_, before_;            // the last mix and the one before it
  std::atomic<int32_t> audible_{0};  // buffers playing and not silent
  std::function<void()> onStart_;
};

// The 2.30 linear gain of a level in hundredths of a decibel (0 for -10,000 and below, 2^30 for 0 and above).
int32_t GainFromHundredthsDb(int32_t level);

// When an output that plays its periods back to back starts to play each period it takes. All it tells is when it
// asks for one: then it still holds between nothing and one period (a sound server keeps some queued, and its own
// latency on top), which bounds when the new period begins; the bounds of the periods before carry over with the
// clock, as the output plays on. The middle of what they leave is taken: while the output keeps to that, the time
// is never more than half a period off. A period taken while the bounds cannot all hold (the output ran dry, or the
// clock jumped) starts them anew. A new stream's first period is played only once the sound server starts the stream,
// which can be more than a second later on an idle server; nothing but the next request shows when it did, so until
// then its time is not known.
class PeriodTiming {
 public:
  // A new stream: its first period's time is not known.
  void Restart() { *this = PeriodTiming(); }
  // The output asks for a period of `periodMs` at `nowMs`: when it starts to play it, if known.
  std::optional<uint32_t> Take(uint32_t nowMs, double periodMs);

 private:
  bool started_ = false;               // a period was taken since the restart
  bool bounded_ = false;               // heldHigh_ holds (false until the stream's second period)
  uint32_t lastMs_ = 0;                // when the last period was taken
  double heldLow_ = 0, heldHigh_ = 0;  // ms the output held right after that, at least and at most
};

// A platform's converter of WAV data in formats other than 8/16-bit PCM (ADPCM, float, ...) to 16-bit PCM at the
// file's rate and channel count. False when the data cannot be converted. Filled by the SDL backend.
using WaveToPcmFn = bool (*)(const uint8_t* file, uint32_t size, std::vector<uint8_t>& pcm, SoundFormat& format);
extern WaveToPcmFn g_WaveToPcm;

}  // namespace plat
