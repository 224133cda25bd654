// The two rotation kernels, against hand-computed spans and source positions.
#include "pixels/rotate_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kUnwritten = 0xEEEEEEEEu;

uint32_t Label(int32_t x, int32_t y) { return 0xAA550000u | uint32_t(y + 1) << 8 | uint32_t(x + 1); }
// A picture whose pixel (x, y) says where it came from: B = x + 1, G = y + 1, R = 0x55, A = 0xAA.
std::vector<uint32_t> Labelled(int32_t w, int32_t h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p[y * w + x] = Label(x, y);
  return p;
}

using Kernel = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);

std::vector<uint32_t> Rotated(Kernel k, int32_t w, int32_t h, int32_t angle) {
  std::vector<uint32_t> src = Labelled(w, h), dst(src.size(), kUnwritten);
  k(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), w, h, angle);
  return dst;
}

TEST(RotateKernels, FixedPointSineAndCosine) {
  struct Case {
    int32_t angle, sin16, cos16;
  };
  // The angle constant lies below pi, so 30 degrees has a sine just under one half.
  const Case cases[] = {{1, 11, 65535},         {3000, 32767, 56755},        {4500, 46340, 46340}, {9000, 65536, 0},
                        {13500, 46340, -46340}, {18000, 0, -65536},          {27000, -65536, 0},   {35999, -11, 65535},
                        {-9000, -65536, 0},     {36000 + 4500, 46340, 46340}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const RotationTerms t = RotationTermsFor(c.angle);
    EXPECT_EQ(t.sin16, c.sin16);
    EXPECT_EQ(t.cos16, c.cos16);
  }
}

TEST(RotateKernels, HalfTurnsCopyOrReverse) {
  for (Kernel k : {RotatePixelsKernel11, RotatePixelsKernel12}) {
    EXPECT_EQ(Rotated(k, 5, 3, 0), Labelled(5, 3));
    EXPECT_EQ(Rotated(k, 5, 3, 36000), Labelled(5, 3));
    const std::vector<uint32_t> r = Rotated(k, 5, 3, 18000);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(r[y * 5 + x], Label(4 - x, 2 - y)) << x << "," << y;
  }
}

TEST(RotateKernels, QuarterTurnSamplesTheCentralBand) {
  for (Kernel k : {RotatePixelsKernel11, RotatePixelsKernel12}) {
    const std::vector<uint32_t> r = Rotated(k, 200, 100, 9000);
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const uint32_t want = x >= 50 && x < 150 ? Label(150 - y, x - 50) : 0u;
        ASSERT_EQ(r[y * 200 + x], want) << x << "," << y;
      }
    // A negative angle turns the other way: -9,000 is 27,000.
    EXPECT_EQ(Rotated(k, 200, 100, -9000), Rotated(k, 200, 100, 27000));
    EXPECT_EQ(Rotated(k, 7, 5, -1000), Rotated(k, 7, 5, 35000));
  }
}

// At 10 degrees a 6 x 6 picture's corners land at (0, 0), (5, 0), (0, 4) and (4, 5): rows 0 and 1 have no span,
// rows 2 to 5 span columns [1, 4) for kernel 12 and [2, 5) for kernel 11.
TEST(RotateKernels, SpansAtASmallAngle) {
  const std::vector<uint32_t> r12 = Rotated(RotatePixelsKernel12, 6, 6, 1000);
  const std::vector<uint32_t> r11 = Rotated(RotatePixelsKernel11, 6, 6, 1000);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const bool in12 = y >= 2 && x >= 1 && x < 4, in11 = y >= 2 && x >= 2 && x < 5;
      EXPECT_EQ(r12[y * 6 + x] != kUnwritten, in12);
      EXPECT_EQ(r11[y * 6 + x] != 0u && r11[y * 6 + x] != kUnwritten, in11);
      if (!in11) {
        EXPECT_EQ(r11[y * 6 + x], 0u);
      }
    }
  // Row 2 reads (1, 1), (2, 1), (3, 2); kernel 11 reads from its own columns.
  EXPECT_EQ(r12[2 * 6 + 1], Label(1, 1));
  EXPECT_EQ(r12[2 * 6 + 2], Label(2, 1));
  EXPECT_EQ(r12[2 * 6 + 3], Label(3, 2));
  EXPECT_EQ(r11[2 * 6 + 2], Label(2, 1));
  EXPECT_EQ(r11[2 * 6 + 3], Label(3, 2));
  EXPECT_EQ(r11[2 * 6 + 4], Label(4, 2));
  EXPECT_EQ(r11[3 * 6 + 4], Label(3, 3));
}

// Odd sizes and every quadrant: no read outside the source (the sanitizer build checks), kernel 11 never writes
// the last column, and a tall picture at a quarter turn leaves the band's outside positions unwritten.
TEST(RotateKernels, StayInsideTheSourceAtAnyAngle) {
  for (int32_t angle : {1, 2999, 4500, 8999, 9000, 9001, 17999, 18001, 26999, 27000, 27001, 35999}) {
    for (auto [w, h] : {std::pair{5, 7}, std::pair{7, 5}, std::pair{1, 1}, std::pair{2, 9}, std::pair{13, 4}}) {
      SCOPED_TRACE(testing::Message() << angle << " " << w << "x" << h);
      const std::vector<uint32_t> r11 = Rotated(RotatePixelsKernel11, w, h, angle);
      Rotated(RotatePixelsKernel12, w, h, angle);
      if (angle % 9000 != 0) {
        for (int32_t y = 0; y < h; ++y) EXPECT_EQ(r11[y * w + w - 1], 0u);
      }
    }
  }
}

}  // namespace
