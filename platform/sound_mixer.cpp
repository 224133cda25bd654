/*
 * Mixes ring buffers of 8- or 16-bit, mono or stereo PCM in software into one stereo stream at
 * kSoundDeviceRate, and estimates which part of each buffer is being heard. Each buffer is read at
 * a 32.32 fixed-point position advanced by its step, interpolated, and scaled by gains made from
 * volume and pan in hundredths of a decibel. Every call takes mutex_. audible_ counts playing,
 * non-silent buffers, so onStart_ fires when the first one starts. Each mix records where every
 * buffer stood and when the mix begins to be heard, and HeardPosition reads the heard cursor from
 * that record.
 */
#include "platform/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/reset_for_tests.h"

namespace plat {

WaveToPcmFn g_WaveToPcm = nullptr;
const StartValues kStart(PlatformStartValues(), g_WaveToPcm);

// Gain is kUnityGain × 10^(level/2000). For example, -600 gives about 0.501 of unity and -2000 one
// tenth. kSoundSilence and below give 0, and levels above 0 are capped at unity.
int32_t GainFromHundredthsDb(int32_t level) {
  if (level <= kSoundSilence) return 0;
  if (level >= 0) return kUnityGain;
  return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, level / 2000.0)));
}

SoundMixer::Buffer* SoundMixer::Find(int32_t id) {
  for (Buffer& b : buffers_)
    if (b.id == id) return &b;
  return nullptr;
}

// The volume gain times each side's pan gain, rescaled by 2^30. For example, pan 600 leaves the
// right side at the volume gain and lowers the left side by 6 dB, to about half of it.
void SoundMixer::UpdateGains(Buffer& b) {
  int32_t g = GainFromHundredthsDb(b.volume);
  // A positive pan lowers the left side, a negative one the right side.
  int32_t left = b.pan > 0 ? GainFromHundredthsDb(-b.pan) : kUnityGain;
  int32_t right = b.pan < 0 ? GainFromHundredthsDb(b.pan) : kUnityGain;
  b.gainLeft = static_cast<int32_t>((static_cast<int64_t>(g) * left) >> 30);
  b.gainRight = static_cast<int32_t>((static_cast<int64_t>(g) * right) >> 30);
}

int32_t SoundMixer::CreateBuffer(const SoundFormat& format, uint32_t bytes) {
  if ((format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) || format.rate == 0)
    return 0;
  uint32_t align = format.BlockAlign();
  if (bytes < align || bytes % align != 0) return 0;
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer b;
  b.id = nextId_++;
  // Ids stay positive, so 0 can signal failure: a counter at zero or below restarts at 1.
  if (nextId_ <= 0) nextId_ = 1;
  b.format = format;
  // The buffer starts silent: 128 is the midpoint of unsigned 8-bit samples and 0 that of signed
  // 16-bit ones.
  b.bytes.assign(bytes, format.bits == 8 ? 128 : 0);
  b.frames = bytes / align;
  // Step is source frames per device frame in 32.32 fixed point. A rate equal to kSoundDeviceRate
  // gives 1<<32, and half that rate gives 1<<31.
  b.step = (static_cast<uint64_t>(format.rate) << 32) / kSoundDeviceRate;
  buffers_.push_back(std::move(b));
  return buffers_.back().id;
}

void SoundMixer::ReleaseBuffer(int32_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  // Keeps audible_ equal to the number of playing, non-silent buffers, as Play, Stop and
  // SetBufferSilent also do.
  if (Buffer* b = Find(id); b && b->playing && !b->silent) audible_.fetch_sub(1, std::memory_order_acq_rel);
  buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(), [id](const Buffer& b) { return b.id == id; }),
                 buffers_.end());
}

bool SoundMixer::WriteBuffer(int32_t id, uint32_t offset, const uint8_t* data, uint32_t bytes) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  uint32_t size = static_cast<uint32_t>(b->bytes.size());
  if (bytes > size) bytes = size;
  // Writes wrap around the ring. With size 100, offset 90 and 20 bytes, 10 bytes go to 90..99 and
  // 10 to 0..9. More than the buffer's size is cut down to it.
  offset %= size;
  uint32_t first = std::min(bytes, size - offset);
  std::memcpy(b->bytes.data() + offset, data, first);
  std::memcpy(b->bytes.data(), data + first, bytes - first);
  return true;
}

