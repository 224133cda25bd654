#include "pixels/present_scale.h"

#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pixels/cpu_features.h"
#include "platform/sync.h"

const std::array<uint8_t, 256> kSharpenCurve = [] {
  std::array<uint8_t, 256> c{};
  for (int f = 0; f < 256; ++f) {
    double v = 1.25 * (f - 128) + 128;
    int t = static_cast<int>(v);  // toward zero
    c[f] = static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
  }
  return c;
}();

namespace {

template <typename T>
std::unique_ptr<T[]> NewArray(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]);
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ---- nearest -------------------------------------------------------------------------------------------------

struct NearestParams : PixelJobParams {
  uint8_t* dst = nullptr;
  const uint8_t* src = nullptr;
  int32_t srcWidth = 0;
  int32_t dstWidth = 0;
  const int32_t* colSrc = nullptr;  // source column of each destination column (valid inside [colFirst, colEnd))
  const int32_t* rowSrc = nullptr;  // source row of each destination row
  int32_t colFirst = 0, colEnd = 0;
};

#if defined(__x86_64__)
// NearestRows eight columns at a time from column j, one gather each; returns the first column not done.
__attribute__((target("avx2"))) int32_t NearestRowAvx2(const uint8_t* s, const int32_t* colSrc, int32_t j, int32_t end,
                                                       uint8_t* d) {
  for (; j + 8 <= end; j += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colSrc + j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + static_cast<size_t>(j) * 4),
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), at, 4));
  }
  return j;
}
#endif

void NearestRows(const NearestParams& p, int32_t first, int32_t end) {
  // Held in locals: the stores go through a byte pointer, which could otherwise alias the record and make every
  // column reload its fields.
  const int32_t* const colSrc = p.colSrc;
  const int32_t colFirst = p.colFirst, colEnd = p.colEnd, dstWidth = p.dstWidth;
  const size_t pitch = static_cast<size_t>(dstWidth) * 4, srcPitch = static_cast<size_t>(p.srcWidth) * 4;
  for (int32_t r = first; r < end; ++r) {
    uint8_t* d = p.dst + static_cast<size_t>(r) * pitch;
    const uint8_t* s = p.src + static_cast<size_t>(p.rowSrc[r]) * srcPitch;
    if (colFirst > 0) std::memset(d, 0, static_cast<size_t>(colFirst) * 4);
    int32_t j = colFirst;
#if defined(__x86_64__)
    if (g_CpuHasAvx2) j = NearestRowAvx2(s, colSrc, j, colEnd, d);
#endif
    // Two pixels per store: the loop is bound by its loads and stores, not by arithmetic.
    for (; j + 2 <= colEnd; j += 2) {
      const uint64_t pair = Load32(s + static_cast<size_t>(colSrc[j]) * 4) |
                            uint64_t{Load32(s + static_cast<size_t>(colSrc[j + 1]) * 4)} << 32;
      std::memcpy(d + static_cast<size_t>(j) * 4, &pair, 8);
    }
    for (; j < colEnd; ++j) Store32(d + static_cast<size_t>(j) * 4, Load32(s + static_cast<size_t>(colSrc[j]) * 4));
    if (colEnd < dstWidth)
      std::memset(d + static_cast<size_t>(colEnd) * 4, 0, static_cast<size_t>(dstWidth - colEnd) * 4);
  }
}

// ---- bilinear ------------------------------------------------------------------------------------------------

struct BilinearParams : PixelJobParams {
  uint8_t* dst = nullptr;
  const uint8_t* src = nullptr;
  int32_t srcRowLength = 0;
  int32_t dstWidth = 0;             // pixels
  const int32_t* rowSrc = nullptr;  // source row, and the row below it (the last row repeats)
  const int32_t* rowNext = nullptr;
  const uint8_t* rowFrac = nullptr;  // after the curve
  const int32_t* colSrc = nullptr;   // source column, and the one right of it (the last column repeats)
  const int32_t* colNext = nullptr;
  const uint8_t* colFrac = nullptr;      // after the curve
  const uint16_t* colWeights = nullptr;  // per column: 256 - fx four times, then fx four times
  // Per column, where its pixel and the next start as one 8-byte pair: a last column that repeats reads the pixel
  // before it with weight 0 and itself with 256, which gives the same bytes. Null for a source one pixel wide.
  const int32_t* colLoad = nullptr;
  int32_t colFirst = 0, colEnd = 0;  // the valid columns
};

#if defined(__x86_64__)
#define QV_AVX2 __attribute__((target("avx2")))

