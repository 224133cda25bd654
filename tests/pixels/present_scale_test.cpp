#include "pixels/present_scale.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixels/cpu_features.h"
#include "pixels/pixel_workers.h"

namespace {

using Picture = std::vector<uint8_t>;

Picture RandomPicture(int w, int h, uint32_t seed) {
  Picture p(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

// The bilinear scaler written out plainly from its description, one pixel at a time.
Picture ReferenceBilinear(const Picture& src, int rowLength, int srcH, int x0, int y0, int x1, int y1, int dw100,
                          int dh100) {
  const int dw = dw100 / 100, dh = dh100 / 100;
  auto position = [](int64_t j, int64_t s0, int64_t s1, int64_t d) {
    int64_t hs = s1 - s0, div = d == 100 ? 100 : d - 100, f0 = (s0 % 100) * 256 / 100;
    return d < hs ? ((256 * j + f0) * hs) / div : (256 * j * hs) / div + f0;
  };
  auto curve = [](int f) {
    int t = static_cast<int>(1.25 * (f - 128) + 128);
    return t < 0 ? 0 : (t > 255 ? 255 : t);
  };
  Picture out(static_cast<size_t>(dw) * dh * 4, 0);
  for (int r = 0; r < dh; ++r) {
    int64_t vy = position(r, y0, y1, dh100);
    int64_t sy = y0 / 100 + (vy >> 8);
    if (sy < 0 || sy >= srcH) continue;
    int64_t sy1 = std::min<int64_t>(sy + 1, srcH - 1);
    int fy = curve(static_cast<int>(vy & 255));
    for (int j = 0; j < dw; ++j) {
      int64_t vx = position(j, x0, x1, dw100);
      int64_t sx = x0 / 100 + (vx >> 8);
      if (sx < 0 || sx >= rowLength) continue;
      int64_t sx1 = std::min<int64_t>(sx + 1, rowLength - 1);
      int fx = curve(static_cast<int>(vx & 255));
      for (int c = 0; c < 4; ++c) {
        auto px = [&](int64_t y, int64_t x) { return src[static_cast<size_t>((y * rowLength + x) * 4 + c)]; };
        int top = (px(sy, sx) * (256 - fx) + px(sy, sx1) * fx) >> 8;
        int bottom = (px(sy1, sx) * (256 - fx) + px(sy1, sx1) * fx) >> 8;
        out[static_cast<size_t>((r * dw + j) * 4 + c)] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy) >> 8);
      }
    }
  }
  return out;
}

Picture ReferenceNearest(const Picture& src, int sw, int sh, int x0, int y0, int x1, int y1, int dw, int dh) {
  Picture out(static_cast<size_t>(dw) * dh * 4, 0);
  uint64_t stepX = (static_cast<uint64_t>(x1 - x0 + 1) << 16) / dw;
  uint64_t stepY = (static_cast<uint64_t>(y1 - y0 + 1) << 16) / dh;
  for (int r = 0; r < dh; ++r) {
    int64_t sy = y0 + static_cast<int64_t>((r * stepY) >> 16);
    for (int j = 0; j < dw; ++j) {
      int64_t sx = x0 + static_cast<int64_t>((j * stepX) >> 16);
      if (sy < 0 || sy >= sh || sx < 0 || sx >= sw) continue;
      for (int c = 0; c < 4; ++c)
        out[static_cast<size_t>((r * dw + j) * 4 + c)] = src[static_cast<size_t>((sy * sw + sx) * 4 + c)];
    }
  }
  return out;
}

using BilinearFn = int (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t);
const BilinearFn kBilinearForms[] = {StretchBilinear, StretchBilinearThreaded, StretchBilinearPresent};

TEST(SharpenCurve, PushesWeightsAwayFromTheMiddle) {
  EXPECT_EQ(kSharpenCurve[128], 128);
  EXPECT_EQ(kSharpenCurve[32], 8);
  EXPECT_EQ(kSharpenCurve[224], 248);
  for (int f = 0; f <= 26; ++f) EXPECT_EQ(kSharpenCurve[f], 0) << f;
  EXPECT_EQ(kSharpenCurve[27], 1);
  EXPECT_EQ(kSharpenCurve[229], 254);
  for (int f = 230; f <= 255; ++f) EXPECT_EQ(kSharpenCurve[f], 255) << f;
}

TEST(PresentScale, EqualSizeCopiesEveryPixel) {
  const int w = 37, h = 23;
  Picture src = RandomPicture(w, h, 7);
  for (BilinearFn fn : kBilinearForms) {
    Picture dst(src.size(), 0xEE);
    EXPECT_EQ(fn(dst.data(), src.data(), 0, 0, (w - 1) * 100, (h - 1) * 100, w, h, w * 100, h * 100), 0);
    EXPECT_EQ(dst, src);
  }
  Picture dst(src.size(), 0xEE);
  EXPECT_EQ(StretchNearestThreaded(dst.data(), src.data(), 0, 0, w - 1, h - 1, w, h, w, h), 0);
  EXPECT_EQ(dst, src);
}

TEST(PresentScale, TwoByTwoToThreeByThreeByHand) {
  // Blue carries the test values; green, red and alpha are constant and must stay so.
  const uint8_t blue[4] = {0, 100, 200, 255};  // top-left, top-right, bottom-left, bottom-right
  Picture src(16);
  for (int i = 0; i < 4; ++i) {
    src[i * 4 + 0] = blue[i];
    src[i * 4 + 1] = 10;
    src[i * 4 + 2] = 20;
    src[i * 4 + 3] = 255;
  }
  // Rows and columns map to 0, 0.5 and 1 source pixels; the curve keeps the weight 128.
  const uint8_t expected[9] = {0,   50,  100,   //
                               100, 138, 177,   // (0+200)/2, ((0+100)/2 + (200+255)/2)/2, (100+255)/2
                               200, 227, 255};  // 227 = (200 + 255) / 2 rounded down
  for (BilinearFn fn : kBilinearForms) {
    Picture dst(36, 0);
    ASSERT_EQ(fn(dst.data(), src.data(), 0, 0, 100, 100, 2, 2, 300, 300), 0);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(dst[i * 4 + 0], expected[i]) << "pixel " << i;
      EXPECT_EQ(dst[i * 4 + 1], 10);
      EXPECT_EQ(dst[i * 4 + 2], 20);
      EXPECT_EQ(dst[i * 4 + 3], 255);
    }
  }
}

