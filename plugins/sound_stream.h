// The stream reader shared by every kind of sound: it fills half a buffer into the record's staging block from a
// source of PCM bytes (a WAV file in memory, or a decoder module), with the lead silence of a negative start, the
// end point, the play count, the loop point and the carry of what went past the half. One implementation, so
// that WAV, Ogg Vorbis and Opus sounds loop and end alike.
#pragma once

#include <cstdint>

#include "plugins/sound_record.h"

struct PcmSource {
  // Copies up to `n` bytes of PCM at the source's position into `out` and moves on; the bytes given (0 at the end
  // of the data), or negative when the decoder failed.
  int64_t (*read)(SoundRecord& r, uint8_t* out, uint32_t n, void* ctx) = nullptr;
  // Moves the source to byte `offset` of the PCM (a whole frame); false when it cannot.
  bool (*seek)(SoundRecord& r, uint64_t offset, void* ctx) = nullptr;
  void* ctx = nullptr;
};

// Result codes of the reader.
constexpr int kStreamReadFailed = -3030;
constexpr int kStreamSeekFailed = -3050;

// Fills half a buffer (bufferBytes / 2) into the staging block; 0, or a negative code (the half is then silence).
int FillStreamHalf(SoundRecord& r, const PcmSource& source);
// Puts the reader at `ms` (past the length: 10 ms before the end; negative: that much lead silence first). The
// seek's byte position (negative for a negative start) goes to `seekBytes`. 0, or a negative code.
int SeekStream(SoundRecord& r, int32_t ms, const PcmSource& source, int64_t* seekBytes);
// The reader for PCM held in memory (r.pcm, r.pcmBytes).
const PcmSource& MemoryPcmSource();
