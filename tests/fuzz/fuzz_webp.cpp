// Fuzz entry: a WebP file through the WebP decoder.
#include "tests/fuzz/decoder_fuzz.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::string error;
  return {EncodeWebpLossless(FuzzSeedPicture(9, 6), error), EncodeWebpLossless(FuzzSeedPicture(1, 1), error)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(DecodeWebp, data, size); }
