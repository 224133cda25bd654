#include "pixels/cg_band_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pixels/cpu_features.h"
#include "pixels/pixel_kernels.h"
#include "pixels/reset_for_tests.h"

uint8_t g_RotateFillByte = 0;
const StartValues kStart(PixelsStartValues(), g_RotateFillByte);

namespace {

// One axis of a bilinear sample: the pixel, its neighbour (the last one repeats) and the fraction 0..255.
struct Tap {
  int32_t i0, i1, f;
};

Tap TapAt(int64_t base, int64_t pos, int32_t count) {
  int64_t i = base + (pos >> 8);
  i = i < 0 ? 0 : (i > count - 1 ? count - 1 : i);
  Tap t;
  t.i0 = static_cast<int32_t>(i);
  t.i1 = t.i0 + 1 < count ? t.i0 + 1 : t.i0;
  t.f = static_cast<int32_t>(pos & 255);
  return t;
}

// The two-step bilinear interpolation of one pixel (all four bytes).
inline void Bilinear(const uint8_t* p00, const uint8_t* p01, const uint8_t* p10, const uint8_t* p11, int32_t fx,
                     int32_t fy, uint8_t* out) {
  for (int c = 0; c < 4; ++c) {
    const int32_t top = (p00[c] * (256 - fx) + p01[c] * fx) >> 8;
    const int32_t bottom = (p10[c] * (256 - fx) + p11[c] * fx) >> 8;
    const int32_t v = (top * (256 - fy) + bottom * fy) >> 8;
    out[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

inline const uint8_t* PixelAt(const uint8_t* src, int32_t rowLength, int32_t x, int32_t y) {
  return src + (static_cast<size_t>(y) * static_cast<size_t>(rowLength) + static_cast<size_t>(x)) * 4;
}

void Sample(const ResizeJobParams& p, const Tap& row, const Tap& col, uint8_t* out) {
  Bilinear(PixelAt(p.src, p.srcRowLength, col.i0, row.i0), PixelAt(p.src, p.srcRowLength, col.i1, row.i0),
           PixelAt(p.src, p.srcRowLength, col.i0, row.i1), PixelAt(p.src, p.srcRowLength, col.i1, row.i1), col.f, row.f,
           out);
}

inline uint8_t Average(uint8_t x, uint8_t y) { return static_cast<uint8_t>((x + y + 1) >> 1); }

// The per-pixel form: four full bilinear samples per destination pixel. Used when the row cache cannot be had
// (no memory, a source one pixel wide).
void ResizeRowDirect(const ResizeJobParams& p, const Tap& row1, const Tap& row2, int64_t colBase, int32_t first,
                     int32_t end, uint8_t* d) {
  for (int32_t j = first; j < end; ++j) {
    const Tap col1 = TapAt(colBase, p.columnPairs[2 * j], p.srcRowLength);
    const Tap col2 = TapAt(colBase, p.columnPairs[2 * j + 1], p.srcRowLength);
    uint8_t s11[4], s21[4], s12[4], s22[4];
    Sample(p, row1, col1, s11);
    Sample(p, row2, col1, s21);
    Sample(p, row1, col2, s12);
    Sample(p, row2, col2, s22);
    uint8_t* out = d + static_cast<size_t>(j) * 4;
    for (int c = 0; c < 4; ++c) out[c] = Average(Average(s11[c], s21[c]), Average(s12[c], s22[c]));
  }
}

// The separable form. The horizontal step of every sample depends only on the source row and the column, so each
// source row a band needs is interpolated once at both columns of every destination column (8 bytes per column:
// the first column's pixel, then the second's) and kept while the band's rows still use it; a destination row is
// then two vertical steps and the averages. The results are those of the per-pixel form, byte for byte: every
// step is the same integer formula.
struct ResizeColumns {
  std::unique_ptr<int32_t[]> offset;    // per column: the pixel each sample's pair of neighbours starts at
  // Per sample: 256 - f four times, then f four times. Grouped by pairs of columns (k even): the first samples of
  // k and k + 1, then their second samples, so that one wide load gives the same sample of two columns.
  std::unique_ptr<uint16_t[]> weights;
  // The wide form's tables, per group of four columns (eight samples): the samples' pair offsets in the order
  // 0, 2, 4, 6, 1, 3, 5, 7 (the two registers of four pairs that are put together), and each sample's f in both
  // 16-bit halves.
  // A group whose eight pairs start at consecutive pixels (a reduction to about half, say) is marked in
  // `wideRun`: its first pixels and its second ones are then two plain loads.
  std::unique_ptr<int32_t[]> wideOffset;
  std::unique_ptr<uint32_t[]> wideWeight;
  std::unique_ptr<uint8_t[]> wideRun;
};

// Where column k's weights for its first (half 0) or second (half 1) sample begin.
inline size_t WeightIndex(size_t k, int half) { return 32 * (k / 2) + 16 * static_cast<size_t>(half) + 8 * (k & 1); }

// A tap whose neighbour repeats (the last column) reads the pixel before it with weight 0 and itself with 256:
// (p * 256) >> 8 = p, as (p * (256 - f) + p * f) >> 8 is. Every pair is then two adjacent pixels.
bool BuildResizeColumns(const ResizeJobParams& p, int64_t colBase, int32_t first, int32_t end, ResizeColumns& c) {
  const size_t n = static_cast<size_t>(end - first);
  c.offset.reset(new (std::nothrow) int32_t[2 * n + 1]);
  c.weights.reset(new (std::nothrow) uint16_t[16 * n + 16]);
  if (!c.offset || !c.weights) return false;
  for (size_t k = 0; k < n; ++k)
    for (int half = 0; half < 2; ++half) {
      const Tap t = TapAt(colBase, p.columnPairs[2 * (first + static_cast<int32_t>(k)) + half], p.srcRowLength);
      const bool repeats = t.i1 == t.i0;
      c.offset[2 * k + half] = repeats ? t.i0 - 1 : t.i0;
      const uint16_t w1 = static_cast<uint16_t>(repeats ? 256 : t.f);
      uint16_t* w = &c.weights[WeightIndex(k, half)];
      for (int b = 0; b < 4; ++b) {
        w[b] = static_cast<uint16_t>(256 - w1);
        w[4 + b] = w1;
      }
    }
  if (g_CpuHasAvx2) {
    const size_t samples = 2 * n - 2 * n % 8;
    c.wideOffset.reset(new (std::nothrow) int32_t[samples + 1]);
    c.wideWeight.reset(new (std::nothrow) uint32_t[samples + 1]);
    c.wideRun.reset(new (std::nothrow) uint8_t[samples / 8 + 1]);
    if (!c.wideOffset || !c.wideWeight || !c.wideRun) return false;
    for (size_t g = 0; g < samples; g += 8) {
      bool run = true;
      for (size_t i = 1; i < 8; ++i) run = run && c.offset[g + i] == c.offset[g] + static_cast<int32_t>(i);
      c.wideRun[g / 8] = run;
    }
    for (size_t i = 0; i < samples; ++i) {
      const size_t group = i - i % 8, at = i % 8;
      c.wideOffset[group + (at % 2) * 4 + at / 2] = c.offset[i];
      const uint32_t w = c.weights[WeightIndex(i / 2, static_cast<int>(i % 2)) + 4];
      c.wideWeight[i] = w | w << 16;
    }
  }
  return true;
}

#if defined(__x86_64__)
#define QV_AVX2 __attribute__((target("avx2")))

// (p0 * (256 - f) + p1 * f) >> 8 for every byte, with f in each 16-bit lane (0..256), computed as
// ((p0 << 8) + (p1 - p0) * f) >> 8: the true sum lies in [0, 65280], so the sum taken modulo 65536 in a 16-bit
// lane is the sum itself. The even bytes are worked on in the low half of each lane and the odd ones in the high
// half, so no byte is widened or narrowed by a shuffle.
QV_AVX2 inline __m256i LerpBytesAvx2(__m256i p0, __m256i p1, __m256i f) {
  const __m256i low = _mm256_set1_epi16(0x00FF), high = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i e0 = _mm256_and_si256(p0, low);
  const __m256i even = _mm256_add_epi16(_mm256_slli_epi16(e0, 8),
                                        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(p1, low), e0), f));
  const __m256i odd =
      _mm256_add_epi16(_mm256_and_si256(p0, high),
                       _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(p1, 8), _mm256_srli_epi16(p0, 8)), f));
  return _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, high));
}

