/*
 * Plain kernels of both arithmetic sets, one row per call. Kernels whose groups and single units
 * differ take a RowSplit (head, body, tail) and apply the group formula in the body and the pixk
 * single-unit formulas elsewhere. Loops bounded by i + 4 <= n leave the last n mod 4 bytes
 * unchanged.
 */
#include "pixels/pixel_kernels_ref.h"

#include "pixels/pixel_kernel_scalar.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_row_layout.h"

using namespace pixk;

namespace {

// The cast keeps the low byte of `byte`; n <= 0 writes nothing.
void FillBytesPlain(uint8_t* dst, int32_t n, int32_t byte) {
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(byte);
}

void FillPixelsPlain(uint8_t* dst, int32_t n, uint32_t value) {
  // Only whole pixels are written, the low byte of value first (into B): n = 10 fills two pixels
  // and leaves the last two bytes.
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    dst[i] = static_cast<uint8_t>(value);
    dst[i + 1] = static_cast<uint8_t>(value >> 8);
    dst[i + 2] = static_cast<uint8_t>(value >> 16);
    dst[i + 3] = static_cast<uint8_t>(value >> 24);
  }
}

// Slots 4 and 8: a + ((b - a)*f >> 8), except f = 128 inside whole groups, where the sets round differently.
void LerpRowsWith(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t f, int32_t n, RowSplit r, bool sse) {
  // Clamping first makes f = 300 act as 256, where a + ((b - a)*256 >> 8) is exactly b.
  f = ClampConst(f);
  int32_t i = 0;
  for (; i < r.head; ++i) out[i] = LerpByte(a[i], b[i], f);
  for (int32_t end = r.head + r.body; i < end; ++i) {
    // At f = 128 the roundings differ: a = 3, b = 4 gives 3 by the lerp, 4 by SSE ((3 + 4 + 1) >>
    // 1); a = b = 3 gives 2 by MMX (1 + 1).
    if (f != 128) {
      out[i] = LerpByte(a[i], b[i], f);
    } else if (sse) {
      out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
    } else {
      out[i] = static_cast<uint8_t>((a[i] >> 1) + (b[i] >> 1));
    }
  }
  for (; i < n; ++i) out[i] = LerpByte(a[i], b[i], f);
}

// Every byte of both pixels of a group; the alpha byte is treated like the colour bytes.
void AlphaOverGroupMmx(uint8_t* d, const uint8_t* s) {
  // The weights a + 1 and 256 - a add up to 257, so a = 255 gives s: 200 over 100 is (51200 + 100)
  // >> 8 = 200.
  for (int p = 0; p < 8; p += 4) {
    int32_t a = s[p + 3];
    for (int c = p; c < p + 4; ++c) d[c] = static_cast<uint8_t>((s[c] * (a + 1) + d[c] * (256 - a)) >> 8);
  }
}

void AlphaOverGroupSse(uint8_t* d, const uint8_t* s) {
  for (int p = 0; p < 8; p += 4) {
    int32_t a = s[p + 3];
    for (int c = p; c < p + 4; ++c) {
      // Each product is truncated on its own before the add: s = d = 255 at a = 128 gives 128 +
      // 127 = 255.
      int32_t v = ((s[c] * (a + 1)) >> 8) + ((d[c] * (256 - a)) >> 8);
      d[c] = static_cast<uint8_t>(v < 255 ? v : 255);
    }
  }
}

void AlphaOverFadedGroupMmx(uint8_t* d, const uint8_t* s, int32_t f) {
  for (int p = 0; p < 8; p += 4) {
    // f = 0 gives w = 0 and (d*256 + s) >> 8 = d, leaving the pixel; f = 256 gives w = a, the
    // unfaded blend.
    int32_t w = (s[p + 3] * f) >> 8;
    for (int c = p; c < p + 4; ++c) d[c] = static_cast<uint8_t>((d[c] * (256 - w) + s[c] * (w + 1)) >> 8);
  }
}

