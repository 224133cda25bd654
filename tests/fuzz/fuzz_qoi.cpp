// Fuzz entry: a QOI file through the QOI decoder.
#include "tests/fuzz/decoder_fuzz.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const RgbaImage picture = FuzzSeedPicture(15, 4);
  return {BuildQoi(picture, 4), BuildQoi(picture, 3), BuildQoi(FuzzSeedPicture(1, 1))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(DecodeQoi, data, size); }
