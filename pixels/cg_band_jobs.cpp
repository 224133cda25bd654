#include "pixels/cg_band_jobs.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "pixels/pixel_kernels.h"

uint8_t g_RotateFillByte = 0;

namespace {

// One axis of a bilinear sample: the pixel, its neighbour (the last one repeats) and the fraction 0..255.
struct Tap {
  int32_t i0, i1, f;
};

Tap TapAt(int64_t base, int64_t pos, int32_t count) {
  int64_t i = base + (pos >> 8);
  i = i < 0 ? 0 : (i > count - 1 ? count - 1 : i);
  Tap t;
  t.i0 = static_cast<int32_t>(i);
  t.i1 = t.i0 + 1 < count ? t.i0 + 1 : t.i0;
  t.f = static_cast<int32_t>(pos & 255);
  return t;
}

// The two-step bilinear interpolation of one pixel (all four bytes).
inline void Bilinear(const uint8_t* p00, const uint8_t* p01, const uint8_t* p10, const uint8_t* p11, int32_t fx,
                     int32_t fy, uint8_t* out) {
  for (int c = 0; c < 4; ++c) {
    const int32_t top = (p00[c] * (256 - fx) + p01[c] * fx) >> 8;
    const int32_t bottom = (p10[c] * (256 - fx) + p11[c] * fx) >> 8;
    const int32_t v = (top * (256 - fy) + bottom * fy) >> 8;
    out[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

inline const uint8_t* PixelAt(const uint8_t* src, int32_t rowLength, int32_t x, int32_t y) {
  return src + (static_cast<size_t>(y) * static_cast<size_t>(rowLength) + static_cast<size_t>(x)) * 4;
}

void Sample(const ResizeJobParams& p, const Tap& row, const Tap& col, uint8_t* out) {
  Bilinear(PixelAt(p.src, p.srcRowLength, col.i0, row.i0), PixelAt(p.src, p.srcRowLength, col.i1, row.i0),
           PixelAt(p.src, p.srcRowLength, col.i0, row.i1), PixelAt(p.src, p.srcRowLength, col.i1, row.i1), col.f, row.f,
           out);
}

inline uint8_t Average(uint8_t x, uint8_t y) { return static_cast<uint8_t>((x + y + 1) >> 1); }

}  // namespace

void RunResizeJob(const PixelJob& job) {
  const auto* pp = static_cast<const ResizeJobParams*>(job.params);
  if (!pp || !pp->dst || !pp->src || pp->srcRowLength < 1 || pp->srcHeight < 1 || pp->dstWidth100 < 100) return;
  const ResizeJobParams& p = *pp;
  const int32_t rowLength = p.dstWidth100 / 100;
  const int32_t first = p.firstColumn < 0 ? 0 : (p.firstColumn > rowLength ? rowLength : p.firstColumn);
  int32_t end = p.endColumn > rowLength ? rowLength : p.endColumn;
  if (end < first) end = first;
  if (end > first && !p.columnPairs) return;
  const int64_t span = int64_t{p.srcBottom100} - p.srcY100;
  const int64_t divisor = p.dstHeight100 == 100 ? 100 : int64_t{p.dstHeight100} - 100;
  if (divisor == 0) return;
  const int64_t rowBase = p.srcY100 / 100, colBase = p.srcX100 / 100;
  for (int32_t r = job.firstRow; r < job.endRow; ++r) {
    uint8_t* d = p.dst + static_cast<size_t>(r) * static_cast<size_t>(rowLength) * 4;
    ZeroBytes(d, first * 4);
    ZeroBytes(d + static_cast<size_t>(end) * 4, (rowLength - end) * 4);
    const int64_t pos1 = (int64_t{256} * r * span) / divisor;
    int64_t pos2 = ((int64_t{256} * r + 128) * span) / divisor;
    if (rowBase + (pos2 >> 8) > p.srcHeight - 1) pos2 = pos1;
    const Tap row1 = TapAt(rowBase, pos1, p.srcHeight), row2 = TapAt(rowBase, pos2, p.srcHeight);
    for (int32_t j = first; j < end; ++j) {
      const Tap col1 = TapAt(colBase, p.columnPairs[2 * j], p.srcRowLength);
      const Tap col2 = TapAt(colBase, p.columnPairs[2 * j + 1], p.srcRowLength);
      uint8_t s11[4], s21[4], s12[4], s22[4];
      Sample(p, row1, col1, s11);
      Sample(p, row2, col1, s21);
      Sample(p, row1, col2, s12);
      Sample(p, row2, col2, s22);
      uint8_t* out = d + static_cast<size_t>(j) * 4;
      for (int c = 0; c < 4; ++c) out[c] = Average(Average(s11[c], s21[c]), Average(s12[c], s22[c]));
    }
  }
}

void RunRotateJob(const PixelJob& job) {
  const auto* pp = static_cast<const RotateJobParams*>(job.params);
  if (!pp || !pp->dst || !pp->src || pp->srcWidth < 1 || pp->srcHeight < 1 || pp->dstWidth < 1) return;
  const RotateJobParams& p = *pp;
  const double radians = (p.angle % 36000) * 3.1415926535 / 100 / 180;
  const int64_t s = std::lround(std::sin(radians) * 65536);
  const int64_t c = std::lround(std::cos(radians) * 65536);
  const float cx = static_cast<float>(p.centerX), cy = static_cast<float>(p.centerY);
  const float fs = static_cast<float>(s), fc = static_cast<float>(c);
  // The terms without j and r, once, in single precision.
  const int64_t kx = std::lround(65536.0f * cx - fc * cx + fs * cy + static_cast<float>(c - s) / 2.0f);
  const int64_t ky = std::lround(65536.0f * cy - fs * cx - fc * cy + static_cast<float>(s + c) / 2.0f);
  uint32_t fill;
  std::memset(&fill, g_RotateFillByte, sizeof fill);
  for (int32_t r = job.firstRow; r < job.endRow; ++r) {
    uint8_t* d = p.dst + static_cast<size_t>(r) * static_cast<size_t>(p.dstWidth) * 4;
    int64_t x = kx - s * r, y = ky + c * r;
    for (int32_t j = 0; j < p.dstWidth; ++j, x += c, y += s, d += 4) {
      const int64_t ix = x >> 16, iy = y >> 16;
      if (ix < 0 || ix + 1 >= p.srcWidth || iy < 0 || iy + 1 >= p.srcHeight) {
        std::memcpy(d, &fill, 4);
        continue;
      }
      const int32_t fx = static_cast<int32_t>((x >> 8) & 255), fy = static_cast<int32_t>((y >> 8) & 255);
      const int32_t px = static_cast<int32_t>(ix), py = static_cast<int32_t>(iy);
      Bilinear(PixelAt(p.src, p.srcWidth, px, py), PixelAt(p.src, p.srcWidth, px + 1, py),
               PixelAt(p.src, p.srcWidth, px, py + 1), PixelAt(p.src, p.srcWidth, px + 1, py + 1), fx, fy, d);
    }
  }
}