// The 8-byte pair at pixel offset `at` in all four quarters: a plain load, no shuffle.
QV_AVX2 inline __m256i PairEverywhereAvx2(const uint8_t* s, int32_t at) {
  return _mm256_castpd_si256(_mm256_broadcast_sd(reinterpret_cast<const double*>(s + static_cast<size_t>(at) * 4)));
}

// The four pairs at the pixel offsets at[0..3], put together with blends, which need no shuffle either.
QV_AVX2 inline __m256i FourPairsAvx2(const uint8_t* s, const int32_t* at) {
  return _mm256_blend_epi32(_mm256_blend_epi32(PairEverywhereAvx2(s, at[0]), PairEverywhereAvx2(s, at[1]), 0x0C),
                            _mm256_blend_epi32(PairEverywhereAvx2(s, at[2]), PairEverywhereAvx2(s, at[3]), 0xC0), 0xF0);
}

// ResizeHorizontal four columns at a time; returns the columns done.
QV_AVX2 size_t ResizeHorizontalAvx2(const uint8_t* s, const ResizeColumns& c, size_t n, uint8_t* out) {
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    // Pairs (p0, p1) of samples 0, 2, 4, 6 and of 1, 3, 5, 7; then every sample's p0, and its p1, in order.
    const int32_t* at = &c.wideOffset[2 * k];
    __m256i p0, p1;
    if (c.wideRun[k / 4]) {
      const uint8_t* first = s + static_cast<size_t>(at[0]) * 4;
      p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
      p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 4));
    } else {
      const __m256i g1 = FourPairsAvx2(s, at), g2 = FourPairsAvx2(s, at + 4);
      p0 = _mm256_blend_epi32(g1, _mm256_slli_epi64(g2, 32), 0xAA);
      p1 = _mm256_blend_epi32(_mm256_srli_epi64(g1, 32), g2, 0xAA);
    }
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&c.wideWeight[2 * k]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), LerpBytesAvx2(p0, p1, w));
  }
  return k;
}

