// The vector spans in SSE2, the baseline of every x86-64 processor.
#include "pixels/blend_modes.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "pixels/alpha_ramp.h"

namespace blend_sse2 {
namespace {

#define QV_SIMD_TARGET
#define QV_SIMD_WIDE 0
#include "pixels/blend_spans_simd.inc"
#undef QV_SIMD_WIDE
#undef QV_SIMD_TARGET

}  // namespace
}  // namespace blend_sse2

const BlendSpanSet* Sse2BlendSpans() {
  static const BlendSpanSet set = blend_sse2::MakeVectorSet();
  return &set;
}

#else

const BlendSpanSet* Sse2BlendSpans() { return nullptr; }

#endif
