/*
 * Holds the two plain-kernel tables and the installed table g_PixelKernels, and chooses what to
 * install. InitPixelKernels probes the processor, derives a level from the SSE and SSE2 flags and
 * permissions, picks the arithmetic set from that level, then the first table available for the
 * set among AVX2, SSE2 and plain, and copies it into g_PixelKernels. The three getters report that
 * choice.
 */
#include "pixels/pixel_kernels.h"

#include <cstring>

#include "core/settings_values.h"
#include "pixels/cpu_features.h"
#include "pixels/pixel_kernels_ref.h"
#include "pixels/reset_for_tests.h"

namespace {

// Slot 0 and slot 3 are the same functions in every table.
constexpr PixelKernelTable kReferenceMmx = {
    .zeroBytes = ZeroBytes,
    .fillBytes = KernelFillBytesMmx,
    .fillPixels = KernelFillPixelsMmx,
    .copyBytes = CopyBytes,
    .lerpConst = KernelLerpConstMmx,
    .alphaOver = KernelAlphaOverMmx,
    .alphaOverFaded = KernelAlphaOverFadedMmx,
    .alphaOverMasked = KernelAlphaOverMaskedMmx,
    .lerpRows = KernelLerpRowsMmx,
    .addSat = KernelAddSat,
    .addSatFaded = KernelAddSatFaded,
    .addSrcAlpha = KernelAddSrcAlphaMmx,
    .addSrcAlphaFaded = KernelAddSrcAlphaFadedMmx,
    .subtractSat = KernelSubtractSat,
    .multiply = KernelMultiplyMmx,
    .screen = KernelScreenMmx,
    .screenFaded = KernelScreenFaded,
    .lighten = KernelLightenMmx,
    .darken = KernelDarkenMmx,
    .linearBurn = KernelLinearBurn,
    .linearLight = KernelLinearLight,
    .alphaOverBoth = KernelAlphaOverBoth,
    .alphaOverBothFaded = KernelAlphaOverBothFaded,
    .alphaOverBothDstScaled = KernelAlphaOverBothDstScaled,
    .alphaOverBothTwoConst = KernelAlphaOverBothTwoConst,
};

// Differs from the MMX table only in slots 1, 2, 4 to 8, 11, 12, 14, 15, 17 and 18; every other
// slot names the same function.
constexpr PixelKernelTable kReferenceSse = {
    .zeroBytes = ZeroBytes,
    .fillBytes = KernelFillBytesSse,
    .fillPixels = KernelFillPixelsSse,
    .copyBytes = CopyBytes,
    .lerpConst = KernelLerpConstSse,
    .alphaOver = KernelAlphaOverSse,
    .alphaOverFaded = KernelAlphaOverFadedSse,
    .alphaOverMasked = KernelAlphaOverMaskedSse,
    .lerpRows = KernelLerpRowsSse,
    .addSat = KernelAddSat,
    .addSatFaded = KernelAddSatFaded,
    .addSrcAlpha = KernelAddSrcAlphaSse,
    .addSrcAlphaFaded = KernelAddSrcAlphaFadedSse,
    .subtractSat = KernelSubtractSat,
    .multiply = KernelMultiplySse,
    .screen = KernelScreenSse,
    .screenFaded = KernelScreenFaded,
    .lighten = KernelLightenSse,
    .darken = KernelDarkenSse,
    .linearBurn = KernelLinearBurn,
    .linearLight = KernelLinearLight,
    .alphaOverBoth = KernelAlphaOverBoth,
    .alphaOverBothFaded = KernelAlphaOverBothFaded,
    .alphaOverBothDstScaled = KernelAlphaOverBothDstScaled,
    .alphaOverBothTwoConst = KernelAlphaOverBothTwoConst,
};

}  // namespace

// A copy by value, so InitPixelKernels can later overwrite the whole table in one assignment.
PixelKernelTable g_PixelKernels = kReferenceMmx;

namespace {

// These match the table installed above, so before InitPixelKernels runs the getters report level
// 1, the MMX set and the plain kernels.
int g_kernelLevel = 1;
PixelKernelSet g_kernelSet = PixelKernelSet::kMmx;
PixelKernelImpl g_kernelImpl = PixelKernelImpl::kReference;
const StartValues kStart(PixelsStartValues(), g_PixelKernels, g_kernelLevel, g_kernelSet, g_kernelImpl);

}  // namespace

void ZeroBytes(void* dst, int32_t n) {
  // Returning on n <= 0 keeps a negative count from reaching the size_t cast, where it would
  // become a huge length.
  if (n <= 0) return;
  std::memset(dst, 0, static_cast<size_t>(n));
}

void CopyBytes(void* dst, const void* src, int32_t n) {
  if (n <= 0) return;
  // A forward copy in groups would smear a block copied onto itself a few bytes higher; memmove gives the same
  // result everywhere else and the right one there too.
  std::memmove(dst, src, static_cast<size_t>(n));
}

// Any set other than kSse yields the MMX table.
const PixelKernelTable& ReferenceKernels(PixelKernelSet set) {
  return set == PixelKernelSet::kSse ? kReferenceSse : kReferenceMmx;
}

void InitPixelKernels() {
  ProbeCpuFeatures();
  int level = 1;
  if (g_CpuHasSse && g_AllowSse) level = 2;
  // This test runs second and overrides the one above, and it needs neither the SSE flag nor its
  // permission: SSE and SSE2 present, g_AllowSse false and g_AllowSse2 true still gives level 3.
  if (g_CpuHasSse2 && g_AllowSse2) level = 3;
  // Levels 2 and 3 install the same set; the level only records which permission chose it.
  const PixelKernelSet set = level >= 2 ? PixelKernelSet::kSse : PixelKernelSet::kMmx;

  const PixelKernelTable* table = &ReferenceKernels(set);
  PixelKernelImpl impl = PixelKernelImpl::kReference;
  // AVX2 is taken only when the probe saw it and this build has a table for the set.
  if (g_CpuHasAvx2 && Avx2Kernels(set)) {
    table = Avx2Kernels(set);
    impl = PixelKernelImpl::kAvx2;
  } else if (Sse2Kernels(set)) {
    // Every x86-64 processor has SSE2, whatever the probe could read.
    table = Sse2Kernels(set);
    impl = PixelKernelImpl::kSse2;
  }
  // The chosen table is copied whole; the three fields after it only record the choice for the
  // getters.
  g_PixelKernels = *table;
  g_kernelLevel = level;
  g_kernelSet = set;
  g_kernelImpl = impl;
}

int InstalledKernelLevel() { return g_kernelLevel; }
PixelKernelSet InstalledKernelSet() { return g_kernelSet; }
PixelKernelImpl InstalledKernelImpl() { return g_kernelImpl; }