QV_AVX2 inline __m128i PairAvx2(const BilinearParams& p, const uint8_t* s, int32_t k) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + static_cast<size_t>(p.colLoad[k]) * 4));
}

// Columns j..j + 3 interpolated, in 16 bits: the halves hold columns (j, j + 2) and (j + 1, j + 3), the order in
// which two plain loads give their weights.
QV_AVX2 inline __m256i FourColumnsAvx2(const BilinearParams& p, const uint8_t* s, int32_t j) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(PairAvx2(p, s, j), PairAvx2(p, s, j + 2))),
                              _mm_unpacklo_epi64(PairAvx2(p, s, j + 1), PairAvx2(p, s, j + 3)), 1);
  const __m256i* w = reinterpret_cast<const __m256i*>(p.colWeights + static_cast<size_t>(j) * 8);
  const __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_loadu_si256(w));
  const __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), _mm256_loadu_si256(w + 1));
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi)), 8);
}

// HorizontalRow eight columns at a time from column j; returns the first column not done.
QV_AVX2 int32_t HorizontalRowAvx2(const BilinearParams& p, const uint8_t* s, int32_t j, uint8_t* out) {
  // Packed, the pixels come as j, j + 2, j + 4, j + 6 | j + 1, j + 3, j + 5, j + 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; j + 8 <= p.colEnd; j += 8) {
    const __m256i r = _mm256_packus_epi16(FourColumnsAvx2(p, s, j), FourColumnsAvx2(p, s, j + 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * 4), _mm256_permutevar8x32_epi32(r, order));
  }
  return j;
}

// VerticalRow 32 bytes at a time from byte k; returns the first byte not done.
QV_AVX2 size_t VerticalRowAvx2(const uint8_t* top, const uint8_t* bottom, uint32_t fy, uint8_t* out, size_t k,
                               size_t to) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - fy));
  const __m256i wb = _mm256_set1_epi16(static_cast<short>(fy));
  for (; k + 32 <= to; k += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + k));
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wa),
                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wb));
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wa),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
  return k;
}
#undef QV_AVX2
#endif

// One source row interpolated between its columns: out[j] = (p00 * (256 - fx) + p01 * fx) >> 8 per byte.
void HorizontalRow(const BilinearParams& p, int32_t srcRow, uint8_t* out) {
  const uint8_t* s = p.src + static_cast<size_t>(srcRow) * p.srcRowLength * 4;
  int32_t j = p.colFirst;
#if defined(__x86_64__)
  if (g_CpuHasAvx2 && p.colLoad) j = HorizontalRowAvx2(p, s, j, out);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto pair = [&](int32_t k) {
    const uint8_t* a = s + static_cast<size_t>(p.colSrc[k]) * 4;
    if (p.colNext[k] == p.colSrc[k] + 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const uint8_t* b = s + static_cast<size_t>(p.colNext[k]) * 4;
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Load32(a))),
                              _mm_cvtsi32_si128(static_cast<int>(Load32(b))));
  };
  for (; j + 2 <= p.colEnd; j += 2) {
    __m128i ab = _mm_unpacklo_epi64(pair(j), pair(j + 1));
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(ab, zero),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.colWeights + j * 8)));
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(ab, zero),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.colWeights + (j + 1) * 8)));
    __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    sum = _mm_srli_epi16(sum, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * 4), _mm_packus_epi16(sum, sum));
  }
#endif
  for (; j < p.colEnd; ++j) {
    const uint8_t* a = s + static_cast<size_t>(p.colSrc[j]) * 4;
    const uint8_t* b = s + static_cast<size_t>(p.colNext[j]) * 4;
    uint32_t fx = p.colFrac[j];
    for (int c = 0; c < 4; ++c) out[j * 4 + c] = static_cast<uint8_t>((a[c] * (256 - fx) + b[c] * fx) >> 8);
  }
}

// out = (top * (256 - fy) + bottom * fy) >> 8 per byte over [from, to).
void VerticalRow(const uint8_t* top, const uint8_t* bottom, uint32_t fy, uint8_t* out, size_t from, size_t to) {
  size_t k = from;
  if (fy == 0) {
    std::memcpy(out + from, top + from, to - from);
    return;
  }
#if defined(__x86_64__)
  if (g_CpuHasAvx2) k = VerticalRowAvx2(top, bottom, fy, out, k, to);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - fy));
  const __m128i wb = _mm_set1_epi16(static_cast<short>(fy));
  for (; k + 16 <= to; k += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k));
    __m128i lo =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa), _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb));
    __m128i hi =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa), _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  for (; k < to; ++k) out[k] = static_cast<uint8_t>((top[k] * (256 - fy) + bottom[k] * fy) >> 8);
}