uint32_t SoundMixer::ReadBuffer(int32_t id, uint32_t offset, uint8_t* out, uint32_t bytes) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return 0;
  uint32_t size = static_cast<uint32_t>(b->bytes.size());
  if (bytes > size) bytes = size;
  // Reads wrap like WriteBuffer's writes and return the count copied, which is at most the
  // buffer's size.
  offset %= size;
  uint32_t first = std::min(bytes, size - offset);
  std::memcpy(out, b->bytes.data() + offset, first);
  std::memcpy(out + first, b->bytes.data(), bytes - first);
  return bytes;
}

bool SoundMixer::Play(int32_t id) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    Buffer* b = Find(id);
    if (!b) return false;
    if (!b->playing) {
      // Only a start from stopped is counted, so calling Play again on a playing buffer leaves
      // audible_ unchanged.
      if (!b->silent) first = audible_.fetch_add(1, std::memory_order_acq_rel) == 0;
      b->mixSerial = b->prevSerial = 0;  // heard from where it stands until the device takes it
    }
    b->playing = true;
  }
  // onStart_ runs after the lock is released, so it can call back into the mixer without blocking
  // on the non-recursive mutex.
  if (first && onStart_) onStart_();
  return true;
}

bool SoundMixer::Stop(int32_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  if (b->playing && !b->silent) audible_.fetch_sub(1, std::memory_order_acq_rel);
  b->playing = false;
  return true;
}

void SoundMixer::SetBufferSilent(int32_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b || b->silent) return;
  // A playing buffer leaves the count once here; after that, silent makes Play, Stop and
  // ReleaseBuffer skip it.
  if (b->playing) audible_.fetch_sub(1, std::memory_order_acq_rel);
  b->silent = true;
}

bool SoundMixer::IsPlaying(int32_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  return b && b->playing;
}

bool SoundMixer::GetPlayCursor(int32_t id, uint32_t& cursor) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  // The whole-frame part of the position times the frame size gives a byte offset; the fraction is
  // dropped.
  cursor = static_cast<uint32_t>(b->position >> 32) * b->format.BlockAlign();
  return true;
}

uint64_t SoundMixer::HeardPosition(const Buffer& b) const {
  // Serial 0 never names a mix, so after Play or SetPlayCursor the stored position is returned
  // until a mix takes the buffer.
  if (!b.playing || b.mixSerial != last_.serial || last_.frames == 0) return b.position;
  const uint32_t now = TimeGetTime();
  // Where the buffer is heard `mark`'s mix into, from `from` at `step`; a clock set back to before it gives `from`.
  auto into = [&](const MixMark& mark, uint64_t from, uint64_t step) -> uint64_t {
    const int32_t ms = std::max(static_cast<int32_t>(now - mark.heardFromMs), 0);
    const uint64_t elapsed = std::min<uint64_t>(static_cast<uint64_t>(ms) * kSoundDeviceRate / 1000, mark.frames);
    // Below one mix's advance (step x frames, at most about 2^50): no overflow, never past the mix's end.
    return (from + step * elapsed) % (static_cast<uint64_t>(b.frames) << 32);
  };
  // The signed difference keeps working across a wrap of the 32-bit millisecond clock. Once the
  // last mix has been heard in full, the buffer stands at position, the end of that mix.
  if (last_.heardKnown && static_cast<int32_t>(now - last_.heardFromMs) >= 0) {
    const uint64_t elapsed = static_cast<uint64_t>(now - last_.heardFromMs) * kSoundDeviceRate / 1000;
    return elapsed >= last_.frames ? b.position : into(last_, b.mixFrom, b.mixStep);
  }
  // The last mix is not heard yet: the one before it still plays, if the buffer was in it.
  if (b.prevSerial != before_.serial || before_.frames == 0) return b.mixFrom;
  return before_.heardKnown ? into(before_, b.prevFrom, b.prevStep) : b.prevFrom;
}

bool SoundMixer::GetHeardCursor(int32_t id, uint32_t& cursor) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  cursor = static_cast<uint32_t>(HeardPosition(*b) >> 32) * b->format.BlockAlign();
  return true;
}