QV_AVX2 inline __m256i LerpAvx2(__m256i top, __m256i bottom, __m256i wt, __m256i wb) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(top, wt), _mm256_mullo_epi16(bottom, wb)), 8);
}

struct VerticalRowsAvx2 {
  const uint8_t *a, *b, *e, *g;
  __m256i wa, wb, we, wg;
};

// Which of the second pair of rows are rows of the first pair, so that they are loaded and widened once: in a
// reduction to about half the second sample's top row is the first's bottom row, in an enlargement both samples
// often fall between the same two rows.
enum class SharedRows { kNone, kTopIsFirstBottom, kBothSame };

// Columns j..j + 3: per 128-bit half the dwords (first column's row average, second column's) of two columns.
template <SharedRows kShared>
QV_AVX2 inline __m256 FourColumnsAvx2(const VerticalRowsAvx2& v, size_t j) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.a + 8 * j));
  const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.b + 8 * j));
  const __m256i re = kShared == SharedRows::kNone ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.e + 8 * j))
                     : kShared == SharedRows::kTopIsFirstBottom ? rb
                                                                : ra;
  const __m256i rg =
      kShared == SharedRows::kBothSame ? rb : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.g + 8 * j));
  const __m256i lo =
      _mm256_avg_epu16(LerpAvx2(_mm256_unpacklo_epi8(ra, zero), _mm256_unpacklo_epi8(rb, zero), v.wa, v.wb),
                       LerpAvx2(_mm256_unpacklo_epi8(re, zero), _mm256_unpacklo_epi8(rg, zero), v.we, v.wg));
  const __m256i hi =
      _mm256_avg_epu16(LerpAvx2(_mm256_unpackhi_epi8(ra, zero), _mm256_unpackhi_epi8(rb, zero), v.wa, v.wb),
                       LerpAvx2(_mm256_unpackhi_epi8(re, zero), _mm256_unpackhi_epi8(rg, zero), v.we, v.wg));
  return _mm256_castsi256_ps(_mm256_packus_epi16(lo, hi));
}

template <SharedRows kShared>
QV_AVX2 size_t VerticalLoopAvx2(const VerticalRowsAvx2& v, size_t n, uint8_t* out) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256 p0 = FourColumnsAvx2<kShared>(v, k), p1 = FourColumnsAvx2<kShared>(v, k + 4);
    const __m256i first = _mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i second = _mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1)));
    // The averaged pixels come as pairs k, k + 4, k + 2, k + 6 (each pair two adjacent columns).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k),
                        _mm256_permute4x64_epi64(_mm256_avg_epu8(first, second), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  return k;
}

