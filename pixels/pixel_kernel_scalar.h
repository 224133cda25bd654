// The single-unit formulas of the kernels: what a kernel does to one byte or one pixel outside whole 8-byte groups
// (and, for the per-pixel kernels, to every pixel). The plain kernels and the vector kernels' heads and tails both
// use these, so a row's single units come out the same in every implementation.
#pragma once

#include <cstdint>

#include "pixels/alpha_ramp.h"
#include "pixels/pixel_tables.h"

namespace pixk {

// Constants f and g are 0..256; a value outside is taken as the nearest end, so no product can leave its range.
inline int32_t ClampConst(int32_t f) { return f < 0 ? 0 : (f > 256 ? 256 : f); }
inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// d + ((s - d)*f >> 8), arithmetic shift.
inline uint8_t LerpByte(int32_t d, int32_t s, int32_t f) { return static_cast<uint8_t>(d + (((s - d) * f) >> 8)); }

// The mode-table values the kernels use outside whole groups (exact formulas of the tables).
inline uint8_t MultiplyTable(int32_t d, int32_t s) { return static_cast<uint8_t>(d * s / 255); }
inline uint8_t ScreenTable(int32_t d, int32_t s) { return static_cast<uint8_t>(d + s - d * s / 255); }

// Slot 5, a single pixel (both sets): B, G, R move toward the source by a + 1; the destination alpha stays.
inline void AlphaOverSingle(uint8_t* d, const uint8_t* s) {
  int32_t w = s[3] + 1;
  for (int c = 0; c < 3; ++c) d[c] = LerpByte(d[c], s[c], w);
}

// Slot 6, a single pixel, w = (a*f) >> 8; B, G, R only.
inline void AlphaOverFadedSingleMmx(uint8_t* d, const uint8_t* s, int32_t f) {
  int32_t w = (s[3] * f) >> 8;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(((d[c] * (256 - w)) >> 8) + ((s[c] * (w + 1)) >> 8));
}
inline void AlphaOverFadedSingleSse(uint8_t* d, const uint8_t* s, int32_t f) {
  int32_t w = (s[3] * f) >> 8;
  for (int c = 0; c < 3; ++c) d[c] = LerpByte(d[c], s[c], w + 1);
}

// Slot 7, the ramp rule for one pixel: weight of the mask's B byte; 0 or 1 leaves the pixel alone; A is kept.
inline void MaskedRampPixel(uint8_t* d, const uint8_t* s, const uint8_t* m) {
  int32_t w = g_AlphaRamp[m[0]];
  if (w <= 1) return;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] - (((d[c] - s[c]) * w) >> 8));
}
// Slot 7, the SSE set's single bytes: each byte weighted by the ramp entry of its own mask byte.
inline void MaskedRampByte(uint8_t* d, uint8_t s, uint8_t m) {
  int32_t w = g_AlphaRamp[m];
  if (w <= 1) return;
  *d = static_cast<uint8_t>(*d - (((*d - s) * w) >> 8));
}

// Slot 10 outside whole groups.
inline uint8_t AddSatFadedSingle(int32_t d, int32_t s, int32_t f) {
  int32_t sum = d + s > 255 ? 255 : d + s;
  return static_cast<uint8_t>(d + (((sum - d) * f) >> 8));
}

// Slots 11 and 12: B, G, R move toward min(255, d + s) by w; A is kept.
inline void AddWeightedPixel(uint8_t* d, const uint8_t* s, int32_t w) {
  for (int c = 0; c < 3; ++c) d[c] = AddSatFadedSingle(d[c], s[c], w);
}

// Slot 16, per byte through the Screen table.
inline uint8_t ScreenFadedByte(int32_t d, int32_t s, int32_t f) { return LerpByte(d, ScreenTable(d, s), f); }

// Slot 22 on one pixel.
inline void AlphaOverBothPixel(uint8_t* d, const uint8_t* s) {
  int32_t da = d[3], a = s[3];
  int32_t out = da + a - da * a / 255;
  int32_t w = g_TabDivU16[out][a];
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * w) >> 8));
  d[3] = static_cast<uint8_t>(out);
}

// Slot 23 on one pixel. The weight can pass 65536 (a small result alpha against a larger source alpha), so the
// colour is clamped to 0..255 rather than let it wrap.
inline void AlphaOverBothFadedPixel(uint8_t* d, const uint8_t* s, int32_t f) {
  int32_t da = d[3], a = s[3];
  int32_t out = da + (((a - da * a / 255) * f) >> 8);
  int32_t w = g_TabDivU16[out][a] * f;
  for (int c = 0; c < 3; ++c) d[c] = ClampByte(d[c] + (((s[c] - d[c]) * w) >> 16));
  d[3] = static_cast<uint8_t>(out);
}

// Slot 24 on one pixel.
inline void AlphaOverBothDstScaledPixel(uint8_t* d, const uint8_t* s, int32_t f) {
  d[3] = static_cast<uint8_t>((d[3] * f) >> 8);
  AlphaOverBothPixel(d, s);
}

// Slot 25 on one pixel. A small result alpha can push the colour outside 0..255; it is clamped rather than wrapped.
inline void AlphaOverBothTwoConstPixel(uint8_t* d, const uint8_t* s, int32_t f, int32_t g) {
  int32_t da = (d[3] * f) >> 8;
  int32_t a = s[3];
  int32_t t = ((a + 1) * da) >> 8;
  int32_t out = da + (((a - t) * g) >> 8);
  for (int c = 0; c < 3; ++c) d[c] = ClampByte(d[c] + ((((s[c] - d[c]) * g) >> 8) * a) / (out + 1));
  d[3] = static_cast<uint8_t>(out);
}

}  // namespace pixk
