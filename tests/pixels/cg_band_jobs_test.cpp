#include "pixels/cg_band_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pixels/cpu_features.h"
#include "pixels/pixel_workers.h"
#include "platform/sync.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomPicture(int w, int h, uint32_t seed) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

// Pixel (x, y) of the gradient picture: B = 10x, G = 10y, R = 7, A = 255.
Bytes Gradient(int w, int h) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[static_cast<size_t>((y * w + x) * 4)];
      q[0] = static_cast<uint8_t>(10 * x);
      q[1] = static_cast<uint8_t>(10 * y);
      q[2] = 7;
      q[3] = 255;
    }
  return p;
}

uint32_t Px(const Bytes& p, int w, int x, int y) {
  uint32_t v;
  std::memcpy(&v, &p[static_cast<size_t>((y * w + x) * 4)], 4);
  return v;
}
uint32_t Bgra(int b, int g, int r, int a) {
  return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(a) << 24;
}

class CgBandJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAbortForTests();
    g_RotateFillByte = 0;
  }
  void TearDown() override {
    StopPixelWorkers();
    g_RotateFillByte = 0;
  }
};

TEST_F(CgBandJobsTest, ResizeBandAveragesFourBilinearSamplesByHand) {
  // Source 2 x 2 with the same value in every byte: 0, 100 / 200, 40. Destination 2 x 2 over the source rectangle
  // (0, 0)-(100, 100): rows at 256r and 256r + 128; columns given as (0, 128) and (256, 384).
  Bytes src;
  for (int v : {0, 100, 200, 40}) src.insert(src.end(), 4, static_cast<uint8_t>(v));
  const int32_t columns[] = {0, 128, 256, 384};
  Bytes dst(2 * 2 * 4, 0xEE);
  ResizeJobParams p;
  p.dst = dst.data();
  p.src = src.data();
  p.firstColumn = 0;
  p.endColumn = 2;
  p.srcRight100 = 100;
  p.srcBottom100 = 100;
  p.srcRowLength = 2;
  p.srcHeight = 2;
  p.dstWidth100 = 200;
  p.dstHeight100 = 200;
  p.columnPairs = columns;
  EXPECT_EQ(PostPixelJobs(kJobResize, 0, 2, &p), 0);
  // (0, 0): samples 0, 100 (half way down), 50 (half way right), 85 (both): avg(avg(0, 100), avg(50, 85)) = 59.
  // (1, 0): the last column repeats: samples 100 and 70: 85. Row 1 is the last source row: its samples repeat it.
  EXPECT_EQ(Px(dst, 2, 0, 0), Bgra(59, 59, 59, 59));
  EXPECT_EQ(Px(dst, 2, 1, 0), Bgra(85, 85, 85, 85));
  EXPECT_EQ(Px(dst, 2, 0, 1), Bgra(160, 160, 160, 160));
  EXPECT_EQ(Px(dst, 2, 1, 1), Bgra(40, 40, 40, 40));
}

TEST_F(CgBandJobsTest, ResizeBandZeroesOutsideItsColumnsAndSplitsOverWorkers) {
  const int sw = 13, sh = 9, dw = 20, dh = 31;
  const Bytes src = RandomPicture(sw, sh, 1);
  std::vector<int32_t> columns(2 * dw);
  for (int j = 0; j < dw; ++j) {
    columns[2 * j] = j * 256 * (sw - 1) / dw;
    columns[2 * j + 1] = (j * 256 + 128) * (sw - 1) / dw;
  }
  ResizeJobParams p;
  p.src = src.data();
  p.firstColumn = 2;
  p.endColumn = 17;
  p.srcX100 = 0;
  p.srcY100 = 0;
  p.srcRight100 = (sw - 1) * 100;
  p.srcBottom100 = (sh - 1) * 100;
  p.srcRowLength = sw;
  p.srcHeight = sh;
  p.dstWidth100 = dw * 100;
  p.dstHeight100 = dh * 100;
  p.columnPairs = columns.data();
  Bytes one(static_cast<size_t>(dw) * dh * 4, 0xEE);
  p.dst = one.data();
  ASSERT_EQ(PostPixelJobs(kJobResize, 0, dh, &p), 0);  // no workers: on this thread
  for (int y = 0; y < dh; ++y) {
    for (int x : {0, 1, 17, 19}) EXPECT_EQ(Px(one, dw, x, y), 0u) << x << "," << y;
    EXPECT_NE(Px(one, dw, 2, y), 0xEEEEEEEEu);
  }
  for (int n : {1, 3, 4}) {
    ASSERT_EQ(StartPixelWorkers(n), 0);
    Bytes many(one.size(), 0x11);
    p.dst = many.data();
    ASSERT_EQ(PostPixelJobs(kJobResize, 0, dh, &p), 0);
    EXPECT_EQ(many, one) << n << " workers";
    StopPixelWorkers();
  }
}

