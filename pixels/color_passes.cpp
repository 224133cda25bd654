/*
 * Runs the colour tone and saturation passes over an inclusive rectangle. Each pass returns early
 * on a null picture or an empty cut, then walks the rows with separate source and destination
 * strides. It writes bytes 0 to 2 and copies byte 3 (alpha). The tone pass precomputes one
 * 256-entry table per channel. The saturation pass works pixel by pixel, because its result
 * depends on all three channels.
 */
#include "pixels/color_passes.h"

#include <algorithm>
#include <cstddef>

namespace {

// The corners are inclusive. The rectangle is empty when either extent is inverted, for example x1
// = -1 after cutting to a picture of width 0.
struct RowRect {
  int32_t x0, y0, x1, y1;
  bool empty() const { return x1 < x0 || y1 < y0; }
};

// Lower corners are raised to 0, and upper corners are lowered to the last column or row that both
// pictures have. For example, x0 = -5 and x1 = 300 with srcWidth 200 and dstWidth 250 give 0..199.
RowRect CutToPictures(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t srcWidth, int32_t srcHeight,
                      int32_t dstWidth, int32_t dstHeight) {
  RowRect r{std::max(x0, 0), std::max(y0, 0), std::min({x1, srcWidth - 1, dstWidth - 1}),
            std::min({y1, srcHeight - 1, dstHeight - 1})};
  return r;
}

}  // namespace

void ApplyColorToneRows(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int32_t value) {
  if (!dst || !src) return;
  const RowRect r = CutToPictures(x0, y0, x1, y1, srcWidth, srcHeight, dstWidth, dstHeight);
  if (r.empty()) return;
  // One table per channel (B, G, R): the formula depends on the byte and its tone only.
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c) {
    // Channel c takes byte c of value, so B is the low byte. For t = 192, hi = 64 and lo = 0, so v
    // = 0 becomes (64*255) >> 7 = 127 and 255 stays 255. Since hi and lo are at most 128, no entry
    // leaves 0..255.
    const int32_t t = (value >> (8 * c)) & 0xFF;
    const int32_t lo = std::max(128 - t, 0), hi = std::max(t - 128, 0);
    for (int32_t v = 0; v < 256; ++v) table[c][v] = static_cast<uint8_t>(v + ((hi * (255 - v)) >> 7) - ((v * lo) >> 7));
  }
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    const uint8_t* s = src + (static_cast<size_t>(y) * srcWidth + r.x0) * 4;
    uint8_t* d = dst + (static_cast<size_t>(y) * dstWidth + r.x0) * 4;
    // Each source byte is read before the destination byte at the same position is written.
    for (int32_t x = r.x0; x <= r.x1; ++x, s += 4, d += 4) {
      d[0] = table[0][s[0]];
      d[1] = table[1][s[1]];
      d[2] = table[2][s[2]];
      d[3] = s[3];
    }
  }
}

void ApplySaturationRows(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int32_t value) {
  if (!dst || !src) return;
  const RowRect r = CutToPictures(x0, y0, x1, y1, srcWidth, srcHeight, dstWidth, dstHeight);
  if (r.empty()) return;
  // Outside 0..256 a pull toward grey would overshoot it and a push would need no other bound.
  const int32_t s = std::clamp(value, 0, 256);
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    const uint8_t* p = src + (static_cast<size_t>(y) * srcWidth + r.x0) * 4;
    uint8_t* d = dst + (static_cast<size_t>(y) * dstWidth + r.x0) * 4;
    for (int32_t x = r.x0; x <= r.x1; ++x, p += 4, d += 4) {
      const int32_t c[3] = {p[0], p[1], p[2]};
      // The grey is a truncated average; for example, 10, 20, 31 gives 20.
      const int32_t g = (c[0] + c[1] + c[2]) / 3;
      if (s >= 128) {
        int32_t k = s - 128;
        // Lowered channel by channel (B, G, R), each test with the k reached so far.
        for (int i = 0; i < 3; ++i) {
          const int32_t diff = c[i] - g;
          const int32_t v = c[i] + ((diff * k) >> 7);
          // Dividing truncates, so the lowered k keeps the channel at or below 255. For example, c
          // = 250 and g = 200 with k = 64 would give 275, so k becomes 5*128/50 = 12, giving 254.
          // Since k only falls, channels tested earlier stay in range.
          if (v > 255)
            k = std::min(k, ((255 - c[i]) * 128) / diff);
          else if (v < 0)
            k = std::min(k, (-128 * c[i]) / diff);
        }
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(c[i] + (((c[i] - g) * k) >> 7));
      } else {
        const int32_t k = 128 - s;
        // With s = 0, k = 128, and ((g - c)*128) >> 7 is exactly g - c, so every channel becomes
        // g.
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(c[i] + (((g - c[i]) * k) >> 7));
      }
      d[3] = p[3];
    }
  }
}
