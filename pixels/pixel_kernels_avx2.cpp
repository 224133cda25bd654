// The vector kernels in AVX2, for processors that have it (the probe decides; nothing here runs elsewhere).
#include "pixels/pixel_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "pixels/alpha_ramp.h"
#include "pixels/pixel_kernel_scalar.h"
#include "pixels/pixel_row_layout.h"
#include "pixels/pixel_tables.h"

namespace pixel_avx2 {
namespace {

#define QV_SIMD_TARGET __attribute__((target("avx2")))
#define QV_SIMD_WIDE 1
#include "pixels/pixel_kernels_simd.inc"
#undef QV_SIMD_WIDE
#undef QV_SIMD_TARGET

}  // namespace
}  // namespace pixel_avx2

const PixelKernelTable* Avx2Kernels(PixelKernelSet set) {
  return set == PixelKernelSet::kSse ? &pixel_avx2::kSseTable : &pixel_avx2::kMmxTable;
}

#else

const PixelKernelTable* Avx2Kernels(PixelKernelSet) { return nullptr; }

#endif