// The resize band written out pixel by pixel from its definition, clamping every index into the picture.
Bytes ModelResize(const ResizeJobParams& p, const Bytes& src, int dh) {
  const int dw = p.dstWidth100 / 100;
  Bytes out(static_cast<size_t>(dw) * dh * 4, 0);
  auto clamp = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  auto sample = [&](int64_t rowPos, int64_t colPos, int c) {
    const int64_t y0 = clamp(p.srcY100 / 100 + (rowPos >> 8), p.srcHeight - 1),
                  y1 = std::min<int64_t>(y0 + 1, p.srcHeight - 1);
    const int64_t x0 = clamp(p.srcX100 / 100 + (colPos >> 8), p.srcRowLength - 1),
                  x1 = std::min<int64_t>(x0 + 1, p.srcRowLength - 1);
    const int64_t fy = rowPos & 255, fx = colPos & 255;
    auto at = [&](int64_t x, int64_t y) { return int64_t{src[static_cast<size_t>((y * p.srcRowLength + x) * 4 + c)]}; };
    const int64_t top = (at(x0, y0) * (256 - fx) + at(x1, y0) * fx) >> 8;
    const int64_t bottom = (at(x0, y1) * (256 - fx) + at(x1, y1) * fx) >> 8;
    return (top * (256 - fy) + bottom * fy) >> 8;
  };
  auto avg = [](int64_t x, int64_t y) { return (x + y + 1) >> 1; };
  const int64_t span = int64_t{p.srcBottom100} - p.srcY100;
  const int64_t divisor = p.dstHeight100 == 100 ? 100 : p.dstHeight100 - 100;
  for (int r = 0; r < dh; ++r) {
    const int64_t pos1 = 256 * r * span / divisor;
    int64_t pos2 = (256 * r + 128) * span / divisor;
    if (p.srcY100 / 100 + (pos2 >> 8) > p.srcHeight - 1) pos2 = pos1;
    for (int j = std::max(p.firstColumn, 0); j < std::min(p.endColumn, dw); ++j)
      for (int c = 0; c < 4; ++c) {
        const int64_t c1 = p.columnPairs[2 * j], c2 = p.columnPairs[2 * j + 1];
        out[static_cast<size_t>((r * dw + j) * 4 + c)] = static_cast<uint8_t>(
            avg(avg(sample(pos1, c1, c), sample(pos2, c1, c)), avg(sample(pos1, c2, c), sample(pos2, c2, c))));
      }
  }
  return out;
}

TEST_F(CgBandJobsTest, ResizeBandMatchesItsPixelByPixelDefinitionOnRandomPictures) {
  // Enlargements and reductions, odd widths (the vector tails), sources one and two pixels wide, a one-row
  // destination, offsets into the picture, and column positions before the first and past the last column.
  const struct {
    int sw, sh, dw, dh;
    int32_t x100, y100, right100, bottom100, firstColumn, endColumn;
    bool wild;  // column positions from a random generator instead of the row rule
  } cases[] = {
      {37, 23, 61, 45, 0, 0, 3600, 2200, 0, 61, false},
      {64, 48, 31, 17, 0, 0, 6300, 4700, 0, 31, false},
      {64, 48, 33, 1, 0, 0, 6300, 4700, 0, 33, false},
      {1, 9, 7, 5, 0, 0, 0, 800, 0, 7, false},
      {2, 2, 9, 9, 0, 0, 100, 100, 0, 9, false},
      {40, 30, 23, 29, 1250, 730, 3399, 2950, 3, 21, false},
      {40, 30, 50, 40, 0, 0, 3900, 2900, 0, 50, true},
      {160, 90, 57, 13, 0, 0, 15900, 8900, 5, 57, false},
      {16, 12, 19, 14, 0, 0, 15000, 11000, 0, 19, true},
      // A reduction to about half: runs of eight samples whose pairs start at consecutive pixels, and the group
      // where the positions skip a pixel.
      {1280, 4, 640, 2, 0, 0, 127900, 300, 0, 640, false},
  };
  std::mt19937 rng(77);
  ProbeCpuFeatures();
  const uint8_t hasAvx2 = g_CpuHasAvx2;
  // Each case on random bytes and on bytes that are only 0 and 255, the extremes of every weighted sum.
  for (const auto& c : cases)
    for (bool contrast : {false, true}) {
      Bytes src = RandomPicture(c.sw, c.sh, static_cast<uint32_t>(c.sw * 1000 + c.dw));
      if (contrast)
        for (uint8_t& b : src) b = b & 1 ? 255 : 0;
      std::vector<int32_t> columns(2 * static_cast<size_t>(c.dw));
      const int64_t span = int64_t{c.right100} - c.x100, divisor = c.dw == 1 ? 100 : (c.dw - 1) * 100;
      for (int j = 0; j < c.dw; ++j) {
        columns[2 * j] =
            c.wild ? static_cast<int32_t>(rng() % 6000) - 1000 : static_cast<int32_t>(256 * j * span / divisor);
        columns[2 * j + 1] =
            c.wild ? static_cast<int32_t>(rng() % 6000) - 1000 : static_cast<int32_t>((256 * j + 128) * span / divisor);
      }
      ResizeJobParams p;
      p.src = src.data();
      p.firstColumn = c.firstColumn;
      p.endColumn = c.endColumn;
      p.srcX100 = c.x100;
      p.srcY100 = c.y100;
      p.srcRight100 = c.right100;
      p.srcBottom100 = c.bottom100;
      p.srcRowLength = c.sw;
      p.srcHeight = c.sh;
      p.dstWidth100 = c.dw * 100;
      p.dstHeight100 = c.dh * 100;
      p.columnPairs = columns.data();
      const Bytes want = ModelResize(p, src, c.dh);
      // Both the wide vectors (where this processor has them) and the narrow ones.
      for (uint8_t wide : {hasAvx2, uint8_t{0}})
        for (int workers : {0, 3}) {
          g_CpuHasAvx2 = wide;
          if (workers) {
            ASSERT_EQ(StartPixelWorkers(workers), 0);
          }
          // Each band building its own column tables, and the tables built once by the poster.
          for (bool shared : {false, true}) {
            Bytes got(want.size(), 0xEE);
            p.dst = got.data();
            ASSERT_EQ(shared ? PostResizeJob(p, c.dh) : PostPixelJobs(kJobResize, 0, c.dh, &p), 0);
            EXPECT_EQ(p.columnTables, nullptr);
            EXPECT_EQ(got, want) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << ", " << workers
                                 << " workers, wide " << int{wide} << ", contrast " << contrast << ", shared "
                                 << shared;
          }
          StopPixelWorkers();
        }
    }
  g_CpuHasAvx2 = hasAvx2;
}

