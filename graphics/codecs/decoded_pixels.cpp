/*
 * Allocates decoded pictures behind a size check, either gathering the failure reports as data or
 * making them at once. It also rewrites each pixel whose alpha is 0 with the transparent colour
 * held in g_TransparentColor. The fill runs sixteen pixels a step with AVX2 when the CPU has it,
 * then four with SSE2, then one at a time, each stage starting where the last one stopped. The red
 * and blue swap follows the same SSE2-then-scalar path and can do the fill in the same pass.
 */
#include "graphics/codecs/decoded_pixels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined on any x86 build; the AVX2 loop itself runs only when g_CpuHasAvx2 is set.
#define QV_FILL_AVX2 1
#endif

#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "core/settings_values.h"
#include "core/text_format.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "graphics/reset_for_tests.h"
#include "pixels/cpu_features.h"
#include "pixels/pixel_kernels.h"

std::atomic<uint32_t> g_TransparentColor{kDefaultTransparentColor};
const StartValues kStart(GraphicsStartValues(), g_TransparentColor);

namespace {

// The block, or null with the reports of the failure added to `reports`: those of CheckPictureSize for a refused
// size, and for no memory 104030 naming the file (100010 when there is no file to name).
uint8_t* AllocDecoded(int64_t width, int64_t height, bool cleared, bool namesFile, std::vector<DecodeReport>& reports) {
  // A refused size gives two reports: the message box with the asked size, then the out-of-memory
  // error, which does not name the file.
  if (!PictureSizeFits(width, height)) {
    reports.push_back(DecodeReport::MessageBox(nullptr, FormatUtf8(kPictureTooLargeFormat, width, height)));
    reports.push_back(DecodeReport::Error(kErrOutOfMemory, false));
    return nullptr;
  }
  size_t bytes = PixelBlockBytes(width, height, true);
  void* block = cleared ? AllocZeroed(bytes) : AllocUncleared(bytes);
  if (!block) {
    reports.push_back(DecodeReport::Error(namesFile ? kErrFileNoMemory : kErrOutOfMemory, namesFile));
    return nullptr;
  }
  // An uncleared block gets only the bytes past width x height x 4 zeroed: the spare row and the
  // tail.
  if (!cleared) {
    // The spare row and the tail are never written by a decoder.
    size_t picture = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    ZeroBytes(static_cast<uint8_t*>(block) + picture, static_cast<int32_t>(bytes - picture));
  }
  return static_cast<uint8_t*>(block);
}

bool AllocImage(DecodedImage& image, int32_t width, int32_t height, bool cleared) {
  uint8_t* block = AllocDecoded(width, height, cleared, true, image.reports);
  if (!block) {
    // The reports are already in the image; result -1 marks it as failed.
    image.result = -1;
    return false;
  }
  image.pixels.reset(block);
  image.width = width;
  image.height = height;
  return true;
}

}  // namespace

uint8_t* AllocDecodedPixels(int64_t width, int64_t height, const char* fileName) {
  std::vector<DecodeReport> reports;
  // Without a file name the memory failure does not name a file; the reports are made here, before
  // the block or null is returned.
  uint8_t* block = AllocDecoded(width, height, true, fileName != nullptr, reports);
  MakeDecodeReports(reports, fileName);
  return block;
}

bool AllocDecodedImage(DecodedImage& image, int32_t width, int32_t height) {
  return AllocImage(image, width, height, true);
}

bool AllocDecodedImageUncleared(DecodedImage& image, int32_t width, int32_t height) {
  return AllocImage(image, width, height, false);
}

void AttachDecodedPixels(LayerRecord& layer, uint8_t* block, int32_t width, int32_t height) {
  AttachCgPixels(&layer, block, width, height);
}