TEST(PresentScale, CurveShapesTheWeightsOfAWideStretch) {
  // 2 x 1 to 5 x 1: fractions 64, 128, 192 become 48, 128, 208.
  Picture src = {0, 0, 0, 0, 255, 255, 255, 255};
  Picture dst(20, 0);
  ASSERT_EQ(StretchBilinear(dst.data(), src.data(), 0, 0, 100, 0, 2, 1, 500, 100), 0);
  const uint8_t expected[5] = {0, 47, 127, 207, 255};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(dst[j * 4], expected[j]) << j;
}

TEST(PresentScale, RowsAndColumnsOutsideTheSourceAreZero) {
  const int w = 4, h = 4;
  Picture src = RandomPicture(w, h, 11);
  for (uint8_t& b : src) b |= 1;  // no zero byte, so a zeroed pixel stands out
  // Bilinear: the rectangle starts two rows above the picture and runs two rows below it.
  for (BilinearFn fn : kBilinearForms) {
    Picture dst(static_cast<size_t>(w) * 8 * 4, 0x55);
    ASSERT_EQ(fn(dst.data(), src.data(), 0, -200, 300, 500, w, h, 400, 800), 0);
    for (int r = 0; r < 8; ++r) {
      for (int j = 0; j < w * 4; ++j) {
        uint8_t want = (r >= 2 && r < 6) ? src[static_cast<size_t>((r - 2) * w * 4 + j)] : 0;
        ASSERT_EQ(dst[static_cast<size_t>(r * w * 4 + j)], want) << "row " << r;
      }
    }
  }
  // Nearest: the same with whole-pixel rows, and columns left of the picture.
  Picture dst(static_cast<size_t>(6) * 8 * 4, 0x55);
  ASSERT_EQ(StretchNearestThreaded(dst.data(), src.data(), -2, -2, 3, 5, w, h, 6, 8), 0);
  EXPECT_EQ(dst, ReferenceNearest(src, w, h, -2, -2, 3, 5, 6, 8));
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 6; ++j) {
      bool inside = r >= 2 && r < 6 && j >= 2;
      if (!inside) {
        EXPECT_EQ(dst[static_cast<size_t>((r * 6 + j) * 4 + 3)], 0) << r << "," << j;
      }
    }
}

TEST(PresentScale, NeighbourPastTheLastColumnAndRowIsTheLastOne) {
  // Three source columns and rows, the rectangle ending half a pixel past the last: the last destination column
  // and row sit on the last source pixel with weight 128 toward a neighbour that does not exist. The source block
  // has no spare bytes, so a read past it is caught by the sanitizer build.
  const int w = 3, h = 3;
  Picture src = RandomPicture(w, h, 13);
  for (BilinearFn fn : kBilinearForms) {
    Picture dst(static_cast<size_t>(6) * 6 * 4, 0);
    ASSERT_EQ(fn(dst.data(), src.data(), 0, 0, 250, 250, w, h, 600, 600), 0);
    EXPECT_EQ(dst, ReferenceBilinear(src, w, h, 0, 0, 250, 250, 600, 600));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst[static_cast<size_t>((5 * 6 + 5) * 4 + c)], src[(2 * 3 + 2) * 4 + c]);
  }
}

