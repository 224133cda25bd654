// Fuzz entry: a GIF file through the GIF decoder; the seeds are written by giflib.
#include "tests/fuzz/decoder_fuzz.h"
#include "tests/support/giflib_writer.h"

// For each bit depth, a 9 by 7 screen with a full table of 2^bits colours.
std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  std::string error;
  for (int bits : {1, 4, 8}) {
    GiflibPicture p;
    p.screenWidth = 9;
    p.screenHeight = 7;
    for (int i = 0; i < (1 << bits); ++i) p.colours.push_back(uint32_t(i) * 0x010203u);
    GiflibImage image;
    image.width = 9;
    image.height = 7;
    // The 4-bit image is the interlaced one, and only the 8-bit image sets a transparent index
    // (5).
    image.interlaced = bits == 4;
    image.transparentIndex = bits == 8 ? 5 : -1;
    // 63 = 9 * 7 indices; taking (i * 5) modulo 2^bits keeps each one inside the table, e.g. at 1
    // bit, i = 3 gives 15 % 2 = 1.
    for (int i = 0; i < 63; ++i) image.indices.push_back(uint8_t((i * 5) % (1 << bits)));
    // Two frames, the second with its own local copy of the global table.
    p.images = {image, image};
    p.images[1].localColours = p.colours;
    seeds.push_back(GiflibEncode(p, error));
  }
  return seeds;
}

// A successful GIF decode may carry no report at all.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecoder(DecodeGif, data, size); }