void AlphaOverFadedGroupSse(uint8_t* d, const uint8_t* s, int32_t f) {
  for (int p = 0; p < 8; p += 4) {
    int32_t w = (s[p + 3] * f) >> 8;
    for (int c = p; c < p + 4; ++c) {
      int32_t v = ((d[c] * (256 - w)) >> 8) + ((s[c] * (w + 1)) >> 8);
      d[c] = static_cast<uint8_t>(v < 255 ? v : 255);
    }
  }
}

}  // namespace

void KernelFillBytesMmx(uint8_t* dst, int32_t n, int32_t byte) { FillBytesPlain(dst, n, byte); }
void KernelFillBytesSse(uint8_t* dst, int32_t n, int32_t byte) { FillBytesPlain(dst, n, byte); }
void KernelFillPixelsMmx(uint8_t* dst, int32_t n, uint32_t value) { FillPixelsPlain(dst, n, value); }
void KernelFillPixelsSse(uint8_t* dst, int32_t n, uint32_t value) { FillPixelsPlain(dst, n, value); }

void KernelLerpConstMmx(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  // dst is also the first input; each byte reads only its own index before writing it.
  LerpRowsWith(dst, dst, src, f, n, SplitRowNoHead(n), false);
}

void KernelLerpConstSse(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  // Unlike slot 8, the head here follows the destination's alignment, so which bytes get the f =
  // 128 group rounding moves with the dst address.
  LerpRowsWith(dst, dst, src, f, n, SplitRowByteHead(dst, n), true);
}

void KernelLerpRowsMmx(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t f, int32_t n) {
  LerpRowsWith(out, a, b, f, n, SplitRowNoHead(n), false);
}

void KernelLerpRowsSse(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t f, int32_t n) {
  LerpRowsWith(out, a, b, f, n, SplitRowNoHead(n), true);
}

void KernelAlphaOverMmx(uint8_t* dst, const uint8_t* src, int32_t n) {
  RowSplit r = SplitRowNoHead(n);
  int32_t i = 0;
  // Groups start at byte 0; one trailing pixel, if the tail holds one, takes the single formula,
  // which keeps the destination alpha.
  for (; i < r.body; i += 8) AlphaOverGroupMmx(dst + i, src + i);
  if (r.tail >= 4) AlphaOverSingle(dst + i, src + i);
}

void KernelAlphaOverSse(uint8_t* dst, const uint8_t* src, int32_t n) {
  RowSplit r = SplitRowPixelHead(dst, n);
  int32_t i = 0;
  if (r.head) AlphaOverSingle(dst, src), i = 4;
  for (int32_t end = r.head + r.body; i < end; i += 8) AlphaOverGroupSse(dst + i, src + i);
  if (r.tail >= 4) AlphaOverSingle(dst + i, src + i);
}

void KernelAlphaOverFadedMmx(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  RowSplit r = SplitRowNoHead(n);
  int32_t i = 0;
  for (; i < r.body; i += 8) AlphaOverFadedGroupMmx(dst + i, src + i, f);
  if (r.tail >= 4) AlphaOverFadedSingleMmx(dst + i, src + i, f);
}

void KernelAlphaOverFadedSse(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  RowSplit r = SplitRowPixelHead(dst, n);
  int32_t i = 0;
  if (r.head) AlphaOverFadedSingleSse(dst, src, f), i = 4;
  for (int32_t end = r.head + r.body; i < end; i += 8) AlphaOverFadedGroupSse(dst + i, src + i, f);
  if (r.tail >= 4) AlphaOverFadedSingleSse(dst + i, src + i, f);
}

// T and K are unused: each whole pixel takes the ramp weight of its mask pixel's B byte.
void KernelAlphaOverMaskedC(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t, int32_t, int32_t n) {
  for (int32_t i = 0; i + 4 <= n; i += 4) MaskedRampPixel(dst + i, src + i, mask + i);
}

void KernelAlphaOverMaskedMmx(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                              int32_t n) {
  KernelAlphaOverMaskedC(dst, src, mask, t, k, n);
}