// ResizeVertical eight columns at a time; returns the columns done.
QV_AVX2 size_t ResizeVerticalAvx2(const uint8_t* a, const uint8_t* b, int32_t fy1, const uint8_t* e, const uint8_t* g,
                                  int32_t fy2, size_t n, uint8_t* out) {
  const VerticalRowsAvx2 v{a,
                           b,
                           e,
                           g,
                           _mm256_set1_epi16(static_cast<short>(256 - fy1)),
                           _mm256_set1_epi16(static_cast<short>(fy1)),
                           _mm256_set1_epi16(static_cast<short>(256 - fy2)),
                           _mm256_set1_epi16(static_cast<short>(fy2))};
  if (e == a && g == b) return VerticalLoopAvx2<SharedRows::kBothSame>(v, n, out);
  if (e == b) return VerticalLoopAvx2<SharedRows::kTopIsFirstBottom>(v, n, out);
  return VerticalLoopAvx2<SharedRows::kNone>(v, n, out);
}
#undef QV_AVX2
#endif

// Source row y interpolated at both columns of each destination column in [0, n).
void ResizeHorizontal(const ResizeJobParams& p, const ResizeColumns& c, int32_t y, size_t n, uint8_t* out) {
  const uint8_t* s = p.src + static_cast<size_t>(y) * static_cast<size_t>(p.srcRowLength) * 4;
  size_t k = 0;
#if defined(__x86_64__)
  if (g_CpuHasAvx2 && c.wideOffset) k = ResizeHorizontalAvx2(s, c, n, out);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto column = [&](size_t j) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + static_cast<size_t>(c.offset[2 * j]) * 4));
    const __m128i b =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + static_cast<size_t>(c.offset[2 * j + 1]) * 4));
    const __m128i ab = _mm_unpacklo_epi64(a, b);
    // 16-bit lanes: p0 * (256 - f) + p1 * f never exceeds 255 * 256.
    const __m128i lo = _mm_mullo_epi16(
        _mm_unpacklo_epi8(ab, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.weights[WeightIndex(j, 0)])));
    const __m128i hi = _mm_mullo_epi16(
        _mm_unpackhi_epi8(ab, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.weights[WeightIndex(j, 1)])));
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi)), 8);
  };
  for (; k + 2 <= n; k += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), _mm_packus_epi16(column(k), column(k + 1)));
#endif
  for (; k < n; ++k)
    for (int half = 0; half < 2; ++half) {
      const uint8_t* a = s + static_cast<size_t>(c.offset[2 * k + half]) * 4;
      const uint16_t* w = &c.weights[WeightIndex(k, half)];
      for (int b = 0; b < 4; ++b)
        out[8 * k + 4 * half + b] = static_cast<uint8_t>((a[b] * w[0] + a[4 + b] * w[4]) >> 8);
    }
}

// One destination row from its four interpolated source rows: rows a, b at fraction fy1 and rows e, g at fy2.
void ResizeVertical(const uint8_t* a, const uint8_t* b, int32_t fy1, const uint8_t* e, const uint8_t* g, int32_t fy2,
                    size_t n, uint8_t* out) {
  size_t k = 0;
#if defined(__x86_64__)
  if (g_CpuHasAvx2) k = ResizeVerticalAvx2(a, b, fy1, e, g, fy2, n, out);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - fy1)), wb = _mm_set1_epi16(static_cast<short>(fy1));
  const __m128i we = _mm_set1_epi16(static_cast<short>(256 - fy2)), wg = _mm_set1_epi16(static_cast<short>(fy2));
  auto lerp = [&](__m128i top, __m128i bottom, __m128i wt, __m128i wbm) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, wt), _mm_mullo_epi16(bottom, wbm)), 8);
  };
  // Two destination columns: dwords (first column's row average, second column's) for each.
  auto pair = [&](size_t j) {
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * j));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * j));
    const __m128i re = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 8 * j));
    const __m128i rg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 8 * j));
    const __m128i lo = _mm_avg_epu16(lerp(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero), wa, wb),
                                     lerp(_mm_unpacklo_epi8(re, zero), _mm_unpacklo_epi8(rg, zero), we, wg));
    const __m128i hi = _mm_avg_epu16(lerp(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero), wa, wb),
                                     lerp(_mm_unpackhi_epi8(re, zero), _mm_unpackhi_epi8(rg, zero), we, wg));
    return _mm_castsi128_ps(_mm_packus_epi16(lo, hi));
  };
  for (; k + 4 <= n; k += 4) {
    const __m128 p0 = pair(k), p1 = pair(k + 2);
    const __m128i first = _mm_castps_si128(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i second = _mm_castps_si128(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_avg_epu8(first, second));
  }
#endif
  for (; k < n; ++k)
    for (int ch = 0; ch < 4; ++ch) {
      uint8_t rows[2];  // per column, the average of its two row samples
      for (int half = 0; half < 2; ++half) {
        const size_t i = 8 * k + 4 * static_cast<size_t>(half) + static_cast<size_t>(ch);
        const auto s1 = static_cast<uint8_t>((a[i] * (256 - fy1) + b[i] * fy1) >> 8);
        const auto s2 = static_cast<uint8_t>((e[i] * (256 - fy2) + g[i] * fy2) >> 8);
        rows[half] = Average(s1, s2);
      }
      out[4 * k + static_cast<size_t>(ch)] = Average(rows[0], rows[1]);
    }
}

