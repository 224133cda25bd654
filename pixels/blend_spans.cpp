// The plain spans: one loop per variant over the mode's table, and the spans that are kernels of the kernel table.
// They are the spans of every mode without vector spans and the reference the vector spans are tested against.
#include <cstdint>
#include <utility>

#include "pixels/alpha_ramp.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"

namespace {

// Opacity is taken within 0..256, so f = 256 gives the opaque result: d + ((x*256) >> 8) = d + x =
// f(d, s).
inline int32_t ClampConst(int32_t f) { return f < 0 ? 0 : (f > 256 ? 256 : f); }

// d + ((x - d)*w >> 8) on B, G, R; A kept.
inline void WeighPixel(uint8_t* d, const uint8_t* t, const uint8_t* s, int32_t w) {
  // With w in 0..256 the step (x*w) >> 8 never moves further from d than x does, so the byte stays
  // between d and f(d, s) and within 0..255; byte 3 (alpha) is never written.
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((t[d[c] + 256 * s[c]] - d[c]) * w) >> 8));
}

template <int M>
void BlendRowOpaque(uint8_t* dst, const uint8_t* src, int32_t, int32_t n) {
  // The table is looked up at each call, so a span can be stored before BuildBlendTables runs but
  // must not be called before it.
  const uint8_t* t = BlendModeTable(M);
  // Every byte is replaced, alpha included, and n need not be a multiple of 4.
  for (int32_t i = 0; i < n; ++i) dst[i] = t[dst[i] + 256 * src[i]];
}

template <int M>
void BlendRowFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  const uint8_t* t = BlendModeTable(M);
  f = ClampConst(f);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = dst[i];
    // x lies in -255..255, so x*f stays far inside int32_t for f up to 256.
    const int32_t x = t[d + 256 * src[i]] - d;
    // Difference rounds toward zero; every other mode shifts (toward minus infinity).
    dst[i] = static_cast<uint8_t>(M == kBlendDifference ? d + x * f / 256 : d + ((x * f) >> 8));
  }
}

template <int M>
void BlendRowSrcAlpha(uint8_t* dst, const uint8_t* src, int32_t, int32_t n) {
  const uint8_t* t = BlendModeTable(M);
  // The loop stops before a partial last pixel, and src[i + 3] is that pixel's own alpha; a = 255
  // gives w = 256, the full mode result.
  for (int32_t i = 0; i + 4 <= n; i += 4) WeighPixel(dst + i, t, src + i, src[i + 3] + 1);
}

template <int M>
void BlendRowSrcAlphaFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n) {
  const uint8_t* t = BlendModeTable(M);
  f = ClampConst(f);
  // f = 256 with a = 255 gives (256*256) >> 8 = 256; f = 0 gives w = 0 and leaves the row
  // unchanged.
  for (int32_t i = 0; i + 4 <= n; i += 4) WeighPixel(dst + i, t, src + i, (f * (src[i + 3] + 1)) >> 8);
}

template <int M>
void BlendRowMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t, int32_t, int32_t n) {
  const uint8_t* t = BlendModeTable(M);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    // Only the mask's first byte of each pixel is read. The two int32_t arguments before n are
    // ignored by every table-loop masked span.
    const int32_t w = g_AlphaRamp[mask[i]];
    // Weights 0 and 1 skip the pixel entirely rather than weighing it.
    if (w > 1) WeighPixel(dst + i, t, src + i, w);
  }
}

// kAlphaPlusOne: the weight w*(a + 1); Normal's own span weighs by w*a.
template <int M, bool kAlphaPlusOne = true>
void BlendRowMaskedSrcAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t, int32_t, int32_t n) {
  const uint8_t* t = BlendModeTable(M);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    const int32_t w = g_AlphaRamp[mask[i]];
    if (w <= 1) continue;
    // w2 carries two 8-bit scales, so the shift below is 16 rather than 8.
    const int32_t w2 = w * (src[i + 3] + (kAlphaPlusOne ? 1 : 0));
    uint8_t* d = dst + i;
    const uint8_t* s = src + i;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((t[d[c] + 256 * s[c]] - d[c]) * w2) >> 16));
  }
}

// Normal's own masked spans: the masked rule with f(d, s) = s below opacity 256, and the source-alpha weight w*a.
void BlendRowNormalMaskedPlain(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t t, int32_t k, int32_t n) {
  // Normal's table holds s at every index, so the generic masked loop yields the plain lerp toward
  // the source.
  BlendRowMasked<kBlendNormal>(d, s, m, t, k, n);
}
void BlendRowNormalMaskedSrcAlpha(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t t, int32_t k, int32_t n) {
  BlendRowMaskedSrcAlpha<kBlendNormal, false>(d, s, m, t, k, n);
}

// ---- Spans that are kernels: the installed kernel table, read at each call ----