// The straightforward per-pixel form, used when no row cache can be had.
void BilinearRowDirect(const BilinearParams& p, int32_t r, uint8_t* d) {
  const uint8_t* s0 = p.src + static_cast<size_t>(p.rowSrc[r]) * p.srcRowLength * 4;
  const uint8_t* s1 = p.src + static_cast<size_t>(p.rowNext[r]) * p.srcRowLength * 4;
  uint32_t fy = p.rowFrac[r];
  for (int32_t j = p.colFirst; j < p.colEnd; ++j) {
    uint32_t fx = p.colFrac[j];
    const uint8_t* a = s0 + static_cast<size_t>(p.colSrc[j]) * 4;
    const uint8_t* b = s0 + static_cast<size_t>(p.colNext[j]) * 4;
    const uint8_t* c = s1 + static_cast<size_t>(p.colSrc[j]) * 4;
    const uint8_t* e = s1 + static_cast<size_t>(p.colNext[j]) * 4;
    for (int k = 0; k < 4; ++k) {
      uint32_t top = (a[k] * (256 - fx) + b[k] * fx) >> 8;
      uint32_t bottom = (c[k] * (256 - fx) + e[k] * fx) >> 8;
      d[j * 4 + k] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy) >> 8);
    }
  }
}

// Rows [first, end) of the destination; every row in the range has a valid source row. Horizontally interpolated
// source rows are kept in two slots, so each is computed once however many destination rows use it.
void BilinearRows(const BilinearParams& p, int32_t first, int32_t end) {
  const size_t pitch = static_cast<size_t>(p.dstWidth) * 4;
  const size_t from = static_cast<size_t>(p.colFirst) * 4, to = static_cast<size_t>(p.colEnd) * 4;
  auto cache = NewArray<uint8_t>(2 * pitch);
  int32_t slotRow[2] = {-1, -1};
  uint8_t* slot[2] = {cache ? cache.get() : nullptr, cache ? cache.get() + pitch : nullptr};
  auto rowOf = [&](int32_t srcRow, int32_t keep) -> const uint8_t* {
    for (int i = 0; i < 2; ++i)
      if (slotRow[i] == srcRow) return slot[i];
    int i = slotRow[0] == keep ? 1 : 0;
    HorizontalRow(p, srcRow, slot[i]);
    slotRow[i] = srcRow;
    return slot[i];
  };
  for (int32_t r = first; r < end; ++r) {
    uint8_t* d = p.dst + static_cast<size_t>(r) * pitch;
    if (from > 0) std::memset(d, 0, from);
    if (to < pitch) std::memset(d + to, 0, pitch - to);
    if (!cache) {
      BilinearRowDirect(p, r, d);
      continue;
    }
    const uint8_t* top = rowOf(p.rowSrc[r], p.rowNext[r]);
    const uint8_t* bottom = rowOf(p.rowNext[r], p.rowSrc[r]);
    VerticalRow(top, bottom, p.rowFrac[r], d, from, to);
  }
}

// The tables of one bilinear call, and the valid row range.
struct BilinearCall {
  BilinearParams params;
  int32_t dstHeight = 0;
  int32_t rowFirst = 0, rowEnd = 0;
  std::unique_ptr<int32_t[]> rowSrc, rowNext, colSrc, colNext, colLoad;
  std::unique_ptr<uint8_t[]> rowFrac, colFrac;
  std::unique_ptr<uint16_t[]> colWeights;
};

