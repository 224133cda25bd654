// Fuzz entry: a BMP file through the BMP decoder.
#include "tests/fuzz/decoder_fuzz.h"

// The seeds are one 13 by 5 picture written at 24 and 32 bits without a palette, then at 1, 4 and
// 8 bits with a four-colour palette.
std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const RgbaImage picture = FuzzSeedPicture(13, 5);
  std::vector<std::vector<uint8_t>> seeds;
  for (uint16_t bits : {24, 32}) {
    BmpWriteOptions o;
    o.bitCount = bits;
    seeds.push_back(BuildBmp(picture, o));
  }
  for (uint16_t bits : {1, 4, 8}) {
    BmpWriteOptions o;
    o.bitCount = bits;
    o.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    // One index per pixel (13 * 5 = 65 in all), cycling 0, 1, 2, 3 through the palette.
    for (int i = 0; i < 13 * 5; ++i) o.indices.push_back(static_cast<uint8_t>(i % 4));
    seeds.push_back(BuildBmp(picture, o));
  }
  return seeds;
}

// With boxesOnSuccess left false, any report on a successful BMP decode aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(DecodeBmp, data, size); }
