// The state a sound decoder module keeps in a sound record while a stream is open. Both decoder modules are told
// to end every channel that closes, so each state says which module owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/sound_record.h"
#include "plugins/sound_stream.h"

struct DecoderState {
  explicit DecoderState(uint8_t kind) : owner(kind) {}
  virtual ~DecoderState() = default;
  // Decodes up to `bytes` of 16-bit PCM (1 or 2 channels) into `out`; the bytes given, 0 at the end, <0 on error.
  virtual int64_t Decode(uint8_t* out, uint32_t bytes) = 0;
  // Moves to a frame; false when it cannot.
  virtual bool SeekFrame(uint64_t frame) = 0;

  uint8_t owner;  // the SoundStreamKind of the module that made it
  uint16_t blockAlign = 4;
  std::vector<uint8_t> pending;  // decoded bytes not yet taken
  size_t pendingAt = 0;
};

// The stream reader over a decoder state.
const PcmSource& DecoderPcmSource();
// The state of a record when the module of `kind` owns it, else null.
DecoderState* DecoderOf(SoundRecord& r, uint8_t kind);
// The shared entries: decode the next half into the staging block, seek to ms, end the state.
int DecodeHalfWith(SoundRecord& r, uint8_t kind);
int SetPositionWith(SoundRecord& r, uint8_t kind, int32_t ms);
int EndDecoderWith(SoundRecord& r, uint8_t kind);
// Fills the record's format for 16-bit PCM of `channels` (1 or 2) at `rate`, and its length.
void SetDecodedFormat(SoundRecord& r, uint16_t channels, uint32_t rate, int64_t frames);