// Builds one axis: source index and neighbour (clamped to the last), fraction through the curve, and the range
// [first, end) of destination indexes whose source lies inside [0, limit). Positions are monotonic in j, so the
// valid indexes are contiguous.
void BuildAxis(int32_t count, int32_t start100, int32_t end100, int32_t dst100, int32_t limit, int32_t* src,
               int32_t* next, uint8_t* frac, int32_t& first, int32_t& end) {
  first = count;
  end = count;
  bool seen = false;
  const int64_t base = start100 / 100;
  // The positions go by the same quotient and remainder from index to index, so they are stepped rather than
  // divided (the table is built before the rows are shared out, and every division there is time the workers
  // wait). Stepping equals dividing for non-negative numerators; other cases divide.
  const int64_t hs = int64_t{end100} - start100, hd = dst100;
  const int64_t divisor = hd == 100 ? 100 : hd - 100;
  const int64_t f0 = static_cast<int64_t>(start100 % 100) * 256 / 100;
  const bool stepped = divisor > 0 && hs >= 0 && f0 >= 0;
  const int64_t n0 = hd < hs ? f0 * hs : 0, add = hd < hs ? 0 : f0;
  int64_t q = stepped ? n0 / divisor : 0, r = stepped ? n0 % divisor : 0;
  const int64_t dq = stepped ? 256 * hs / divisor : 0, dr = stepped ? 256 * hs % divisor : 0;
  for (int32_t j = 0; j < count; ++j) {
    int64_t v = stepped ? q + add : BilinearPosition(j, start100, end100, dst100);
    if (stepped) {
      q += dq;
      r += dr;
      if (r >= divisor) {
        r -= divisor;
        ++q;
      }
    }
    int64_t s = base + (v >> 8);
    bool valid = s >= 0 && s < limit;
    src[j] = valid ? static_cast<int32_t>(s) : 0;
    next[j] = valid ? static_cast<int32_t>(s + 1 < limit ? s + 1 : s) : 0;
    frac[j] = kSharpenCurve[static_cast<size_t>(v & 255)];
    if (valid && !seen) {
      first = j;
      seen = true;
    }
    if (valid) end = j + 1;
  }
  if (!seen) first = end = 0;
}

int PrepareBilinear(BilinearCall& c, uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
  if (!dst || dstWidth100 < 100 || dstHeight100 < 100) return -1;
  const int32_t w = dstWidth100 / 100, h = dstHeight100 / 100;
  c.dstHeight = h;
  BilinearParams& p = c.params;
  p.dst = dst;
  p.src = src;
  p.srcRowLength = srcRowLength;
  p.dstWidth = w;
  c.rowSrc = NewArray<int32_t>(h);
  c.rowNext = NewArray<int32_t>(h);
  c.rowFrac = NewArray<uint8_t>(h);
  c.colSrc = NewArray<int32_t>(w);
  c.colNext = NewArray<int32_t>(w);
  c.colFrac = NewArray<uint8_t>(w);
  c.colWeights = NewArray<uint16_t>(static_cast<size_t>(w) * 8);
  c.colLoad = NewArray<int32_t>(w);
  if (!c.rowSrc || !c.rowNext || !c.rowFrac || !c.colSrc || !c.colNext || !c.colFrac || !c.colWeights || !c.colLoad)
    return -1;
  bool haveSource = src && srcRowLength > 0 && srcHeight > 0;
  BuildAxis(h, y0, y1, dstHeight100, haveSource ? srcHeight : 0, c.rowSrc.get(), c.rowNext.get(), c.rowFrac.get(),
            c.rowFirst, c.rowEnd);
  BuildAxis(w, x0, x1, dstWidth100, haveSource ? srcRowLength : 0, c.colSrc.get(), c.colNext.get(), c.colFrac.get(),
            p.colFirst, p.colEnd);
  if (p.colFirst == p.colEnd) c.rowFirst = c.rowEnd = 0;  // no valid column: every row is empty
  for (int32_t j = 0; j < w; ++j) {
    const bool repeats = c.colNext[j] == c.colSrc[j] && c.colSrc[j] > 0;
    c.colLoad[j] = repeats ? c.colSrc[j] - 1 : c.colSrc[j];
    const uint16_t fx = repeats ? 256 : c.colFrac[j];
    for (int k = 0; k < 4; ++k) {
      c.colWeights[static_cast<size_t>(j) * 8 + k] = static_cast<uint16_t>(256 - fx);
      c.colWeights[static_cast<size_t>(j) * 8 + 4 + k] = fx;
    }
  }
  p.rowSrc = c.rowSrc.get();
  p.rowNext = c.rowNext.get();
  p.rowFrac = c.rowFrac.get();
  p.colSrc = c.colSrc.get();
  p.colNext = c.colNext.get();
  p.colFrac = c.colFrac.get();
  p.colWeights = c.colWeights.get();
  p.colLoad = haveSource && srcRowLength > 1 ? c.colLoad.get() : nullptr;
  // Rows without a source row are black with alpha 0.
  const size_t pitch = static_cast<size_t>(w) * 4;
  if (c.rowFirst > 0) std::memset(dst, 0, static_cast<size_t>(c.rowFirst) * pitch);
  if (c.rowEnd < h)
    std::memset(dst + static_cast<size_t>(c.rowEnd) * pitch, 0, static_cast<size_t>(h - c.rowEnd) * pitch);
  return 0;
}

int BilinearOnCallingThread(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
  BilinearCall c;
  if (PrepareBilinear(c, dst, src, x0, y0, x1, y1, srcRowLength, srcHeight, dstWidth100, dstHeight100) != 0) return -1;
  BilinearRows(c.params, c.rowFirst, c.rowEnd);
  return 0;
}

}  // namespace

