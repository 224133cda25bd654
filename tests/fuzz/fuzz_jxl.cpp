// Fuzz entry: a JPEG XL file through the JPEG XL decoder and the module's provider.
#include "tests/fuzz/decoder_fuzz.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::string error;
  return {EncodeJxlLossless(FuzzSeedPicture(9, 6), error), EncodeJxlLossless(FuzzSeedPicture(2, 1), error)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(DecodeJxl, data, size); }
