// The image effects' kernels on small pictures, against hand-computed values.
#include "pixels/effect_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/engine_random.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture of n pixels from (B, G, R, A) quadruples.
Bytes Pixels(std::initializer_list<std::array<int, 4>> px) {
  Bytes b;
  for (const auto& p : px)
    for (int c : p) b.push_back(static_cast<uint8_t>(c));
  return b;
}
// A w x 1 line whose B (or A when alpha is set) is the given values; the other bytes 0 (alpha 255).
Bytes Line(const std::vector<int>& v, bool alpha = false) {
  Bytes b;
  for (int x : v) {
    if (alpha)
      b.insert(b.end(), {0, 0, 0, uint8_t(x)});
    else
      b.insert(b.end(), {uint8_t(x), 0, 0, 255});
  }
  return b;
}
std::vector<int> Channel(const Bytes& b, int c) {
  std::vector<int> out;
  for (size_t i = c; i < b.size(); i += 4) out.push_back(b[i]);
  return out;
}

TEST(EffectKernels, PerPixelColourEffects) {
  const Bytes src = Pixels({{255, 255, 255, 7}, {0, 0, 0, 9}, {10, 200, 60, 255}});
  const EffectRect r{0, 0, 2, 0};
  Bytes out(src.size());
  SepiaTone(out.data(), src.data(), 3, r);
  EXPECT_EQ(out[0], 210);
  EXPECT_EQ(out[1], 254);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), Pixels({{0, 0, 17, 9}}));
  AdjustBrightness(out.data(), src.data(), 3, r, 128);
  EXPECT_EQ(out, src);
  AdjustBrightness(out.data(), src.data(), 3, r, 0);
  EXPECT_EQ(out, Pixels({{127, 127, 127, 7}, {0, 0, 0, 9}, {0, 72, 0, 255}}));
  InvertColours(out.data(), src.data(), 3, r);
  EXPECT_EQ(out, Pixels({{0, 0, 0, 7}, {255, 255, 255, 9}, {245, 55, 195, 255}}));
  Bytes t = src;
  ThresholdPixels(t.data(), 3, 1, 0);
  EXPECT_EQ(t, Pixels({{255, 255, 255, 7}, {255, 255, 255, 9}, {255, 255, 255, 255}}));
  t = src;
  ThresholdPixels(t.data(), 3, 1, 90);  // 270 >= 270 is white
  EXPECT_EQ(Channel(t, 0), (std::vector<int>{255, 0, 255}));
}