void KernelAlphaOverMaskedSse(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                              int32_t n) {
  // T and K are the layer's 16-bit fields.
  const int32_t t16 = static_cast<int16_t>(t);
  // The casts keep the low 16 bits as a signed value, so 65535 is read as -1.
  const int32_t k16 = static_cast<int16_t>(k);
  if (k16 == 256) {
    KernelAlphaOverMaskedC(dst, src, mask, t, k, n);
    return;
  }
  const int32_t half = k16 >> 1;
  // Weight per byte: clamp(m*(K >> 1) + T + T*(K >> 1) - 128K, 0, 255) + 1, so 1..256; T = 100, K
  // = 2 gives c = -56, and m = 200 a weight of 145.
  const int32_t c = t16 + t16 * half - 128 * k16;
  RowSplit r = SplitRowNoHead(n);
  int32_t i = 0;
  // Groups: a weight per byte from that byte's own mask byte, without the opacity of the ramp.
  for (; i < r.body; ++i) {
    int32_t v = mask[i] * half + c;
    int32_t w = (v < 0 ? 0 : (v > 255 ? 255 : v)) + 1;
    // w = 256 yields s, and w = 1 yields d since both byte products shift to 0; the alpha byte is
    // blended too.
    dst[i] = static_cast<uint8_t>(dst[i] + ((src[i] * w) >> 8) - ((dst[i] * w) >> 8));
  }
  for (; i < n; ++i) MaskedRampByte(dst + i, src[i], mask[i]);
}

void KernelAddSat(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = g_TabClampAdd[dst[i] + src[i]];
}

void KernelAddSatFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  RowSplit r = SplitRowNoHead(n);
  int32_t i = 0;
  // Groups add s*f >> 8 then saturate, the tail lerps toward the saturated sum: d = 200, s = 100,
  // f = 128 gives 250 in a group, 200 + (55*128 >> 8) = 227 outside.
  for (; i < r.body; ++i) dst[i] = g_TabClampAdd[dst[i] + ((src[i] * f) >> 8)];
  for (; i < n; ++i) dst[i] = AddSatFadedSingle(dst[i], src[i], f);
}

void KernelAddSrcAlphaMmx(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The weight a + 1 is 1..256; a = 255 moves B, G, R fully to min(255, d + s).
  for (int32_t i = 0; i + 4 <= n; i += 4) AddWeightedPixel(dst + i, src + i, src[i + 3] + 1);
}

void KernelAddSrcAlphaSse(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The weight a + 1 is a saturating byte add: a = 255 weighs 255.
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t w = src[i + 3] + 1;
    AddWeightedPixel(dst + i, src + i, w > 255 ? 255 : w);
  }
}

void KernelAddSrcAlphaFadedMmx(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  // a = 255 at f = 128 weighs 256*128 >> 8 = 128; the SSE kernel below gives 127.
  for (int32_t i = 0; i + 4 <= n; i += 4) AddWeightedPixel(dst + i, src + i, ((src[i + 3] + 1) * f) >> 8);
}

void KernelAddSrcAlphaFadedSse(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t a1 = src[i + 3] + 1;
    AddWeightedPixel(dst + i, src + i, ((a1 > 255 ? 255 : a1) * f) >> 8);
  }
}

void KernelSubtractSat(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The index s - d + 255 runs 0..510.
  for (int32_t i = 0; i < n; ++i) dst[i] = g_TabClampSub[src[i] - dst[i] + 255];
}