TEST_F(CgBandJobsTest, RotationBandByRightAnglesSamplesBetweenTheMappedPixels) {
  // With the centre (4, 3) of an 8 x 6 gradient, every sample falls half way between four pixels, so each
  // destination pixel is the average 10*i + 5 of its source column i and row k; positions whose sample would need
  // a pixel outside the source get the fill byte.
  const int w = 8, h = 6;
  const Bytes src = Gradient(w, h);
  const struct {
    int32_t angle;
    int (*column)(int j, int r);  // the source column i of destination (j, r), the first of its two
    int (*row)(int j, int r);
  } cases[] = {
      {0, [](int j, int) { return j; }, [](int, int r) { return r; }},
      {18000, [](int j, int) { return 7 - j; }, [](int, int r) { return 5 - r; }},
      {-18000, [](int j, int) { return 7 - j; }, [](int, int r) { return 5 - r; }},
      {9000, [](int, int r) { return 6 - r; }, [](int j, int) { return j - 1; }},
      {36000 + 9000, [](int, int r) { return 6 - r; }, [](int j, int) { return j - 1; }},
  };
  for (const auto& c : cases) {
    for (uint8_t fill : {0x00, 0x5C}) {
      g_RotateFillByte = fill;
      Bytes dst(static_cast<size_t>(w) * h * 4, 0xEE);
      RotateJobParams p;
      p.dst = dst.data();
      p.src = src.data();
      p.srcWidth = w;
      p.srcHeight = h;
      p.centerX = 4;
      p.centerY = 3;
      p.angle = c.angle;
      p.dstWidth = w;
      ASSERT_EQ(PostPixelJobs(kJobRotate, 0, h, &p), 0);
      for (int r = 0; r < h; ++r) {
        for (int j = 0; j < w; ++j) {
          const int i = c.column(j, r), k = c.row(j, r);
          const bool inside = i >= 0 && i + 1 < w && k >= 0 && k + 1 < h;
          const uint32_t want = inside ? Bgra(10 * i + 5, 10 * k + 5, 7, 255) : Bgra(fill, fill, fill, fill);
          ASSERT_EQ(Px(dst, w, j, r), want) << "angle " << c.angle << " at " << j << "," << r;
        }
      }
    }
  }
}

TEST_F(CgBandJobsTest, RotationBandSplitsOverWorkersWithTheSameResult) {
  const int w = 37, h = 29;
  const Bytes src = RandomPicture(w, h, 2);
  RotateJobParams p;
  p.src = src.data();
  p.srcWidth = w;
  p.srcHeight = h;
  p.centerX = 18;
  p.centerY = 14;
  p.angle = 3000;
  p.dstWidth = w;
  Bytes one(src.size(), 0xEE);
  p.dst = one.data();
  ASSERT_EQ(PostPixelJobs(kJobRotate, 0, h, &p), 0);
  EXPECT_NE(one, src);
  EXPECT_EQ(Px(one, w, 0, 0), 0u);  // the corner maps outside the source
  for (int n : {1, 3, 4}) {
    ASSERT_EQ(StartPixelWorkers(n), 0);
    Bytes many(src.size(), 0x11);
    p.dst = many.data();
    ASSERT_EQ(PostPixelJobs(kJobRotate, 0, h, &p), 0);
    EXPECT_EQ(many, one) << n << " workers";
    StopPixelWorkers();
  }
}

}  // namespace
