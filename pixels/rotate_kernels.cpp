/*
 * Rotates a B, G, R, A picture about its centre by inverse mapping: each destination pixel gets
 * 16.16 fixed-point source coordinates u, v, which start at u0, v0 and move by the cosine and sine
 * terms per column and per row. Angles 0 and 18,000 are exact copies. At 9,000 and 27,000 the
 * sampled span is bounded by the half-sizes. At other angles each row is clipped to the span
 * between the rotated picture's edges, found from its four corners. The two public kernels share
 * Rotate and differ in rounding, a one-column shift of the span, and whether pixels outside the
 * span are filled.
 */
#include "pixels/rotate_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixels/cg_band_jobs.h"

namespace {

// C++ keeps the dividend's sign, so -9000 % 36000 is -9000, which becomes 27000.
int32_t NormalAngle(int32_t angle) {
  int32_t a = angle % 36000;
  return a < 0 ? a + 36000 : a;
}

// The angle is in hundredths of a degree, hence the division by 100 and then 180; 9000 gives about
// pi/2.
double Radians(int32_t a) { return a * 3.1415926535 / 100 / 180; }

// Repeats the fill byte into all four bytes of one pixel.
uint32_t FillWord() { return 0x01010101u * g_RotateFillByte; }

// Writes the fill pixel into columns from..to-1; nothing is written when from >= to.
void FillPixels(uint8_t* row, int32_t from, int32_t to) {
  const uint32_t fill = FillWord();
  for (int32_t x = from; x < to; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, &fill, 4);
}

// Copies source pixel (col, row) to *out when it lies in the picture.
void CopyIfInside(uint8_t* out, const uint8_t* src, int32_t width, int32_t height, int64_t col, int64_t row) {
  if (col < 0 || row < 0 || col >= width || row >= height) return;
  std::memcpy(out, src + (row * width + col) * 4, 4);
}

// Rounds an arithmetic shift down, as `>> 16` does on a signed value, without relying on it.
int64_t FloorShift(int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); }