struct StretchCase {
  int sw, sh, x0, y0, x1, y1, dw100, dh100;
};

TEST(PresentScale, BilinearFormsMatchThePlainDescription) {
  const StretchCase cases[] = {
      {97, 61, 0, 0, 9600, 6000, 20300, 14900},         // enlarge
      {203, 149, 0, 0, 20200, 14800, 6400, 4000},       // shrink
      {50, 40, 1250, 730, 3310, 2980, 5100, 3300},      // fractional rectangle
      {1, 1, 0, 0, 0, 0, 700, 300},                     // a single pixel
      {16, 9, 0, 0, 1500, 800, 100, 100},               // one destination pixel
      {203, 149, 1250, 730, 20200, 14800, 6400, 4000},  // shrink a fractional rectangle
      {40, 30, -350, -1220, 3900, 2900, 6100, 4700},    // starting before the picture
      {40, 30, 3900, 2900, 150, 70, 2300, 1900},        // a reversed rectangle
  };
  ASSERT_EQ(StartPixelWorkers(3), 0);
  ProbeCpuFeatures();
  const uint8_t hasAvx2 = g_CpuHasAvx2;
  for (const StretchCase& c : cases) {
    Picture src = RandomPicture(c.sw, c.sh, static_cast<uint32_t>(c.sw * 7 + c.dw100));
    Picture want = ReferenceBilinear(src, c.sw, c.sh, c.x0, c.y0, c.x1, c.y1, c.dw100, c.dh100);
    // Both the wide vectors (where this processor has them) and the narrow ones.
    for (uint8_t wide : {hasAvx2, uint8_t{0}})
      for (BilinearFn fn : kBilinearForms) {
        g_CpuHasAvx2 = wide;
        Picture dst(want.size(), 0x77);
        ASSERT_EQ(fn(dst.data(), src.data(), c.x0, c.y0, c.x1, c.y1, c.sw, c.sh, c.dw100, c.dh100), 0);
        EXPECT_EQ(dst, want) << c.sw << "x" << c.sh << " -> " << c.dw100 << "x" << c.dh100 << ", wide " << int{wide};
      }
  }
  g_CpuHasAvx2 = hasAvx2;
  StopPixelWorkers();
}

TEST(PresentScale, NearestMatchesThePlainDescription) {
  const StretchCase cases[] = {
      {97, 61, 0, 0, 96, 60, 203, 149}, {203, 149, 0, 0, 202, 148, 64, 40},
      {20, 10, 5, 2, 14, 8, 33, 17},    {20, 10, -3, 0, 14, 8, 41, 9},  // columns before the picture
      {20, 10, 4, 0, 30, 9, 61, 7},  // columns past the picture, eight at a time and a tail
  };
  ASSERT_EQ(StartPixelWorkers(4), 0);
  ProbeCpuFeatures();
  const uint8_t hasAvx2 = g_CpuHasAvx2;
  for (const StretchCase& c : cases)
    for (uint8_t wide : {hasAvx2, uint8_t{0}}) {
      g_CpuHasAvx2 = wide;
      Picture src = RandomPicture(c.sw, c.sh, static_cast<uint32_t>(c.sh));
      Picture dst(static_cast<size_t>(c.dw100) * c.dh100 * 4, 0x77);
      ASSERT_EQ(StretchNearestThreaded(dst.data(), src.data(), c.x0, c.y0, c.x1, c.y1, c.sw, c.sh, c.dw100, c.dh100),
                0);
      EXPECT_EQ(dst, ReferenceNearest(src, c.sw, c.sh, c.x0, c.y0, c.x1, c.y1, c.dw100, c.dh100))
          << c.sw << "x" << c.sh << ", wide " << int{wide};
    }
  g_CpuHasAvx2 = hasAvx2;
  StopPixelWorkers();
}

TEST(PresentScale, BadSizesDrawNothingAndReportIt) {
  Picture src = RandomPicture(4, 4, 1);
  Picture dst(64, 0x11);
  EXPECT_EQ(StretchBilinear(dst.data(), src.data(), 0, 0, 300, 300, 4, 4, 50, 400), -1);  // under one pixel
  EXPECT_EQ(StretchBilinear(nullptr, src.data(), 0, 0, 300, 300, 4, 4, 400, 400), -1);
  EXPECT_EQ(dst, Picture(64, 0x11));
  EXPECT_EQ(StretchNearestThreaded(dst.data(), src.data(), 0, 0, 3, 3, 4, 4, 0, 4), -1);
  // An inverted rectangle: the destination is cleared, nothing is read.
  EXPECT_EQ(StretchNearestThreaded(dst.data(), src.data(), 3, 0, 0, 3, 4, 4, 4, 4), -1);
  EXPECT_EQ(dst, Picture(64, 0));
}

}  // namespace
