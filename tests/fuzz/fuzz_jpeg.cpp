// Fuzz entry: a JPEG file through the JPEG decoder (the library's errors come back through its recovery point).
#include "tests/fuzz/decoder_fuzz.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const RgbaImage picture = FuzzSeedPicture(19, 9);
  std::vector<std::vector<uint8_t>> seeds;
  std::string error;
  for (JpegColour c : {JpegColour::kRgb, JpegColour::kGrey, JpegColour::kCmyk})
    seeds.push_back(EncodeJpeg(picture, c, 75, error));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(DecodeJpeg, data, size); }