void BlendRowNormal(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.copyBytes(d, s, n); }
// Each kernel call passes its arguments straight through; any clamping of f or handling of a
// partial pixel is the kernel's own.
void BlendRowNormalFaded(uint8_t* d, const uint8_t* s, int32_t f, int32_t n) { g_PixelKernels.lerpConst(d, s, f, n); }
void BlendRowNormalSrcAlpha(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.alphaOver(d, s, n); }
void BlendRowNormalSrcAlphaFaded(uint8_t* d, const uint8_t* s, int32_t f, int32_t n) {
  g_PixelKernels.alphaOverFaded(d, s, f, n);
}
void BlendRowNormalMasked(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t t, int32_t k, int32_t n) {
  g_PixelKernels.alphaOverMasked(d, s, m, t, k, n);
}
void BlendRowAdd(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.addSat(d, s, n); }
void BlendRowAddFaded(uint8_t* d, const uint8_t* s, int32_t f, int32_t n) { g_PixelKernels.addSatFaded(d, s, f, n); }
void BlendRowAddSrcAlpha(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.addSrcAlpha(d, s, n); }
void BlendRowAddSrcAlphaFaded(uint8_t* d, const uint8_t* s, int32_t f, int32_t n) {
  g_PixelKernels.addSrcAlphaFaded(d, s, f, n);
}
void BlendRowSubtract(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.subtractSat(d, s, n); }
void BlendRowMultiply(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.multiply(d, s, n); }
void BlendRowScreen(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.screen(d, s, n); }
void BlendRowScreenFaded(uint8_t* d, const uint8_t* s, int32_t f, int32_t n) { g_PixelKernels.screenFaded(d, s, f, n); }
void BlendRowLighten(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.lighten(d, s, n); }
void BlendRowDarken(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.darken(d, s, n); }
void BlendRowLinearBurn(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.linearBurn(d, s, n); }
void BlendRowLinearLight(uint8_t* d, const uint8_t* s, int32_t, int32_t n) { g_PixelKernels.linearLight(d, s, n); }

template <int M>
void FillMode(BlendSpanSet& set) {
  // Each of the six variants gets its table loop; MakeScalarSet then overwrites the ones that are
  // kernels.
  set.opaque[M] = BlendRowOpaque<M>;
  set.faded[M] = BlendRowFaded<M>;
  set.srcAlpha[M] = BlendRowSrcAlpha<M>;
  set.srcAlphaFaded[M] = BlendRowSrcAlphaFaded<M>;
  set.masked[M] = BlendRowMasked<M>;
  set.maskedSrcAlpha[M] = BlendRowMaskedSrcAlpha<M>;
}

template <int... M>
void FillModes(BlendSpanSet& set, std::integer_sequence<int, M...>) {
  (FillMode<M>(set), ...);
}

BlendSpanSet MakeScalarSet() {
  // Value-initialising leaves every pointer null until it is filled, including normalMaskedPlain.
  BlendSpanSet set{};
  // This must run before the overrides below; run after them, it would replace the kernel entries
  // with table loops.
  FillModes(set, std::make_integer_sequence<int, kBlendModeCount>{});
  set.opaque[kBlendNormal] = BlendRowNormal;
  set.faded[kBlendNormal] = BlendRowNormalFaded;
  set.srcAlpha[kBlendNormal] = BlendRowNormalSrcAlpha;
  set.srcAlphaFaded[kBlendNormal] = BlendRowNormalSrcAlphaFaded;
  set.masked[kBlendNormal] = BlendRowNormalMasked;
  set.maskedSrcAlpha[kBlendNormal] = BlendRowNormalMaskedSrcAlpha;
  // The masked entry above is the kernel; this one is for opacity below 256.
  set.normalMaskedPlain = BlendRowNormalMaskedPlain;
  set.opaque[kBlendAdd] = BlendRowAdd;
  set.faded[kBlendAdd] = BlendRowAddFaded;
  set.srcAlpha[kBlendAdd] = BlendRowAddSrcAlpha;
  set.srcAlphaFaded[kBlendAdd] = BlendRowAddSrcAlphaFaded;
  set.opaque[kBlendSubtract] = BlendRowSubtract;
  set.opaque[kBlendMultiply] = BlendRowMultiply;
  set.opaque[kBlendScreen] = BlendRowScreen;
  set.faded[kBlendScreen] = BlendRowScreenFaded;
  set.opaque[kBlendLighten] = BlendRowLighten;
  set.opaque[kBlendDarken] = BlendRowDarken;
  set.opaque[kBlendLinearBurn] = BlendRowLinearBurn;
  set.opaque[kBlendLinearLight] = BlendRowLinearLight;
  return set;
}

}  // namespace

// The function-local static is built on first use, once, even under concurrent first calls.
// Because the kernels are read through g_PixelKernels at call time, a kernel table installed later
// is still used.
const BlendSpanSet& ScalarBlendSpans() {
  static const BlendSpanSet set = MakeScalarSet();
  return set;
}
