#include "pixels/resample_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/pixel_alloc.h"

namespace {

// Reflects an index into 0..size - 1: the first pixel is not repeated on the left, the last one is on the right;
// a reflection that still falls outside (large reductions) is clamped.
int32_t Reflect(int64_t j, int32_t size) {
  if (j < 0) j = -j;
  if (j >= size) j = 2 * int64_t{size} - j - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(j, 0, size - 1));
}

// One Lanczos pass along rows: `count` lines of `n` pixels at `step` bytes apart within a line and `lineStep`
// between lines, into lines of the destination with its own steps.
void FilterLines(uint8_t* dst, size_t dstStep, size_t dstLineStep, const uint8_t* src, size_t srcStep,
                 size_t srcLineStep, int32_t lines, int32_t srcN, const ResampleWeights& t, int32_t dstN) {
  for (int32_t line = 0; line < lines; ++line) {
    const uint8_t* in = src + line * srcLineStep;
    uint8_t* out = dst + line * dstLineStep;
    for (int32_t d = 0; d < dstN; ++d) {
      int64_t sum[4] = {0, 0, 0, 0};
      int64_t wsum = 1;
      const int32_t* w = t.weights.data() + t.offset[d];
      for (int32_t j = t.lo[d]; j <= t.hi[d]; ++j) {
        const int64_t wt = w[j - t.lo[d]];
        const uint8_t* p = in + Reflect(j, srcN) * srcStep;
        for (int c = 0; c < 4; ++c) sum[c] += p[c] * wt;
        wsum += wt;
      }
      uint8_t* o = out + d * dstStep;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::clamp<int64_t>(sum[c] / wsum, 0, 255));
      const int64_t a = sum[3] / wsum;
      o[3] = static_cast<uint8_t>(a > 252 ? 255 : (a < 0 ? 0 : a));
    }
  }
}

}  // namespace

double Sinc(double x) {
  if (x == 0) return 1;
  const double p = 3.1415927410125732;
  return std::sin(p * x) / (p * x);
}

double Lanczos2(double x) { return std::fabs(x) >= 2 ? 0 : Sinc(x) * Sinc(x * 0.5); }

void BuildResampleWeights(int32_t srcSize, int32_t dstSize, ResampleWeights& out) {
  const double s = srcSize == 1 || dstSize == 1 ? double(dstSize) / srcSize : double(dstSize - 1) / (srcSize - 1);
  // Enlarging departs on purpose from the one weight rule Lanczos2((q - j) * s) * s: the kernel keeps its own width
  // and weight 1 instead. Narrowed by s, it puts whole-factor taps only on its zeros, so by that rule a 2-to-4
  // enlargement comes out black in the middle.
  const bool enlarge = s > 1;
  const double radius = enlarge ? 2 : 2 / s;
  out.lo.assign(dstSize, 0);
  out.hi.assign(dstSize, 0);
  out.offset.assign(dstSize, 0);
  out.weights.clear();
  for (int32_t d = 0; d < dstSize; ++d) {
    const double q = d / s;
    const int32_t lo = static_cast<int32_t>(std::floor(q - radius));
    const int32_t hi = static_cast<int32_t>(std::ceil(q + radius));
    out.lo[d] = lo;
    out.hi[d] = hi;
    out.offset[d] = static_cast<int32_t>(out.weights.size());
    for (int32_t j = lo; j <= hi; ++j) {
      const double w = enlarge ? Lanczos2(q - j) * 65536 : Lanczos2((q - j) * s) * s * 65536;
      out.weights.push_back(static_cast<int32_t>(w));
    }
  }
}

int ResizeFiltered(uint8_t* dst, int32_t dstW, int32_t dstH, const uint8_t* src, int32_t srcPitch, int32_t x, int32_t y,
                   int32_t w, int32_t h) {
  if (!dst || !src || dstW < 1 || dstH < 1 || w < 1 || h < 1) return -1;
  uint8_t* mid = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(dstW) * 4 * static_cast<size_t>(h)));
  if (!mid) return -1;
  ResampleWeights t;
  BuildResampleWeights(w, dstW, t);
  const size_t srcRow = static_cast<size_t>(srcPitch) * 4, midRow = static_cast<size_t>(dstW) * 4;
  FilterLines(mid, 4, midRow, src + y * srcRow + static_cast<size_t>(x) * 4, 4, srcRow, h, w, t, dstW);
  BuildResampleWeights(h, dstH, t);
  FilterLines(dst, midRow, 4, mid, midRow, 4, dstW, h, t, dstH);
  FreeZeroed(mid);
  return 0;
}

const int32_t* CubicKernelTable() {
  static const std::array<int32_t, 513> table = [] {
    std::array<int32_t, 513> k{};
    for (int i = 0; i <= 512; ++i) {
      const double t = i / 256.0;
      const double v = t < 1 ? t * t * t - 2 * t * t + 1 : -t * t * t + 5 * t * t - 8 * t + 4;
      k[i] = static_cast<int32_t>(v * 256);
    }
    return k;
  }();
  return table.data();
}

void ResizeRows(uint8_t* dst, int32_t dstW, int32_t dstH, const uint8_t* src, int32_t srcPitch, int32_t x, int32_t y,
                int32_t w, int32_t h) {
  if (!dst || !src || dstW < 1 || dstH < 1 || w < 1 || h < 1) return;
  const int32_t* k = CubicKernelTable();
  const size_t srcRow = static_cast<size_t>(srcPitch) * 4;
  for (int32_t r = 0; r < dstH; ++r) {
    const int64_t posY = int64_t{r} * h * 256 / dstH;
    const int32_t py = static_cast<int32_t>(posY >> 8), fy = static_cast<int32_t>(posY & 255);
    int32_t ky[4];
    for (int o = 0; o < 4; ++o) ky[o] = k[std::abs(256 * (o - 1) - fy)];
    uint8_t* out = dst + static_cast<size_t>(r) * dstW * 4;
    for (int32_t c = 0; c < dstW; ++c) {
      const int64_t posX = int64_t{c} * w * 256 / dstW;
      const int32_t px = static_cast<int32_t>(posX >> 8), fx = static_cast<int32_t>(posX & 255);
      int64_t sum[4] = {0, 0, 0, 0}, wsum = 0;
      for (int oy = 0; oy < 4; ++oy) {
        const int32_t sy = py + oy - 1;
        if (sy < 0 || sy >= h) continue;
        const uint8_t* row = src + (y + sy) * srcRow;
        for (int ox = 0; ox < 4; ++ox) {
          const int32_t sx = px + ox - 1;
          if (sx < 0 || sx >= w) continue;
          const int64_t wt = int64_t{k[std::abs(256 * (ox - 1) - fx)]} * ky[oy] / 256;
          const uint8_t* p = row + static_cast<size_t>(x + sx) * 4;
          for (int ch = 0; ch < 4; ++ch) sum[ch] += p[ch] * wt;
          wsum += wt;
        }
      }
      if (wsum == 0) wsum = 1;
      for (int ch = 0; ch < 4; ++ch)
        out[c * 4 + ch] = static_cast<uint8_t>(std::clamp<int64_t>(sum[ch] / wsum, 0, 255));
    }
  }
}
