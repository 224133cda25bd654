/*
 * Adapts a DecoderState to the stream layer's PcmSource. Reads are served from a buffer of decoded
 * bytes, which Decode refills 16384 bytes at a time, and a seek empties that buffer and turns a
 * byte offset into a frame by blockAlign. The shared entries first check, through DecoderOf, that
 * the record's state belongs to the calling module's kind before they fill a half, seek or delete
 * it, so each module ends only its own state. SetDecodedFormat describes the output as 16-bit PCM
 * and rounds the length to the nearest millisecond.
 */
#include "plugins/decoder_state.h"

#include <algorithm>
#include <cstring>

namespace {

// Loops until n bytes are given. An end, or an error after some bytes, returns the short count,
// and the decoder's negative error is returned only when nothing was given yet.
int64_t ReadDecoded(SoundRecord& r, uint8_t* out, uint32_t n, void*) {
  auto* d = static_cast<DecoderState*>(r.decoder);
  if (!d) return -1;
  uint32_t given = 0;
  while (given < n) {
    if (d->pendingAt < d->pending.size()) {
      size_t take = std::min<size_t>(n - given, d->pending.size() - d->pendingAt);
      std::memcpy(out + given, d->pending.data() + d->pendingAt, take);
      d->pendingAt += take;
      given += static_cast<uint32_t>(take);
      continue;
    }
    // The buffer is grown before Decode so it has room, then trimmed to the bytes decoded, so the
    // next pass finds pendingAt below its size.
    d->pending.resize(16384);
    d->pendingAt = 0;
    int64_t got = d->Decode(d->pending.data(), static_cast<uint32_t>(d->pending.size()));
    if (got <= 0) {
      d->pending.clear();
      if (got < 0 && given == 0) return got;
      break;
    }
    d->pending.resize(static_cast<size_t>(got));
  }
  return given;
}

bool SeekDecoded(SoundRecord& r, uint64_t offset, void*) {
  auto* d = static_cast<DecoderState*>(r.decoder);
  if (!d) return false;
  // Bytes decoded before the seek must not be served after it.
  d->pending.clear();
  d->pendingAt = 0;
  // A byte offset of 4096 with blockAlign 4 seeks frame 1024; a zero blockAlign counts as 1.
  return d->SeekFrame(offset / (d->blockAlign ? d->blockAlign : 1));
}

const PcmSource kDecoderSource{ReadDecoded, SeekDecoded, nullptr};

}  // namespace

const PcmSource& DecoderPcmSource() { return kDecoderSource; }

DecoderState* DecoderOf(SoundRecord& r, uint8_t kind) {
  auto* d = static_cast<DecoderState*>(r.decoder);
  return d && d->owner == kind ? d : nullptr;
}

int DecodeHalfWith(SoundRecord& r, uint8_t kind) {
  if (!DecoderOf(r, kind)) return -1;
  return FillStreamHalf(r, kDecoderSource);
}

int SetPositionWith(SoundRecord& r, uint8_t kind, int32_t ms) {
  if (!DecoderOf(r, kind)) return -1;
  return SeekStream(r, ms, kDecoderSource, nullptr);
}

int EndDecoderWith(SoundRecord& r, uint8_t kind) {
  DecoderState* d = DecoderOf(r, kind);
  // A state owned by the other kind is left in place, and the result is 0 either way.
  if (!d) return 0;
  delete d;
  r.decoder = nullptr;
  return 0;
}

void SetDecodedFormat(SoundRecord& r, uint16_t channels, uint32_t rate, int64_t frames) {
  r.format = SoundWaveFormat{};
  r.format.formatTag = 1;
  r.format.channels = channels;
  r.format.samplesPerSec = rate;
  r.format.bitsPerSample = 16;
  r.format.blockAlign = static_cast<uint16_t>(channels * 2);
  r.format.avgBytesPerSec = rate * r.format.blockAlign;
  r.bytesPerSecond = r.format.avgBytesPerSec;
  // Negative frames count as 0 and a zero rate gives 0; at 8000 Hz, 12 frames give (12000 + 4000)
  // / 8000 = 2 ms, so 1.5 rounds up.
  r.lengthMs = rate ? (std::max<int64_t>(frames, 0) * 1000 + rate / 2) / rate : 0;
}