// The interpolated source rows of a band; a row stays while the band's destination rows still use it.
class ResizeRowCache {
 public:
  bool Init(size_t bytes) {
    block_.reset(new (std::nothrow) uint8_t[4 * bytes + 1]);
    bytes_ = bytes;
    return block_ != nullptr;
  }
  // Row y, computed into a slot holding none of the rows in `keep` when it is not there yet.
  const uint8_t* Get(const ResizeJobParams& p, const ResizeColumns& c, size_t n, int32_t y, const int32_t (&keep)[4]) {
    for (int i = 0; i < 4; ++i)
      if (row_[i] == y) return Slot(i);
    int free = 0;
    for (int i = 0; i < 4; ++i)
      if (std::find(std::begin(keep), std::end(keep), row_[i]) == std::end(keep)) {
        free = i;
        break;
      }
    ResizeHorizontal(p, c, y, n, Slot(free));
    row_[free] = y;
    return Slot(free);
  }

 private:
  uint8_t* Slot(int i) { return block_.get() + static_cast<size_t>(i) * bytes_; }
  std::unique_ptr<uint8_t[]> block_;
  size_t bytes_ = 0;
  int32_t row_[4] = {-1, -1, -1, -1};
};

// The destination columns [first, end) a resize draws, clipped to its rows; false when it draws nothing at all.
bool ResizeColumnRange(const ResizeJobParams& p, int32_t& first, int32_t& end) {
  if (!p.dst || !p.src || p.srcRowLength < 1 || p.srcHeight < 1 || p.dstWidth100 < 100) return false;
  const int32_t rowLength = p.dstWidth100 / 100;
  first = p.firstColumn < 0 ? 0 : (p.firstColumn > rowLength ? rowLength : p.firstColumn);
  end = p.endColumn > rowLength ? rowLength : p.endColumn;
  if (end < first) end = first;
  return !(end > first && !p.columnPairs);
}

// The tables of columns [first, end), or false where the per-pixel form must be used.
bool BuildColumnTables(const ResizeJobParams& p, int32_t first, int32_t end, ResizeColumns& columns) {
  return end > first && p.srcRowLength > 1 && BuildResizeColumns(p, p.srcX100 / 100, first, end, columns);
}

}  // namespace

struct ResizeColumnTables {
  ResizeColumns columns;
  bool built = false;  // false: no memory, or a source one pixel wide (the per-pixel form then)
};

int PostResizeJob(ResizeJobParams& p, int32_t rowCount) {
  int32_t first = 0, end = 0;
  ResizeColumnTables tables;
  if (ResizeColumnRange(p, first, end)) {
    tables.built = BuildColumnTables(p, first, end, tables.columns);
    p.columnTables = &tables;
  }
  const int result = PostPixelJobs(kJobResize, 0, rowCount, &p);
  p.columnTables = nullptr;
  return result;
}