int64_t BilinearPosition(int64_t j, int32_t start100, int32_t end100, int32_t dstSize100) {
  const int64_t hs = static_cast<int64_t>(end100) - start100;
  const int64_t hd = dstSize100;
  const int64_t divisor = hd == 100 ? 100 : hd - 100;
  if (divisor <= 0) return 0;
  const int64_t f0 = static_cast<int64_t>(start100 % 100) * 256 / 100;
  if (hd < hs) return ((256 * j + f0) * hs) / divisor;
  return (256 * j * hs) / divisor + f0;
}

int StretchNearestThreaded(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
  if (!dst || dstWidth < 1 || dstHeight < 1) return -1;
  const size_t pitch = static_cast<size_t>(dstWidth) * 4;
  const int64_t spanX = static_cast<int64_t>(x1) - x0 + 1, spanY = static_cast<int64_t>(y1) - y0 + 1;
  if (!src || srcWidth < 1 || srcHeight < 1 || spanX < 1 || spanY < 1) {
    std::memset(dst, 0, pitch * static_cast<size_t>(dstHeight));
    return -1;
  }
  auto colSrc = NewArray<int32_t>(dstWidth);
  auto rowSrc = NewArray<int32_t>(dstHeight);
  if (!colSrc || !rowSrc) return -1;
  // 16.16 steps; the products are kept in 64 bits so that no size wraps them.
  const uint64_t stepX = (static_cast<uint64_t>(spanX) << 16) / static_cast<uint64_t>(dstWidth);
  const uint64_t stepY = (static_cast<uint64_t>(spanY) << 16) / static_cast<uint64_t>(dstHeight);
  NearestParams p;
  p.dst = dst;
  p.src = src;
  p.srcWidth = srcWidth;
  p.dstWidth = dstWidth;
  p.colFirst = p.colEnd = 0;
  bool seen = false;
  uint64_t acc = 0;
  for (int32_t j = 0; j < dstWidth; ++j, acc += stepX) {
    int64_t s = x0 + static_cast<int64_t>(acc >> 16);
    bool valid = s >= 0 && s < srcWidth;
    colSrc[j] = valid ? static_cast<int32_t>(s) : 0;
    if (valid && !seen) p.colFirst = j, seen = true;
    if (valid) p.colEnd = j + 1;
  }
  int32_t rowFirst = 0, rowEnd = 0;
  seen = false;
  acc = 0;
  for (int32_t r = 0; r < dstHeight; ++r, acc += stepY) {
    int64_t s = y0 + static_cast<int64_t>(acc >> 16);
    bool valid = s >= 0 && s < srcHeight;
    rowSrc[r] = valid ? static_cast<int32_t>(s) : 0;
    if (valid && !seen) rowFirst = r, seen = true;
    if (valid) rowEnd = r + 1;
  }
  if (p.colFirst == p.colEnd) rowFirst = rowEnd = 0;
  p.colSrc = colSrc.get();
  p.rowSrc = rowSrc.get();
  if (rowFirst > 0) std::memset(dst, 0, static_cast<size_t>(rowFirst) * pitch);
  if (rowEnd < dstHeight)
    std::memset(dst + static_cast<size_t>(rowEnd) * pitch, 0, static_cast<size_t>(dstHeight - rowEnd) * pitch);
  return PostPixelJobs(kJobStretchNearest, rowFirst, rowEnd - rowFirst, &p);
}

int StretchBilinear(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
  return BilinearOnCallingThread(dst, src, x0, y0, x1, y1, srcRowLength, srcHeight, dstWidth100, dstHeight100);
}

int StretchBilinearPresent(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
  return BilinearOnCallingThread(dst, src, x0, y0, x1, y1, srcRowLength, srcHeight, dstWidth100, dstHeight100);
}

int StretchBilinearThreaded(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100) {
  BilinearCall c;
  if (PrepareBilinear(c, dst, src, x0, y0, x1, y1, srcRowLength, srcHeight, dstWidth100, dstHeight100) != 0) return -1;
  return PostPixelJobs(kJobStretchBilinear, c.rowFirst, c.rowEnd - c.rowFirst, &c.params);
}

void RunStretchNearestJob(const PixelJob& job) {
  NearestRows(*static_cast<const NearestParams*>(job.params), job.firstRow, job.endRow);
}

void RunStretchBilinearJob(const PixelJob& job) {
  BilinearRows(*static_cast<const BilinearParams*>(job.params), job.firstRow, job.endRow);
}
