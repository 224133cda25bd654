// The pixel-kernel table: the row kernels every drawing path calls, chosen once at start-up.
//
// Pixels are 32 bits, bytes B, G, R, A. A kernel works on one row; the caller steps the rows. n is always a byte
// count; n <= 0 does nothing. d = destination byte, s = source byte, a = source alpha, da = destination alpha;
// f and g are constants 0..256 (a value outside is taken as the nearest end). ">> 8" is an arithmetic shift.
//
// Two arithmetic sets exist, the MMX set and the SSE set. They differ only in rounding details; the shared slots
// (0, 3, 9, 10, 13, 16, 19, 20, 22 to 25) are identical in both. Where in a row each formula applies (whole 8-byte
// groups, single head and tail units) is in pixels/pixel_row_layout.h. The differences:
//   - slots 4 and 8, groups at f = 128: SSE (d + s + 1) >> 1, MMX (d >> 1) + (s >> 1);
//   - slots 5 and 6, groups: MMX one shift of the summed products, SSE the products shifted apart and added (capped
//     at 255); single pixels keep the destination alpha;
//   - slot 7 at K != 256: SSE weighs every byte by its own mask byte from T and K (alpha included);
//   - slots 11 and 12: the SSE weight a + 1 saturates at 255;
//   - the SSE set of slots 1, 4, 5 and 6 (and slot 9) starts its groups where dst is 8-byte aligned.
// Outside whole groups slot 10 lerps toward min(255, d + s), slot 14 (last n mod 4 bytes) uses d*s/255 and slot 15
// d + s - d*s/255.
//
// Slot  member                  arguments                   what it does
//  0    zeroBytes               dst, n                      zero n bytes (the program's general zero-fill)
//  1    fillBytes               dst, n, byte                fill n bytes with the low byte of `byte`
//  2    fillPixels              dst, n, value               fill n / 4 pixels with a 32-bit value
//  3    copyBytes               dst, src, n                 copy n bytes (the program's general copy)
//  4    lerpConst               dst, src, f, n              d + ((s - d)*f >> 8) per byte, f 0..255
//  5    alphaOver               dst, src, n                 source-alpha over
//  6    alphaOverFaded          dst, src, f, n              source-alpha over, the alpha scaled by f
//  7    alphaOverMasked         dst, src, mask, T, K, n     blend weighted by the alpha ramp of a mask row
//  8    lerpRows                out, a, b, f, n             out = a + ((b - a)*f >> 8) per byte
//  9    addSat                  dst, src, n                 min(255, d + s) per byte
// 10    addSatFaded             dst, src, f, n              saturating add of s*f/256
// 11    addSrcAlpha             dst, src, n                 additive blend weighted by a + 1 (B, G, R; A kept)
// 12    addSrcAlphaFaded        dst, src, f, n              the same with the weight scaled by f
// 13    subtractSat             dst, src, n                 max(0, s - d) per byte
// 14    multiply                dst, src, n                 d*(s + 1) >> 8 per byte
// 15    screen                  dst, src, n                 d + s - (d*(s + 1) >> 8) per byte
// 16    screenFaded             dst, src, f, n              lerp toward the Screen result by f
// 17    lighten                 dst, src, n                 max(d, s) per byte
// 18    darken                  dst, src, n                 min(d, s) per byte
// 19    linearBurn              dst, src, n                 max(0, d + s - 255) per byte
// 20    linearLight             dst, src, n                 clamp(d + 2*s - 256, 0, 255) per byte
// 21    (not built)
// 22    alphaOverBoth           dst, src, n                 alpha-over where the destination carries alpha too
// 23    alphaOverBothFaded      dst, src, f, n              the same with the source contribution scaled by f
// 24    alphaOverBothDstScaled  dst, src, f, n              the same after scaling the destination alpha by f
// 25    alphaOverBothTwoConst   dst, src, f, g, n           destination alpha scaled by f, source by g
//
// Slot 7: mask is a row of 32-bit pixels at the same positions as src; T and K are the layer's mask threshold and
// mask softness (16-bit values). The weights come from g_AlphaRamp (pixels/alpha_ramp.h), which the caller builds
// for the layer first; the SSE set at K != 256 computes its weights from T and K itself and carries no opacity, so
// slot 7 is for layers at opacity 256.
//
// Kernels keep no state, take no locks and allocate nothing: any number of threads may run them on disjoint rows.
// No kernel reads or writes outside the n bytes of each of its rows. Slot 21 (a 2x2 box halving) is not built:
// nothing in the program calls it.
#pragma once