TEST(EffectKernels, MirrorAndFlipStayInTheRectangle) {
  // A 4 x 2 picture, B = x, G = y; the rectangle is columns 1..2 of row 1 .. rows 0..1.
  Bytes src;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src.insert(src.end(), {uint8_t(x), uint8_t(y), 0, 255});
  Bytes out(2 * 2 * 4);
  MirrorHorizontal(out.data(), src.data(), 4, EffectRect{1, 0, 2, 1});
  EXPECT_EQ(Channel(out, 0), (std::vector<int>{2, 1, 2, 1}));
  FlipVertical(out.data(), src.data(), 4, EffectRect{1, 0, 2, 1});
  EXPECT_EQ(Channel(out, 1), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(Channel(out, 0), (std::vector<int>{1, 2, 1, 2}));
}

TEST(EffectKernels, BlurWeightsAndMeans) {
  int32_t w[17];
  WeightedBlurWeights(8, w);
  EXPECT_EQ(std::vector<int32_t>(w, w + 17),
            (std::vector<int32_t>{8, 16, 32, 64, 128, 256, 512, 512, 512, 512, 512, 256, 128, 64, 32, 16, 8}));
  // The box mean is clipped at the edges; alpha is blurred only when asked.
  Bytes b = Line({0, 30, 60, 90});
  BoxBlur(b.data(), 4, 1, 1, 0x7, true, true);
  EXPECT_EQ(Channel(b, 0), (std::vector<int>{15, 30, 60, 75}));
  EXPECT_EQ(Channel(b, 3), (std::vector<int>{255, 255, 255, 255}));
  b = Line({0, 30, 60, 90}, true);
  BoxBlur(b.data(), 1, 4, 0, 0x8, false, true);  // a column; radius 0 counts as 1
  EXPECT_EQ(Channel(b, 3), (std::vector<int>{15, 30, 60, 75}));
  // Radius 1: only the centre is flat (r / 4 = 0), its neighbours have half its weight.
  WeightedBlurWeights(1, w);
  EXPECT_EQ(std::vector<int32_t>(w, w + 3), (std::vector<int32_t>{256, 512, 256}));
  b = Line({0, 100, 0});
  WeightedBlur(b.data(), 3, 1, 1, 0x1);
  EXPECT_EQ(Channel(b, 0), (std::vector<int>{25, 50, 25}));  // the edge repeats: (0 * 768 + 100 * 256) / 1024
}

TEST(EffectKernels, MosaicGridIsAlignedOnTheCentre) {
  Bytes src;
  for (int x = 0; x < 8; ++x) src.insert(src.end(), {uint8_t(10 * x), 0, 0, uint8_t(x)});
  Bytes out(src.size());
  // Lines at 4, then 1: blocks [0, 1), [1, 4), [4, 7), [7, 8).
  MosaicPixels(out.data(), src.data(), 8, EffectRect{0, 0, 7, 0}, 3);
  EXPECT_EQ(Channel(out, 0), (std::vector<int>{0, 20, 20, 20, 50, 50, 50, 70}));
  EXPECT_EQ(Channel(out, 3), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(EffectKernels, FillsAndGradients) {
  struct Case {
    int direction, p, q;
    std::vector<int> alpha;
  };
  const Case cases[] = {
      {1, 0, 3, {255, 170, 85, 0, 0}},      {1, 3, 0, {0, 85, 170, 255, 255}},
      {1, 9, -4, {0, 63, 127, 191, 255}},  // clamped to 0..4, reversed
      {1, 2, 2, {255, 255, 255, 255, 255}}, {3, 0, 3, {255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction * 100 + c.p * 10 + c.q);
    Bytes b = Line({255, 255, 255, 255, 255}, true);
    AlphaGradient(b.data(), 5, 1, EffectRect{0, 0, 4, 0}, c.direction, c.p, c.q);
    EXPECT_EQ(Channel(b, 3), c.alpha);
  }
  Bytes col = Line({255, 255, 255}, true);
  AlphaGradient(col.data(), 1, 3, EffectRect{0, 0, 0, 2}, 2, 0, 2);
  EXPECT_EQ(Channel(col, 3), (std::vector<int>{255, 128, 0}));

  Bytes f(3 * 4, 0x11);
  FillLayerRect(f.data(), 3, EffectRect{1, 0, 2, 0}, 1, 0x12ABCDEF);
  EXPECT_EQ(f, Pixels({{0x11, 0x11, 0x11, 0x11}, {0xEF, 0xCD, 0xAB, 0xFF}, {0xEF, 0xCD, 0xAB, 0xFF}}));
  FillLayerRect(f.data(), 3, EffectRect{0, 0, 0, 0}, 2, 0x180);
  EXPECT_EQ(Channel(f, 3), (std::vector<int>{0x80, 0xFF, 0xFF}));
  FillLayerRect(f.data(), 3, EffectRect{0, 0, 2, 0}, 3, 0x01020304);
  EXPECT_EQ(Channel(f, 2), (std::vector<int>{2, 2, 2}));
  const Bytes before = f;
  FillLayerRect(f.data(), 3, EffectRect{0, 0, 2, 0}, 4, 0);
  EXPECT_EQ(f, before);
}

TEST(EffectKernels, SeededScatterDealsTheBlocksColours) {
  // Colours A, B, C, D at top-left, top-right, bottom-left, bottom-right; the alphas say where each pixel is.
  const Bytes start = Pixels({{1, 1, 1, 10}, {2, 2, 2, 20}, {3, 3, 3, 30}, {4, 4, 4, 40}});
  Bytes b = start;
  ScatterPixels(b.data(), EffectRect{0, 0, 1, 1}, 1);  // level 1: no pass
  EXPECT_EQ(b, start);
  // Seed 12345 draws orders 0 (12 8 4 0) for the forward block and 12 (12 4 0 8) for the backward one:
  // D C B A, then A C D B.
  SeedEngineRandom(12345);
  ScatterPixels(b.data(), EffectRect{0, 0, 1, 1}, 2);
  EXPECT_EQ(b, Pixels({{1, 1, 1, 10}, {3, 3, 3, 20}, {4, 4, 4, 30}, {2, 2, 2, 40}}));
  // Odd sizes and many passes stay inside (the sanitizer build checks).
  Bytes big(7 * 5 * 4, 9);
  ScatterPixels(big.data(), EffectRect{3, 2, 9, 6}, 9);
}

TEST(EffectKernels, WavesShiftInsideTheRectangle) {
  // 12 x 2, B = x: at phase 90 both rows shift by 9 (the single-precision degree leaves sin just under 1).
  Bytes src;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 12; ++x) src.insert(src.end(), {uint8_t(x), uint8_t(y), 0, 255});
  Bytes out(src.size());
  WavePixels(out.data(), src.data(), 12, EffectRect{0, 0, 11, 1}, 21, 10, 90);
  EXPECT_EQ(Channel(out, 0), (std::vector<int>{9, 10, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
                                               9, 10, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11}));
  // A rectangle from column 2 reads its own columns.
  Bytes part(3 * 1 * 4);
  WavePixels(part.data(), src.data(), 12, EffectRect{2, 0, 4, 0}, 21, -3, 90);
  EXPECT_EQ(Channel(part, 0), (std::vector<int>{2, 2, 2}));
  // 2 x 6, G = y: column 0 shifts down by 4, column 1 by 3 (cos 1 degree * 4 = 3.999).
  Bytes tall;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 2; ++x) tall.insert(tall.end(), {uint8_t(x), uint8_t(y), 0, 255});
  Bytes down(tall.size());
  WavePixels(down.data(), tall.data(), 2, EffectRect{0, 0, 1, 5}, 22, 4, 0);
  EXPECT_EQ(Channel(down, 1), (std::vector<int>{4, 3, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5}));
  WavePixels(out.data(), src.data(), 12, EffectRect{0, 0, 11, 1}, 23, 0, 0);
  EXPECT_EQ(out, src);
}

TEST(EffectKernels, SwirlAtLevelZeroAndOddSizes) {
  Bytes src(5 * 7 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  Bytes out(src.size());
  SwirlPixels(out.data(), src.data(), 5, EffectRect{0, 0, 4, 6}, 0);
  EXPECT_EQ(out, src);
  for (int level : {900, -3600, 36000}) SwirlPixels(out.data(), src.data(), 5, EffectRect{0, 0, 4, 6}, level);
  Bytes one(4);
  SwirlPixels(one.data(), src.data(), 5, EffectRect{4, 6, 4, 6}, 900);
  EXPECT_EQ(one, Bytes(src.end() - 4, src.end()));
}

// The swirl straight from its description, a square root per pixel.
Bytes SwirlByHand(const Bytes& src, int32_t srcWidth, EffectRect r, int32_t level) {
  const int64_t w = r.Width(), h = r.Height(), cx = (w + 1) / 2, cy = (h + 1) / 2;
  const int64_t radius = static_cast<int64_t>(1 + (std::hypot(double(w), double(h)) + 1) * 0.5);
  Bytes out(static_cast<size_t>(w * h * 4));
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      const int64_t d = std::min<int64_t>(static_cast<int64_t>(std::hypot(double(dx), double(dy))), radius);
      const double deg = (level / 10.0 - d * level / (10.0 * radius)) * 0.017453292519943295;
      const int64_t c = static_cast<int64_t>(std::cos(deg) * 256), s = static_cast<int64_t>(std::sin(deg) * 256);
      const int64_t sx = std::clamp<int64_t>(((dx * c - dy * s) >> 8) + cx, 0, w - 1);
      const int64_t sy = std::clamp<int64_t>(((dx * s + dy * c) >> 8) + cy, 0, h - 1);
      std::memcpy(&out[static_cast<size_t>((y * w + x) * 4)],
                  &src[static_cast<size_t>(((r.y1 + sy) * srcWidth + r.x1 + sx) * 4)], 4);
    }
  return out;
}

// The swirl keeps its distances between calls: calls of other sizes in between must never see another size's table.
TEST(EffectKernels, SwirlsOfChangingSizesMatchTheDescription) {
  Bytes src(40 * 30 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13 + i / 7);
  const struct {
    EffectRect r;
    int32_t level;
  } calls[] = {{{0, 0, 39, 29}, 900}, {{0, 0, 39, 29}, -450},     {{3, 2, 20, 27}, 1800}, {{0, 0, 39, 29}, 3600},
               {{5, 5, 5, 5}, 900},   {{0, 0, 29, 39 - 10}, 700}, {{10, 0, 39, 12}, -900}};
  for (const auto& c : calls) {
    Bytes out(static_cast<size_t>(c.r.Width()) * c.r.Height() * 4);
    SwirlPixels(out.data(), src.data(), 40, c.r, c.level);
    EXPECT_EQ(out, SwirlByHand(src, 40, c.r, c.level)) << c.r.x1 << "," << c.r.y1 << " " << c.level;
  }
}

}  // namespace
