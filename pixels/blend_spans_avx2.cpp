// The vector spans in AVX2, for processors that have it (BuildBlendTables decides; nothing here runs elsewhere).
#include "pixels/blend_modes.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "pixels/alpha_ramp.h"

namespace blend_avx2 {
namespace {

#define QV_SIMD_TARGET __attribute__((target("avx2")))
#define QV_SIMD_WIDE 1
#include "pixels/blend_spans_simd.inc"
#undef QV_SIMD_WIDE
#undef QV_SIMD_TARGET

}  // namespace
}  // namespace blend_avx2

const BlendSpanSet* Avx2BlendSpans() {
  static const BlendSpanSet set = blend_avx2::MakeVectorSet();
  return &set;
}

#else

const BlendSpanSet* Avx2BlendSpans() { return nullptr; }

#endif