bool SoundMixer::SetPlayCursor(int32_t id, uint32_t cursor) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  // The byte cursor becomes a frame wrapped into the ring, with a zero fraction. For 16-bit stereo
  // (4 bytes a frame), cursor 10 lands on frame 2.
  b->position = static_cast<uint64_t>((cursor / b->format.BlockAlign()) % b->frames) << 32;
  b->mixSerial = b->prevSerial = 0;
  return true;
}

bool SoundMixer::SetVolume(int32_t id, int32_t hundredthsDb) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  b->volume = std::clamp(hundredthsDb, kSoundSilence, 0);
  UpdateGains(*b);
  return true;
}

bool SoundMixer::SetPan(int32_t id, int32_t pan) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  // The pan range is symmetric, from kSoundSilence to its negation.
  b->pan = std::clamp(pan, kSoundSilence, -kSoundSilence);
  UpdateGains(*b);
  return true;
}

bool SoundMixer::SetFrequency(int32_t id, uint32_t hz) {
  std::lock_guard<std::mutex> lk(mutex_);
  Buffer* b = Find(id);
  if (!b) return false;
  // 0 restores the buffer's own rate; any value is then kept between 100 and 200000 Hz.
  if (hz == 0) hz = b->format.rate;
  hz = std::clamp<uint32_t>(hz, 100, 200000);
  b->step = (static_cast<uint64_t>(hz) << 32) / kSoundDeviceRate;
  return true;
}

size_t SoundMixer::BufferCount() {
  std::lock_guard<std::mutex> lk(mutex_);
  return buffers_.size();
}

namespace {

template <int Bits>
inline int32_t Sample(const uint8_t* p) {
  if constexpr (Bits == 8) {
    // Unsigned 8-bit samples centred on 128 are widened to the 16-bit range: 0 gives -32768 and
    // 255 gives 32512.
    return (static_cast<int32_t>(p[0]) - 128) << 8;
  } else {
    // Little-endian signed 16-bit, assembled byte by byte whatever the host's byte order.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  }
}

// One buffer into the accumulator: linear interpolation between the frame under the cursor and the next one (the
// ring wraps), then the side gains.
template <int Bits, int Channels>
void MixOne(const uint8_t* data, uint32_t frames, uint64_t& position, uint64_t step, int32_t gainL, int32_t gainR,
            int32_t* acc, uint32_t count) {
  constexpr uint32_t kAlign = Channels * (Bits / 8);
  constexpr uint32_t kSecond = Bits / 8;
  const uint64_t wrap = static_cast<uint64_t>(frames) << 32;
  uint64_t pos = position;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = static_cast<uint32_t>(pos >> 32);
    uint32_t next = index + 1 == frames ? 0 : index + 1;
    int64_t frac = static_cast<int64_t>(pos & 0xFFFFFFFFu);
    const uint8_t* a = data + static_cast<size_t>(index) * kAlign;
    const uint8_t* b = data + static_cast<size_t>(next) * kAlign;
    int32_t l0 = Sample<Bits>(a), l1 = Sample<Bits>(b);
    // The difference is multiplied by frac in 64 bits, so it cannot overflow before the 32-bit
    // shift.
    int32_t left = l0 + static_cast<int32_t>(((l1 - l0) * frac) >> 32);
    int32_t right = left;
    if constexpr (Channels == 2) {
      int32_t r0 = Sample<Bits>(a + kSecond), r1 = Sample<Bits>(b + kSecond);
      right = r0 + static_cast<int32_t>(((r1 - r0) * frac) >> 32);
    }
    acc[2 * i] += static_cast<int32_t>((static_cast<int64_t>(left) * gainL) >> 30);
    acc[2 * i + 1] += static_cast<int32_t>((static_cast<int64_t>(right) * gainR) >> 30);
    pos += step;
    // A step above 1<<32 can carry pos more than once past the ring's end; the modulo folds it
    // back.
    if (pos >= wrap) pos %= wrap;
  }
  position = pos;
}

}  // namespace

