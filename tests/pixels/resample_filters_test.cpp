// The Lanczos-2 and bicubic scalers on one-channel lines, against hand-computed values.
#include "pixels/resample_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A line of pixels whose B, G and R are the given values and whose alpha is 255.
std::vector<uint8_t> Line(const std::vector<int>& values) {
  std::vector<uint8_t> p;
  for (int v : values) p.insert(p.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 255});
  return p;
}
std::vector<int> Blues(const std::vector<uint8_t>& p) {
  std::vector<int> out;
  for (size_t i = 0; i < p.size(); i += 4) out.push_back(p[i]);
  return out;
}

using Scaler = int (*)(const std::vector<uint8_t>&, int32_t, int32_t, int32_t, std::vector<uint8_t>&);

// Scales a w x h picture to dw x dh with the scaler under test.
std::vector<uint8_t> Lanczos(const std::vector<uint8_t>& src, int32_t w, int32_t h, int32_t dw, int32_t dh) {
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4, 0xEE);
  EXPECT_EQ(ResizeFiltered(dst.data(), dw, dh, src.data(), w, 0, 0, w, h), 0);
  return dst;
}
std::vector<uint8_t> Bicubic(const std::vector<uint8_t>& src, int32_t w, int32_t h, int32_t dw, int32_t dh) {
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4, 0xEE);
  ResizeRows(dst.data(), dw, dh, src.data(), w, 0, 0, w, h);
  return dst;
}

TEST(Lanczos2Resampler, WeightsOfAnEnlargement) {
  ResampleWeights t;
  BuildResampleWeights(2, 3, t);
  ASSERT_EQ(t.lo[1], -2);
  ASSERT_EQ(t.hi[1], 3);
  const std::vector<int32_t> middle(t.weights.begin() + t.offset[1], t.weights.begin() + t.offset[1] + 6);
  EXPECT_EQ(middle, (std::vector<int32_t>{0, -4173, 37562, 37562, -4173, 0}));
}

TEST(Lanczos2Resampler, HandComputedLines) {
  struct Case {
    std::vector<int> in;
    int32_t dw;
    std::vector<int> want;
  };
  // The horizontal pass gives 0, 111, 254 (weights -4173, 37562, 37562, -4173); 99 everywhere (whole factors do
  // not fall on the kernel's zeros); 78, 231. The vertical 1 -> 1 pass then takes each to x * 65536 / 65537.
  const Case cases[] = {
      {{0, 255}, 3, {0, 110, 253}},
      {{100, 100, 100, 100, 100}, 9, std::vector<int>(9, 98)},
      {{0, 100, 200, 255}, 2, {77, 230}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.size());
    EXPECT_EQ(Blues(Lanczos(Line(c.in), int32_t(c.in.size()), 1, c.dw, 1)), c.want);
  }
}

TEST(Lanczos2Resampler, SameSizeAndOpaqueAlpha) {
  const std::vector<uint8_t> src = Line(std::vector<int>(200 * 3, 200));
  const std::vector<uint8_t> dst = Lanczos(src, 200, 3, 200, 3);
  for (size_t i = 0; i < dst.size(); i += 4) {
    ASSERT_EQ(dst[i], 198) << i;  // the weight sum starts at 1: each pass loses a little
    ASSERT_EQ(dst[i + 3], 255) << i;
  }
  // Extreme factors run clean (the sanitizer build checks the reads).
  Lanczos(Line({10}), 1, 1, 3, 3);
  Lanczos(Line({1, 2, 3, 4, 5, 6, 7, 8, 9}), 9, 1, 1, 1);
  Lanczos(Line(std::vector<int>(9 * 9, 7)), 9, 9, 1, 2);
}

TEST(BicubicResampler, KernelTable) {
  const int32_t* k = CubicKernelTable();
  EXPECT_EQ(k[0], 256);
  EXPECT_EQ(k[128], 160);
  EXPECT_EQ(k[255], 1);
  EXPECT_EQ(k[256], 0);
  EXPECT_EQ(k[512], 0);
  int32_t low = 0, at = 0;
  for (int i = 0; i <= 512; ++i)
    if (k[i] < low) low = k[i], at = i;
  EXPECT_EQ(low, -37);
  EXPECT_EQ(at, 327);
}

TEST(BicubicResampler, HandComputedLinesAndSameSize) {
  EXPECT_EQ(Blues(Bicubic(Line({0, 255}), 2, 1, 3, 1)), (std::vector<int>{0, 169, 255}));
  std::vector<int> values;
  for (int i = 0; i < 7 * 5; ++i) values.push_back(i * 7 % 256);
  const std::vector<uint8_t> src = Line(values);
  EXPECT_EQ(Bicubic(src, 7, 5, 7, 5), src);
  // A sub-rectangle scales only its own pixels: columns 1 and 2 of the line, as if they were the whole picture.
  std::vector<uint8_t> dst(3 * 4);
  const std::vector<uint8_t> wide = Line({99, 0, 255, 99});
  ResizeRows(dst.data(), 3, 1, wide.data(), 4, 1, 0, 2, 1);
  EXPECT_EQ(Blues(dst), (std::vector<int>{0, 169, 255}));
}

}  // namespace