void RunResizeJob(const PixelJob& job) {
  const auto* pp = static_cast<const ResizeJobParams*>(job.params);
  int32_t first = 0, end = 0;
  if (!pp || !ResizeColumnRange(*pp, first, end)) return;
  const ResizeJobParams& p = *pp;
  const int32_t rowLength = p.dstWidth100 / 100;
  const int64_t span = int64_t{p.srcBottom100} - p.srcY100;
  const int64_t divisor = p.dstHeight100 == 100 ? 100 : int64_t{p.dstHeight100} - 100;
  if (divisor == 0) return;
  const int64_t rowBase = p.srcY100 / 100, colBase = p.srcX100 / 100;
  const size_t n = static_cast<size_t>(end - first);
  ResizeColumns own;
  const ResizeColumns* columns = &own;
  bool haveColumns;
  if (p.columnTables) {
    columns = &p.columnTables->columns;
    haveColumns = p.columnTables->built;
  } else {
    haveColumns = BuildColumnTables(p, first, end, own);
  }
  ResizeRowCache cache;
  const bool separable = haveColumns && cache.Init(8 * n);
  for (int32_t r = job.firstRow; r < job.endRow; ++r) {
    uint8_t* d = p.dst + static_cast<size_t>(r) * static_cast<size_t>(rowLength) * 4;
    ZeroBytes(d, first * 4);
    ZeroBytes(d + static_cast<size_t>(end) * 4, (rowLength - end) * 4);
    const int64_t pos1 = (int64_t{256} * r * span) / divisor;
    int64_t pos2 = ((int64_t{256} * r + 128) * span) / divisor;
    if (rowBase + (pos2 >> 8) > p.srcHeight - 1) pos2 = pos1;
    const Tap row1 = TapAt(rowBase, pos1, p.srcHeight), row2 = TapAt(rowBase, pos2, p.srcHeight);
    if (!separable) {
      ResizeRowDirect(p, row1, row2, colBase, first, end, d);
      continue;
    }
    const int32_t keep[4] = {row1.i0, row1.i1, row2.i0, row2.i1};
    const uint8_t* a = cache.Get(p, *columns, n, row1.i0, keep);
    const uint8_t* b = cache.Get(p, *columns, n, row1.i1, keep);
    const uint8_t* e = cache.Get(p, *columns, n, row2.i0, keep);
    const uint8_t* g = cache.Get(p, *columns, n, row2.i1, keep);
    ResizeVertical(a, b, row1.f, e, g, row2.f, n, d + static_cast<size_t>(first) * 4);
  }
}

void RunRotateJob(const PixelJob& job) {
  const auto* pp = static_cast<const RotateJobParams*>(job.params);
  if (!pp || !pp->dst || !pp->src || pp->srcWidth < 1 || pp->srcHeight < 1 || pp->dstWidth < 1) return;
  const RotateJobParams& p = *pp;
  const double radians = (p.angle % 36000) * 3.1415926535 / 100 / 180;
  const int64_t s = std::lround(std::sin(radians) * 65536);
  const int64_t c = std::lround(std::cos(radians) * 65536);
  const float cx = static_cast<float>(p.centerX), cy = static_cast<float>(p.centerY);
  const float fs = static_cast<float>(s), fc = static_cast<float>(c);
  // The terms without j and r, once, in single precision.
  const int64_t kx = std::lround(65536.0f * cx - fc * cx + fs * cy + static_cast<float>(c - s) / 2.0f);
  const int64_t ky = std::lround(65536.0f * cy - fs * cx - fc * cy + static_cast<float>(s + c) / 2.0f);
  uint32_t fill;
  std::memset(&fill, g_RotateFillByte, sizeof fill);
  for (int32_t r = job.firstRow; r < job.endRow; ++r) {
    uint8_t* d = p.dst + static_cast<size_t>(r) * static_cast<size_t>(p.dstWidth) * 4;
    int64_t x = kx - s * r, y = ky + c * r;
    for (int32_t j = 0; j < p.dstWidth; ++j, x += c, y += s, d += 4) {
      const int64_t ix = x >> 16, iy = y >> 16;
      if (ix < 0 || ix + 1 >= p.srcWidth || iy < 0 || iy + 1 >= p.srcHeight) {
        std::memcpy(d, &fill, 4);
        continue;
      }
      const int32_t fx = static_cast<int32_t>((x >> 8) & 255), fy = static_cast<int32_t>((y >> 8) & 255);
      const int32_t px = static_cast<int32_t>(ix), py = static_cast<int32_t>(iy);
      Bilinear(PixelAt(p.src, p.srcWidth, px, py), PixelAt(p.src, p.srcWidth, px + 1, py),
               PixelAt(p.src, p.srcWidth, px, py + 1), PixelAt(p.src, p.srcWidth, px + 1, py + 1), fx, fy, d);
    }
  }
}