void Rotate(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, int32_t angle, bool kernel11) {
  // Null buffers or an empty picture leave dst untouched.
  if (!dst || !src || w <= 0 || h <= 0) return;
  const int32_t a = NormalAngle(angle);
  const size_t pitch = static_cast<size_t>(w) * 4;
  if (a == 0) {
    for (int32_t k = 0; k < h; ++k) std::memcpy(dst + k * pitch, src + k * pitch, pitch);
    return;
  }
  // Each pixel comes from its point mirrored through the centre: row k from row h-1-k, column x
  // from w-1-x.
  if (a == 18000) {
    for (int32_t k = 0; k < h; ++k)
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(dst + k * pitch + x * 4, src + (h - 1 - k) * pitch + (w - 1 - x) * 4, 4);
    return;
  }
  const RotationTerms t = RotationTermsFor(a);
  const int64_t s16 = t.sin16, c16 = t.cos16;
  const int64_t hw = w / 2, hh = h / 2;
  // u0 and v0 are chosen so that destination (hw, hh) maps onto source (hw, hh): at x = hw, k = hh
  // the sine and cosine terms cancel, leaving hw * 65536 and hh * 65536.
  const int64_t u0 = hw * 65536 + hh * s16 - hw * c16;
  const int64_t v0 = hh * 65536 - hw * s16 - hh * c16;

  // Only columns hw-hh up to but not including hw+hh (capped at w-1) are sampled. For w = 8 and h
  // = 4 that is x0 = 2, x1 = 6, so columns 2..5 are sampled and the rest are filled. A sampled
  // pixel whose source lies outside the picture keeps its old value.
  if (a == 9000 || a == 27000) {
    const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(hw - hh, 0));
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(hw + hh, w - 1));
    for (int32_t k = 0; k < h; ++k) {
      uint8_t* row = dst + k * pitch;
      FillPixels(row, 0, std::min(x0, w));
      for (int32_t x = x0; x < x1; ++x) {
        const int64_t u = u0 + x * c16 - k * s16, v = v0 + x * s16 + k * c16;
        CopyIfInside(row + x * 4, src, w, h, FloorShift(u), FloorShift(v));
      }
      FillPixels(row, std::max(x1, x0), w);
    }
    return;
  }

  // The four corners rotated about the centre.
  const double th = Radians(a), cs = std::cos(th), sn = std::sin(th);
  int64_t cx[4], cy[4];
  const double dx[4] = {double(-hw), double(w - 1 - hw), double(-hw), double(w - 1 - hw)};
  const double dy[4] = {double(-hh), double(-hh), double(h - 1 - hh), double(h - 1 - hh)};
  for (int i = 0; i < 4; ++i) {
    // The casts cut the rotated corner positions toward zero.
    cx[i] = static_cast<int64_t>(hw + dx[i] * cs - dy[i] * sn);
    cy[i] = static_cast<int64_t>(hh + dx[i] * sn + dy[i] * cs);
  }
  for (int32_t k = 0; k < h; ++k) {
    int64_t p[4], q[4];
    for (int i = 0; i < 4; ++i) {
      // For each corner, p and q are the horizontal offsets at row k along its two edge
      // directions, with slopes -sin/cos and cos/sin. Integer division cuts toward zero. The
      // multiples of 9000, where c16 or s16 would be zero, have already returned.
      const int64_t ti = h - cy[i] - k;
      p[i] = (ti * -s16) / c16;
      q[i] = (ti * c16) / s16;
    }
    int64_t x0, x1;
    // The two corners whose edges bound the row depend on the quadrant: corners 0 and 3 below 9000
    // and from 18000 to 26999, corners 1 and 2 otherwise.
    if (a < 9000) {
      x0 = std::max(cx[0] + 1 + p[0], cx[3] + 1 + q[3]);
      x1 = std::min(cx[0] + q[0], cx[3] + p[3]);
    } else if (a < 18000) {
      x0 = std::max(cx[1] + 1 + p[1], cx[2] + 1 + q[2]);
      x1 = std::min(cx[1] + q[1], cx[2] + p[2]);
    } else if (a < 27000) {
      x0 = std::max(cx[0] + 1 + q[0], cx[3] + 1 + p[3]);
      x1 = std::min(cx[0] + p[0], cx[3] + q[3]);
    } else {
      x0 = std::max(cx[1] + 1 + q[1], cx[2] + 1 + p[2]);
      x1 = std::min(cx[1] + p[1], cx[2] + q[2]);
    }
    // Kernel 11's span is moved one column to the right.
    if (kernel11) {
      ++x0;
      ++x1;
    }
    // x1 is exclusive and capped at w-1, so the last column is never sampled here.
    x0 = std::max<int64_t>(x0, 0);
    if (x1 >= w) x1 = w - 1;
    uint8_t* row = dst + k * pitch;
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t u = u0 + x * c16 - k * s16, v = v0 + x * s16 + k * c16;
      // Kernel 11 rounds down and kernel 12 cuts toward zero. For u = -1 (in 16.16), kernel 11
      // gets column -1, which is skipped, while kernel 12 gets column 0, which is copied.
      if (kernel11)
        CopyIfInside(row + x * 4, src, w, h, FloorShift(u), FloorShift(v));
      else
        CopyIfInside(row + x * 4, src, w, h, u / 65536, v / 65536);
    }
    // Only kernel 11 fills outside the span. The right fill starts at max(x1, from) so it never
    // runs back over the left fill.
    if (kernel11) {
      const int32_t from = static_cast<int32_t>(std::min<int64_t>(x0, w));
      FillPixels(row, 0, from);
      FillPixels(row, static_cast<int32_t>(std::max<int64_t>(x1, from)), w);
    }
  }
}

}  // namespace

// Both terms are cut toward zero by the casts, so they keep the sign of sin and cos.
RotationTerms RotationTermsFor(int32_t angle) {
  const double th = Radians(NormalAngle(angle));
  return {static_cast<int32_t>(std::sin(th) * 65536), static_cast<int32_t>(std::cos(th) * 65536)};
}

void RotatePixelsKernel11(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t angle) {
  Rotate(dst, src, width, height, angle, true);
}

void RotatePixelsKernel12(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t angle) {
  Rotate(dst, src, width, height, angle, false);
}
