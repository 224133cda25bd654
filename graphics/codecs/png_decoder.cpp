// PNG (type 2) through libspng: decoded as 8-bit RGBA with tRNS applied, then turned into B, G, R, A.
#include <spng.h>

#include "core/errors.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"

namespace {

// Ancillary chunks are kept to a sane size, so that a file cannot make the library hold hundreds of megabytes of
// metadata the engine never reads.
constexpr size_t kChunkSizeLimit = size_t{16} << 20;
constexpr size_t kChunkCacheLimit = size_t{64} << 20;

struct SpngContext {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
  ~SpngContext() { spng_ctx_free(ctx); }
};

}  // namespace

int LoadPngImage(const LoadedFile& source, LayerRecord& layer, const char* name) {
  SpngContext png;
  spng_ihdr ihdr{};
  if (!png.ctx || !source.data || spng_set_chunk_limits(png.ctx, kChunkSizeLimit, kChunkCacheLimit) != 0 ||
      spng_set_png_buffer(png.ctx, source.data.get(), source.size) != 0 || spng_get_ihdr(png.ctx, &ihdr) != 0)
    return -1;
  if (ihdr.width < 1 || ihdr.width > kMaxPictureSide || ihdr.height < 1 || ihdr.height > kMaxPictureSide) {
    ReportScriptErrorF(kErrImageSize, true, name);
    return -1;
  }
  uint8_t transparent = 0;
  if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
    transparent = 1;
  } else {
    spng_trns trns{};
    transparent = spng_get_trns(png.ctx, &trns) == 0 ? 1 : 0;
  }
  const int32_t width = static_cast<int32_t>(ihdr.width), height = static_cast<int32_t>(ihdr.height);
  // Rows that arrive in order are each written whole (a failure frees the block); interlaced pictures are cleared.
  const bool inOrder = ihdr.interlace_method == SPNG_INTERLACE_NONE;
  uint8_t* block =
      inOrder ? AllocDecodedPixelsUncleared(width, height, name) : AllocDecodedPixels(width, height, name);
  MarkDecodeTaken();
  if (!block) return -1;
  const size_t rowBytes = size_t(width) * 4;
  const uint32_t color = g_TransparentColor.load(std::memory_order_relaxed);
  int ret;
  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row: each row is swapped (and given the transparent colour) while it is still in the cache.
    ret = spng_decode_image(png.ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    spng_row_info row{};
    while (ret == 0 && (ret = spng_get_row_info(png.ctx, &row)) == 0) {
      uint8_t* out = block + size_t(row.row_num) * rowBytes;
      ret = spng_decode_row(png.ctx, out, rowBytes);
      if (ret == 0 || ret == SPNG_EOI) SwapRedBlueRow(out, size_t(width), transparent != 0, color);
    }
    if (ret == SPNG_EOI) ret = 0;
  } else {
    // Interlaced rows arrive in passes, so the swap waits for the whole picture.
    ret = spng_decode_image(png.ctx, block, PixelBlockBytes(width, height, true), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (ret == 0) SwapRedBlueRow(block, size_t(width) * size_t(height), transparent != 0, color);
  }
  if (ret != 0) {
    FreePixelBlock(block);
    ShowMessageBox("", "spng_decode_image error. ret = %d", ret);
    return -1;
  }
  AttachDecodedPixels(layer, block, width, height);
  layer.mTransparent = transparent;
  MarkTransparentApplied();
  return 0;
}