void SoundMixer::MixLocked(int32_t* acc, uint32_t frames, std::optional<uint32_t> heardFromMs) {
  // Serials skip 0, the value that marks a buffer as in no mix.
  if (++mixSerial_ == 0) mixSerial_ = 1;
  before_ = last_;
  if (!before_.heardKnown && heardFromMs) {
    // The device plays its mixes back to back: the one whose time was not known ends as this one begins.
    const double ms = before_.frames * 1000.0 / kSoundDeviceRate;
    // For example, a mix whose length is a tenth of kSoundDeviceRate frames lasts 100 ms, so it
    // was heard from 100 ms before this one.
    before_.heardFromMs = *heardFromMs - static_cast<uint32_t>(std::lround(ms));
    before_.heardKnown = true;
  }
  last_ = {mixSerial_, heardFromMs.value_or(0), frames, heardFromMs.has_value()};
  for (Buffer& b : buffers_) {
    if (!b.playing || b.frames == 0) continue;
    // The start and step of this mix and of the one before are kept, so HeardPosition can
    // interpolate within whichever mix is playing.
    b.prevFrom = b.mixFrom;
    b.prevStep = b.mixStep;
    b.prevSerial = b.mixSerial;
    b.mixFrom = b.position;
    b.mixStep = b.step;
    b.mixSerial = mixSerial_;
    const uint8_t* d = b.bytes.data();
    if (b.format.bits == 16 && b.format.channels == 2)
      MixOne<16, 2>(d, b.frames, b.position, b.step, b.gainLeft, b.gainRight, acc, frames);
    else if (b.format.bits == 16)
      MixOne<16, 1>(d, b.frames, b.position, b.step, b.gainLeft, b.gainRight, acc, frames);
    else if (b.format.channels == 2)
      MixOne<8, 2>(d, b.frames, b.position, b.step, b.gainLeft, b.gainRight, acc, frames);
    else
      MixOne<8, 1>(d, b.frames, b.position, b.step, b.gainLeft, b.gainRight, acc, frames);
  }
}

// Adds into the caller's accumulator without clearing it; the accumulator holds 2 × frames
// interleaved stereo values.
void SoundMixer::MixInto(int32_t* accumulator, uint32_t frames) {
  std::lock_guard<std::mutex> lk(mutex_);
  MixLocked(accumulator, frames, TimeGetTime());
}

void SoundMixer::Mix(int16_t* out, uint32_t frames) { Mix(out, frames, TimeGetTime()); }

void SoundMixer::Mix(int16_t* out, uint32_t frames, std::optional<uint32_t> heardFromMs) {
  std::lock_guard<std::mutex> lk(mutex_);
  // Cleared first because MixLocked only adds; the sum is then clamped to int16.
  scratch_.assign(static_cast<size_t>(frames) * 2, 0);
  MixLocked(scratch_.data(), frames, heardFromMs);
  for (size_t i = 0; i < scratch_.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(scratch_[i], -32768, 32767));
}

// Estimates when the period now asked for begins to be heard, by tracking bounds on how much the
// output holds. The first call knows nothing. For a 10 ms period asked at 0, 4 and 14 ms, the
// second call gives low 6 and high 10 and returns 12. The third gives low 5 and high 10 and
// returns 22.
std::optional<uint32_t> PeriodTiming::Take(uint32_t nowMs, double periodMs) {
  if (!started_) {
    started_ = true;
    lastMs_ = nowMs;
    heldLow_ = periodMs;  // none of it played yet; no more is known
    return std::nullopt;
  }
  // What it held as it asked: what it held after the last period less what it has played since (a clock set back
  // played nothing), and between nothing and one period.
  const double since = std::max(static_cast<double>(static_cast<int32_t>(nowMs - lastMs_)), 0.0);
  double low = std::max(heldLow_ - since, 0.0);
  double high = bounded_ ? std::min(heldHigh_ - since, periodMs) : periodMs;
  // Bounds that cross show the estimate was lost, so it restarts from anywhere between empty and
  // one period.
  if (low > high) {
    low = 0;
    high = periodMs;
  }
  bounded_ = true;
  lastMs_ = nowMs;
  // The bounds carried on loosen by a millisecond a period: the clock counts whole ones, and the output's own clock
  // may run a little fast or slow.
  heldLow_ = low + periodMs - 1;
  heldHigh_ = high + periodMs + 1;
  // The midpoint of what is held ahead of it is when this period's sound starts to be heard.
  return nowMs + static_cast<uint32_t>(std::lround((low + high) / 2));
}

}  // namespace plat
