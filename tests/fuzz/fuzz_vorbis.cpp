// Fuzz entry: an Ogg Vorbis sound through the QVOGG module and the stream reader (tests/fuzz/sound_decoder_fuzz.h).
#include <cstdint>
#include <vector>

#include "tests/fuzz/sound_decoder_fuzz.h"
#include "tests/sound/encoders.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  // Short sounds: stereo, mono at another rate, and five channels (mixed down by the module).
  return {EncodeVorbis(TestSignal(2400, 2), 2, 48000), EncodeVorbis(TestSignal(1200, 1), 1, 11025),
          EncodeVorbis(TestSignal(1200, 5), 5, 22050)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSoundDecoder(kStreamOgg, data, size);
}