#include <cstdint>

using ZeroBytesFn = void (*)(void* dst, int32_t n);
using FillBytesFn = void (*)(uint8_t* dst, int32_t n, int32_t byte);
using FillPixelsFn = void (*)(uint8_t* dst, int32_t n, uint32_t value);
using CopyBytesFn = void (*)(void* dst, const void* src, int32_t n);
using RowKernelFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n);
using RowConstKernelFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
using RowTwoConstKernelFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t f, int32_t g, int32_t n);
using RowMaskedKernelFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                                   int32_t n);
using LerpRowsKernelFn = void (*)(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t f, int32_t n);

struct PixelKernelTable {
  ZeroBytesFn zeroBytes;                         // 0
  FillBytesFn fillBytes;                         // 1
  FillPixelsFn fillPixels;                       // 2
  CopyBytesFn copyBytes;                         // 3
  RowConstKernelFn lerpConst;                    // 4
  RowKernelFn alphaOver;                         // 5
  RowConstKernelFn alphaOverFaded;               // 6
  RowMaskedKernelFn alphaOverMasked;             // 7
  LerpRowsKernelFn lerpRows;                     // 8
  RowKernelFn addSat;                            // 9
  RowConstKernelFn addSatFaded;                  // 10
  RowKernelFn addSrcAlpha;                       // 11
  RowConstKernelFn addSrcAlphaFaded;             // 12
  RowKernelFn subtractSat;                       // 13
  RowKernelFn multiply;                          // 14
  RowKernelFn screen;                            // 15
  RowConstKernelFn screenFaded;                  // 16
  RowKernelFn lighten;                           // 17
  RowKernelFn darken;                            // 18
  RowKernelFn linearBurn;                        // 19
  RowKernelFn linearLight;                       // 20
  RowKernelFn alphaOverBoth;                     // 22
  RowConstKernelFn alphaOverBothFaded;           // 23
  RowConstKernelFn alphaOverBothDstScaled;       // 24
  RowTwoConstKernelFn alphaOverBothTwoConst;     // 25
};

enum class PixelKernelSet : uint8_t { kMmx = 0, kSse = 1 };

// How the installed kernels are carried out; the results are the same in every one.
enum class PixelKernelImpl : uint8_t { kReference = 0, kSse2 = 1, kAvx2 = 2 };

// Filled by InitPixelKernels and read-only afterwards. Before that it holds the MMX set's plain kernels, so that
// slot 0 and slot 3 work from the first instruction of the program.
extern PixelKernelTable g_PixelKernels;

// Probes the processor (ProbeCpuFeatures) and installs the set the processor and the settings allow: the SSE set
// when g_CpuHasSse and g_AllowSse, or g_CpuHasSse2 and g_AllowSse2, are both set, else the MMX set; carried out with
// AVX2 when the processor has it, else with SSE2 (always there on x86-64), else with the plain kernels. Runs once in
// the start-up sequence, before any worker thread exists.
void InitPixelKernels();

// The level InitPixelKernels chose: 1 MMX set, 2 SSE set by the SSE permission, 3 SSE set by the SSE2 permission.
int InstalledKernelLevel();
PixelKernelSet InstalledKernelSet();
PixelKernelImpl InstalledKernelImpl();

// Slot 0 and slot 3, the same at every level. CopyBytes is safe for overlapping blocks in either direction.
void ZeroBytes(void* dst, int32_t n);
void CopyBytes(void* dst, const void* src, int32_t n);

// The tables of one set in one implementation. The plain kernels always exist; the SSE2 and AVX2 tables are null
// where this build has none. A table whose processor feature is missing must not be called.
const PixelKernelTable& ReferenceKernels(PixelKernelSet set);
const PixelKernelTable* Sse2Kernels(PixelKernelSet set);
const PixelKernelTable* Avx2Kernels(PixelKernelSet set);
