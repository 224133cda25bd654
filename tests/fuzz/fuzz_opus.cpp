// Fuzz entry: an Opus sound through the QVOPS module and the stream reader (tests/fuzz/sound_decoder_fuzz.h).
#include <cstdint>
#include <vector>

#include "tests/fuzz/sound_decoder_fuzz.h"
#include "tests/sound/encoders.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  // Short sounds: stereo, mono, and six channels (mixed down by the library).
  return {EncodeOpus(TestSignal(4800, 2), 2), EncodeOpus(TestSignal(2400, 1), 1), EncodeOpus(TestSignal(2400, 6), 6)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSoundDecoder(kStreamOpus, data, size);
}
