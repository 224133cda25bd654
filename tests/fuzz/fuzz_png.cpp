// Fuzz entry: a PNG file through the PNG decoder.
#include "tests/fuzz/decoder_fuzz.h"

// One 11 x 7 picture is encoded four times, as RGBA, RGB, RGB with transparency and grey, each
// passing the same final argument.
std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const RgbaImage picture = FuzzSeedPicture(11, 7);
  std::vector<std::vector<uint8_t>> seeds;
  std::string error;
  for (PngColour c : {PngColour::kRgba, PngColour::kRgb, PngColour::kRgbWithTrns, PngColour::kGrey})
    seeds.push_back(EncodePng(picture, c, error, 0x102030));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(DecodePng, data, size); }
