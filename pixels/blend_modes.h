// The 19 blend modes: per-channel functions f(d, s) of a destination byte d and a source byte s, kept as 64 KB
// lookup tables, and the span tables through which the blend jobs draw one row of a layer.
//
// A span applies a mode to one row in one of six ways (the "variants"):
//   opaque              every byte           d' = f(d, s)
//   faded               every byte           d' = d + ((f(d, s) - d)*f >> 8), f = opacity 0..255
//   source alpha        B, G, R; A kept      w = a + 1
//   source alpha faded  B, G, R; A kept      w = (f*(a + 1)) >> 8
//   masked              B, G, R; A kept      w = g_AlphaRamp[mask B]; w <= 1 leaves the pixel alone
//   masked source alpha B, G, R; A kept      w2 = w*(a + 1) with w as for masked; d + ((f(d, s) - d)*w2 >> 16)
// with d + ((f(d, s) - d)*w >> 8) for the weighted ones (a = the source pixel's alpha, arithmetic shifts). Several
// variants are a pixel kernel instead (pixels/pixel_kernels.h), with the kernel's own rounding:
//   Normal       opaque CopyBytes (alpha too), faded slot 4, source alpha slot 5, source alpha faded slot 6,
//                masked slot 7 at opacity 256
//   Add          opaque slot 9, faded slot 10, source alpha slot 11, source alpha faded slot 12
//   Subtract     opaque slot 13        Multiply   opaque slot 14       Screen  opaque slot 15, faded slot 16
//   Lighten      opaque slot 17        Darken     opaque slot 18
//   LinearBurn   opaque slot 19        LinearLight opaque slot 20
// and three differ from the rule: Difference faded rounds toward zero (d + trunc((f(d, s) - d)*f/256)); Normal
// masked below opacity 256 is BlendRowNormalMaskedPlain (the masked rule with f(d, s) = s); Normal masked source
// alpha weighs by w*a instead of w*(a + 1).
//
// n is a byte count, a multiple of 4 for the per-pixel variants (a partial last pixel is left alone).
#pragma once

#include <cstdint>

enum BlendMode : int8_t {
  kBlendNormal = 0,
  kBlendAdd = 1,
  kBlendSubtract = 2,  // s - d: a black source gives 0
  kBlendMultiply = 3,
  kBlendDivide = 4,
  kBlendScreen = 5,
  kBlendLighten = 6,
  kBlendDarken = 7,
  kBlendDifference = 8,
  kBlendExclusion = 9,
  kBlendOverlay = 10,
  kBlendColorDodge = 11,
  kBlendColorBurn = 12,
  kBlendLinearBurn = 13,
  kBlendHardLight = 14,
  kBlendSoftLight = 15,
  kBlendVividLight = 16,
  kBlendLinearLight = 17,
  kBlendPinLight = 18,
};
constexpr int kBlendModeCount = 19;

// The mode tables, indexed [d + 256*s]; built by BuildBlendTables. Add and Subtract use g_TabClampAdd[d + s] and
// g_TabClampSub[s - d + 255] (pixels/pixel_tables.h); Normal has no table.
extern uint8_t g_TabMultiply[65536];
extern uint8_t g_TabDivide[65536];
extern uint8_t g_TabScreen[65536];
extern uint8_t g_TabLighten[65536];
extern uint8_t g_TabDarken[65536];
extern uint8_t g_TabDifference[65536];
extern uint8_t g_TabExclusion[65536];
extern uint8_t g_TabOverlay[65536];
extern uint8_t g_TabColorDodge[65536];
extern uint8_t g_TabColorBurn[65536];
extern uint8_t g_TabLinearBurn[65536];
extern uint8_t g_TabHardLight[65536];
extern uint8_t g_TabSoftLight[65536];
extern uint8_t g_TabVividLight[65536];
extern uint8_t g_TabLinearLight[65536];
extern uint8_t g_TabPinLight[65536];