namespace {

#if defined(QV_FILL_AVX2)
// Sixteen pixels a step. A decoded picture is mostly larger than the cache and the pass is bound by memory, so the
// data a few steps ahead is asked for early. Returns the pixels done.
__attribute__((target("avx2"))) size_t FillTransparentAvx2(uint8_t* pixels, size_t count, uint32_t color) {
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fill = _mm256_set1_epi32(static_cast<int>(color));
  constexpr size_t kAhead = 1024;  // bytes
  size_t i = 0;
  // Each step tests two 32-byte loads; the prefetch stops once 1024 bytes ahead would pass the
  // end.
  for (; i + 16 <= count; i += 16) {
    uint8_t* p = pixels + i * 4;
    if (i * 4 + kAhead < count * 4) _mm_prefetch(reinterpret_cast<const char*>(p + kAhead), _MM_HINT_T0);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // Lanes whose alpha byte is 0 become all ones, so blendv replaces the whole pixel with the
    // fill.
    const __m256i clearA = _mm256_cmpeq_epi32(_mm256_and_si256(a, alphaMask), zero);
    const __m256i clearB = _mm256_cmpeq_epi32(_mm256_and_si256(b, alphaMask), zero);
    const __m256i any = _mm256_or_si256(clearA, clearB);
    if (_mm256_testz_si256(any, any)) continue;  // the common case: no transparent pixel here
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(a, fill, clearA));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_blendv_epi8(b, fill, clearB));
  }
  // The count done is a multiple of 16: for count 37 it returns 32, then SSE2 does pixels 32 to 35
  // and the scalar loop does pixel 36.
  return i;
}
#endif

}  // namespace

void FillTransparentRow(uint8_t* pixels, size_t count, uint32_t color) {
  size_t i = 0;
#if defined(QV_FILL_AVX2)
  if (g_CpuHasAvx2) i = FillTransparentAvx2(pixels, count, color);
#endif
#if defined(__SSE2__)
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  const __m128i fill = _mm_set1_epi32(static_cast<int>(color));
  for (; i + 4 <= count; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(pixels + i * 4);
    __m128i v = _mm_loadu_si128(p);
    __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(v, alphaMask), zero);
    if (_mm_movemask_epi8(clear) == 0) continue;  // the common case: no transparent pixel here
    // Selects by mask: the fill where alpha was 0, the loaded pixel elsewhere.
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(clear, fill), _mm_andnot_si128(clear, v)));
  }
#endif
  for (; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    if (p[3] == 0) std::memcpy(p, &color, 4);
  }
}

void FillTransparentPixels(LayerRecord& layer) {
  if (!layer.mPixels || layer.mWidth <= 0 || layer.mHeight <= 0) return;
  const uint32_t color = g_TransparentColor.load(std::memory_order_relaxed);
  // The rows are contiguous at width x 4 bytes, so the whole picture is one run of width x height
  // pixels.
  FillTransparentRow(layer.mPixels, static_cast<size_t>(layer.mWidth) * static_cast<size_t>(layer.mHeight), color);
}

namespace {

#if defined(__SSE2__)
// Keeps bytes 1 and 3 and exchanges bytes 0 and 2 of each pixel: 0x80112233 becomes 0x80332211.
inline __m128i SwapRedBlue4(__m128i v) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0x000000FF);
  return _mm_or_si128(_mm_and_si128(v, keep), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                           _mm_slli_epi32(_mm_and_si128(v, low), 16)));
}
#endif

}  // namespace

void SwapRedBlueRow(uint8_t* pixels, size_t count, bool fillTransparent, uint32_t color) {
  size_t i = 0;
#if defined(__SSE2__)
  if (g_AllowSse2) {
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    const __m128i fill = _mm_set1_epi32(static_cast<int>(color));
    for (; i + 4 <= count; i += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(pixels + i * 4);
      __m128i v = SwapRedBlue4(_mm_loadu_si128(p));
      // The swap does not move the alpha byte, so the test after it still sees the original alpha.
      if (fillTransparent) {
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(v, alphaMask), zero);
        v = _mm_or_si128(_mm_and_si128(clear, fill), _mm_andnot_si128(clear, v));
      }
      _mm_storeu_si128(p, v);
    }
  }
#endif
  // Handles the tail, or every pixel when SSE2 is not allowed; an alpha-0 pixel gets the colour as
  // given, unswapped, the same as in the SSE2 path.
  for (; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    if (fillTransparent && p[3] == 0) {
      std::memcpy(p, &color, 4);
    } else {
      const uint8_t t = p[0];
      p[0] = p[2];
      p[2] = t;
    }
  }
}
