#include "pixels/color_passes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomPicture(int w, int h, uint32_t seed) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

Bytes Pixel(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { return {b, g, r, a}; }

Bytes Tone(Bytes p, int32_t value) {
  ApplyColorToneRows(p.data(), p.data(), 0, 0, 0, 0, 1, 1, 1, 1, value);
  return p;
}
Bytes Grey(Bytes p, int32_t value) {
  ApplySaturationRows(p.data(), p.data(), 0, 0, 0, 0, 1, 1, 1, 1, value);
  return p;
}

TEST(ColorPasses, NeutralValuesLeaveEveryPixelAsItWas) {
  const Bytes src = RandomPicture(9, 7, 1);
  Bytes out(src.size(), 0);
  ApplyColorToneRows(out.data(), src.data(), 0, 0, 8, 6, 9, 7, 9, 7, 0x808080);
  EXPECT_EQ(out, src);
  out.assign(src.size(), 0);
  ApplySaturationRows(out.data(), src.data(), 0, 0, 8, 6, 9, 7, 9, 7, 128);
  EXPECT_EQ(out, src);
}

TEST(ColorPasses, ToneValuesByHand) {
  // Per channel t: lo = max(128 - t, 0), hi = max(t - 128, 0); c + ((hi*(255 - c)) >> 7) - ((c*lo) >> 7).
  // Tone 0x00FF40: R t = 0 (lo 128: black), G t = 255 (hi 127), B t = 64 (lo 64: halved).
  EXPECT_EQ(Tone(Pixel(200, 100, 90, 33), 0x00FF40), Pixel(100, 100 + ((127 * 155) >> 7), 0, 33));
  EXPECT_EQ(Tone(Pixel(255, 0, 255, 7), 0x00FF40), Pixel(128, 253, 0, 7));
  // The byte above bit 23 is not a tone: 0x1808080 is neutral.
  EXPECT_EQ(Tone(Pixel(1, 2, 3, 4), 0x1808080), Pixel(1, 2, 3, 4));
}

TEST(ColorPasses, GreyValuesByHand) {
  // Grey 0 gives the plain grey (B + G + R)/3 in every colour channel; alpha is copied.
  EXPECT_EQ(Grey(Pixel(30, 60, 120, 99), 0), Pixel(70, 70, 70, 99));
  // Grey 64 goes half way: c + ((g - c)*64 >> 7).
  EXPECT_EQ(Grey(Pixel(30, 60, 120, 99), 64), Pixel(50, 65, 95, 99));
  // Grey 256 doubles the distance from grey, but stops where the first channel reaches 0 or 255: g = 110; B 10
  // would reach -90, so k = (128*10)/100 = 12 (G and R stay inside with it): every channel moves by (c - g)*12 >> 7.
  EXPECT_EQ(Grey(Pixel(10, 120, 200, 5), 256), Pixel(10 - 10, 120 + 0, 200 + 8, 5));
  // A pixel that is grey already does not move.
  EXPECT_EQ(Grey(Pixel(90, 90, 90, 1), 256), Pixel(90, 90, 90, 1));
  // Outside 0..256 the value is taken as the nearest end.
  EXPECT_EQ(Grey(Pixel(30, 60, 120, 99), -40), Pixel(70, 70, 70, 99));
}

TEST(ColorPasses, RectanglesAreInclusiveAndCutToBothPictures) {
  const Bytes src = RandomPicture(6, 5, 2);
  Bytes out(static_cast<size_t>(4) * 3 * 4, 0xEE);  // a smaller destination of 4 x 3
  ApplySaturationRows(out.data(), src.data(), 1, 1, 100, 100, 6, 5, 4, 3, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* d = &out[static_cast<size_t>((y * 4 + x) * 4)];
      if (x < 1 || y < 1) {
        EXPECT_EQ(d[0], 0xEE) << x << "," << y;
        continue;
      }
      const uint8_t* s = &src[static_cast<size_t>((y * 6 + x) * 4)];
      const int g = (s[0] + s[1] + s[2]) / 3;
      EXPECT_EQ(d[0], g);
      EXPECT_EQ(d[2], g);
      EXPECT_EQ(d[3], s[3]);
    }
  }
  ApplyColorToneRows(out.data(), src.data(), 3, 2, 1, 2, 6, 5, 4, 3, 0);  // x1 < x0: nothing
  ApplyColorToneRows(nullptr, src.data(), 0, 0, 5, 4, 6, 5, 4, 3, 0);
}

}  // namespace