namespace {

// Slot 14: whole pixels by d*(s + 1) >> 8, the last n mod 4 bytes through the Multiply table.
void MultiplyPlain(uint8_t* dst, const uint8_t* src, int32_t n) {
  if (n <= 0) return;
  // n = 10 gives 8 bytes by the shift and 2 through the table; d = s = 200 gives 157 by the shift
  // and 156 by the table.
  int32_t whole = n & ~3;
  int32_t i = 0;
  for (; i < whole; ++i) dst[i] = static_cast<uint8_t>((dst[i] * (src[i] + 1)) >> 8);
  for (; i < n; ++i) dst[i] = MultiplyTable(dst[i], src[i]);
}

// Slot 15: whole groups by d + s - (d*(s + 1) >> 8), the rest through the Screen table.
void ScreenPlain(uint8_t* dst, const uint8_t* src, int32_t n) {
  RowSplit r = SplitRowNoHead(n);
  int32_t i = 0;
  // d = s = 200 gives 400 - 157 = 243 here and 400 - 156 = 244 through the table.
  for (; i < r.body; ++i) dst[i] = static_cast<uint8_t>(dst[i] + src[i] - ((dst[i] * (src[i] + 1)) >> 8));
  for (; i < n; ++i) dst[i] = ScreenTable(dst[i], src[i]);
}

void LightenPlain(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = dst[i] > src[i] ? dst[i] : src[i];
}

void DarkenPlain(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = dst[i] < src[i] ? dst[i] : src[i];
}

}  // namespace

// Both sets share one body in these four slots, so here they agree byte for byte.
void KernelMultiplyMmx(uint8_t* dst, const uint8_t* src, int32_t n) { MultiplyPlain(dst, src, n); }
void KernelMultiplySse(uint8_t* dst, const uint8_t* src, int32_t n) { MultiplyPlain(dst, src, n); }
void KernelScreenMmx(uint8_t* dst, const uint8_t* src, int32_t n) { ScreenPlain(dst, src, n); }
void KernelScreenSse(uint8_t* dst, const uint8_t* src, int32_t n) { ScreenPlain(dst, src, n); }
void KernelLightenMmx(uint8_t* dst, const uint8_t* src, int32_t n) { LightenPlain(dst, src, n); }
void KernelLightenSse(uint8_t* dst, const uint8_t* src, int32_t n) { LightenPlain(dst, src, n); }
void KernelDarkenMmx(uint8_t* dst, const uint8_t* src, int32_t n) { DarkenPlain(dst, src, n); }
void KernelDarkenSse(uint8_t* dst, const uint8_t* src, int32_t n) { DarkenPlain(dst, src, n); }

void KernelScreenFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  // Every byte lerps toward the table form of Screen, not the group form; f = 0 keeps d.
  for (int32_t i = 0; i < n; ++i) dst[i] = ScreenFadedByte(dst[i], src[i], f);
}

void KernelLinearBurn(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = ClampByte(dst[i] + src[i] - 255);
}

void KernelLinearLight(uint8_t* dst, const uint8_t* src, int32_t n) {
  // s = 128 leaves d as it is; s = 0 gives 0 for every d.
  for (int32_t i = 0; i < n; ++i) dst[i] = ClampByte(dst[i] + 2 * src[i] - 256);
}

void KernelAlphaOverBoth(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The result alpha is da + a - da*a/255, so an opaque source or destination gives 255.
  for (int32_t i = 0; i + 4 <= n; i += 4) AlphaOverBothPixel(dst + i, src + i);
}

void KernelAlphaOverBothFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  // f = 0 keeps the destination alpha and weighs the colour by 0, leaving the pixel unchanged.
  for (int32_t i = 0; i + 4 <= n; i += 4) AlphaOverBothFadedPixel(dst + i, src + i, f);
}

void KernelAlphaOverBothDstScaled(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  f = ClampConst(f);
  // f = 0 zeroes the destination alpha first, so the result alpha becomes a.
  for (int32_t i = 0; i + 4 <= n; i += 4) AlphaOverBothDstScaledPixel(dst + i, src + i, f);
}

void KernelAlphaOverBothTwoConst(uint8_t* dst, const uint8_t* src, int32_t f, int32_t g, int32_t n) {
  f = ClampConst(f);
  g = ClampConst(g);
  // t = ((a + 1)*da) >> 8 never exceeds a, so the result alpha is at least the scaled da and the
  // divisor out + 1 is at least 1.
  for (int32_t i = 0; i + 4 <= n; i += 4) AlphaOverBothTwoConstPixel(dst + i, src + i, f, g);
}
