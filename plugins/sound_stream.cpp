#include "plugins/sound_stream.h"

#include <algorithm>
#include <cstring>

namespace {

int64_t MsToBytes(const SoundRecord& r, int64_t ms) { return ms * r.bytesPerSecond / 1000; }

int64_t RoundDownToFrame(const SoundRecord& r, int64_t bytes) {
  int64_t align = r.format.blockAlign ? r.format.blockAlign : 1;
  return bytes - bytes % align;
}

// Unsigned 8-bit samples are silent at 0x80; 0x00 would be the most negative level.
int SilenceByte(const SoundRecord& r) { return r.format.bitsPerSample == 8 ? 0x80 : 0; }

int64_t ReadMemory(SoundRecord& r, uint8_t* out, uint32_t n, void*) {
  if (!r.pcm || r.readOffset >= r.pcmBytes) return 0;
  uint32_t take = std::min(n, r.pcmBytes - r.readOffset);
  std::memcpy(out, r.pcm + r.readOffset, take);
  r.readOffset += take;
  return take;
}

bool SeekMemory(SoundRecord& r, uint64_t offset, void*) {
  r.readOffset = static_cast<uint32_t>(std::min<uint64_t>(offset, r.pcmBytes));
  return true;
}

const PcmSource kMemorySource{ReadMemory, SeekMemory, nullptr};

}  // namespace

const PcmSource& MemoryPcmSource() { return kMemorySource; }

int SeekStream(SoundRecord& r, int32_t ms, const PcmSource& source, int64_t* seekBytes) {
  int64_t at = ms;
  if (at >= r.lengthMs) at = std::max<int64_t>(r.lengthMs - 10, 0);
  int64_t align = r.format.blockAlign ? r.format.blockAlign : 1;
  if (at < 0) r.leadSilence += RoundDownToFrame(r, MsToBytes(r, -at));
  int64_t offset = RoundDownToFrame(r, MsToBytes(r, std::max<int64_t>(at, 0)));
  // The last frame at most, and never past the data.
  if (r.streamKind == kStreamPcm) offset = std::min<int64_t>(offset, std::max<int64_t>(r.pcmBytes - align, 0));
  // The reader counts from where its data starts: the lead silence is written before it moves.
  r.readerPos = offset;
  if (seekBytes) *seekBytes = MsToBytes(r, at);
  return source.seek(r, static_cast<uint64_t>(offset), source.ctx) ? 0 : kStreamSeekFailed;
}

int FillStreamHalf(SoundRecord& r, const PcmSource& source) {
  const int64_t half = r.bufferBytes / 2;
  if (!r.staging || half <= 0) return kStreamReadFailed;
  int64_t filled = 0;
  if (r.carryBytes > 0 && r.carry) {
    filled = std::min<int64_t>(r.carryBytes, kSoundCarryBytes);
    std::memcpy(r.staging, r.carry, static_cast<size_t>(filled));
  }
  r.carryBytes = 0;
  int result = 0;
  bool progress = true;  // bytes came since the last wrap: a wrap that brings none would loop for ever
  while (filled < half) {
    if (r.leadSilence > 0) {
      int64_t n = std::min(r.leadSilence, half - filled);
      std::memset(r.staging + filled, SilenceByte(r), static_cast<size_t>(n));
      filled += n;
      r.leadSilence -= n;
      continue;
    }
    int64_t endBytes = RoundDownToFrame(r, MsToBytes(r, r.endMs));
    int64_t n = kSoundCarryBytes;
    if (r.readerPos + n >= endBytes) n = std::max<int64_t>(RoundDownToFrame(r, endBytes - r.readerPos), 0);
    int64_t got = n > 0 ? source.read(r, r.staging + filled, static_cast<uint32_t>(n), source.ctx) : 0;
    if (got < 0) {
      result = kStreamReadFailed;
      break;
    }
    if (got > 0) {
      filled += got;
      r.readerPos += got;
      progress = true;
      continue;
    }
    // The end point: the last pass ends in silence, any other goes back to the loop point.
    if (r.playCount == 1 || !progress) break;
    r.playCount = std::max(r.playCount - 1, 0);
    r.pendingEndMs = r.endMs;
    r.pendingLoopMs = r.loopMs;
    if (r.loopMs >= r.endMs) r.loopMs = 0;
    progress = false;
    if (SeekStream(r, r.loopMs, source, nullptr) != 0) {
      result = kStreamSeekFailed;
      break;
    }
  }
  if (filled < half) {
    std::memset(r.staging + filled, SilenceByte(r), static_cast<size_t>(half - filled));
  } else if (filled > half && r.carry) {
    r.carryBytes = static_cast<int32_t>(filled - half);
    std::memcpy(r.carry, r.staging + half, static_cast<size_t>(r.carryBytes));
  }
  return result;
}