// f(d, s) of every mode as one 64 KB table [d + 256*s] (Normal's is s, Add's and Subtract's are the clamp tables
// spread out); null for a mode outside 0..18. Valid after BuildBlendTables.
const uint8_t* BlendModeTable(int mode);
// The mode's name as in the span names ("Normal", "Add", ...); "?" outside 0..18.
const char* BlendModeName(int mode);

using BlendSpanFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
using MaskedBlendSpanFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                                   int32_t n);

constexpr int kBlendSpanEntries = 2 * kBlendModeCount;

// The four span tables of the blend jobs, indexed mode*2 + (opacity >> 8) (BlendSpanIndex):
//   g_BlendSpansOpaque           job 101: entry 2m the faded span, 2m + 1 the opaque span
//   g_BlendSpansMasked           job 102: both entries the masked span; mode 0: entry 0 BlendRowNormalMaskedPlain,
//                                entry 1 the masked kernel
//   g_BlendSpansSrcAlpha         job 103: entry 2m source alpha faded, 2m + 1 source alpha
//   g_BlendSpansMaskedSrcAlpha   job 104: entry 2m (the odd entries hold the same span)
// Filled once by BuildBlendTables and read-only afterwards.
extern BlendSpanFn g_BlendSpansOpaque[kBlendSpanEntries];
extern MaskedBlendSpanFn g_BlendSpansMasked[kBlendSpanEntries];
extern BlendSpanFn g_BlendSpansSrcAlpha[kBlendSpanEntries];
extern MaskedBlendSpanFn g_BlendSpansMaskedSrcAlpha[kBlendSpanEntries];

// A blend mode outside 0..18 draws as Normal and the opacity is taken within 0..256, before any table is indexed.
inline int ClampBlendMode(int mode) { return mode >= 0 && mode < kBlendModeCount ? mode : int{kBlendNormal}; }
inline int32_t ClampOpacity(int32_t opacity) { return opacity < 0 ? 0 : (opacity > 256 ? 256 : opacity); }
inline int BlendSpanIndex(int mode, int32_t opacity) { return ClampBlendMode(mode) * 2 + (ClampOpacity(opacity) >> 8); }

// Builds the mode tables and fills the span tables (the vector spans when this processor runs them). Safe to call
// more than once and from any thread: the work is done once. Start-up calls it in the global-tables step.
void BuildBlendTables();

// ---- The span families, for the tests and the benchmarks ----

enum class BlendVariant : uint8_t {
  kOpaque = 0,
  kFaded = 1,
  kSrcAlpha = 2,
  kSrcAlphaFaded = 3,
  kMasked = 4,
  kMaskedSrcAlpha = 5,
};
constexpr int kBlendVariantCount = 6;

// One implementation of every span. Entries that are a kernel call the installed kernel table (g_PixelKernels) at
// the time of the call; maskedPlain is Normal's masked span below opacity 256.
struct BlendSpanSet {
  BlendSpanFn opaque[kBlendModeCount];
  BlendSpanFn faded[kBlendModeCount];
  BlendSpanFn srcAlpha[kBlendModeCount];
  BlendSpanFn srcAlphaFaded[kBlendModeCount];
  MaskedBlendSpanFn masked[kBlendModeCount];
  MaskedBlendSpanFn maskedSrcAlpha[kBlendModeCount];
  MaskedBlendSpanFn normalMaskedPlain;
};

// The plain spans (one loop per variant over the mode's table).
const BlendSpanSet& ScalarBlendSpans();
// The same with the vector spans of the hot modes (Normal, Add, Multiply, Screen) in SSE2 or AVX2; null where this
// build has none. A set whose processor feature is missing must not be called.
const BlendSpanSet* Sse2BlendSpans();
const BlendSpanSet* Avx2BlendSpans();
// The set BuildBlendTables installed.
const BlendSpanSet& InstalledBlendSpans();

// Whether a variant of a mode is a kernel of the kernel table rather than its own span.
bool BlendVariantIsKernel(int mode, BlendVariant variant);
