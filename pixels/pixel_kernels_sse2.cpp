// The vector kernels in SSE2, the baseline of every x86-64 processor.
#include "pixels/pixel_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "pixels/alpha_ramp.h"
#include "pixels/pixel_kernel_scalar.h"
#include "pixels/pixel_row_layout.h"
#include "pixels/pixel_tables.h"

namespace pixel_sse2 {
namespace {

#define QV_SIMD_TARGET 
#define QV_SIMD_WIDE 0
#include "pixels/pixel_kernels_simd.inc"
#undef QV_SIMD_WIDE
#undef QV_SIMD_TARGET

}  // namespace
}  // namespace pixel_sse2

const PixelKernelTable* Sse2Kernels(PixelKernelSet set) {
  return set == PixelKernelSet::kSse ? &pixel_sse2::kSseTable : &pixel_sse2::kMmxTable;
}

#else

const PixelKernelTable* Sse2Kernels(PixelKernelSet) { return nullptr; }

#endif
