// PNG (type 2) through libspng: decoded as 8-bit RGBA with tRNS applied, then turned into B, G, R, A.
#include <spng.h>

#include "core/text_format.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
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

// Whether the picture has transparency: an alpha channel or a tRNS chunk.
uint8_t HasTransparency(spng_ctx* ctx, const spng_ihdr& ihdr) {
  if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
    return 1;
  spng_trns trns{};
  return spng_get_trns(ctx, &trns) == 0 ? 1 : 0;
}

// Row by row: each row is swapped (and given the transparent colour) while it is still in the cache.
int DecodeRowsInOrder(spng_ctx* ctx, uint8_t* block, int32_t width, bool transparent, uint32_t color) {
  const size_t rowBytes = size_t(width) * 4;
  int ret = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  spng_row_info row{};
  while (ret == 0 && (ret = spng_get_row_info(ctx, &row)) == 0) {
    uint8_t* out = block + size_t(row.row_num) * rowBytes;
    ret = spng_decode_row(ctx, out, rowBytes);
    if (ret == 0 || ret == SPNG_EOI) SwapRedBlueRow(out, size_t(width), transparent, color);
  }
  return ret == SPNG_EOI ? 0 : ret;
}

// Interlaced rows arrive in passes, so the swap waits for the whole picture.
int DecodeInterlaced(spng_ctx* ctx, uint8_t* block, int32_t width, int32_t height, bool transparent, uint32_t color) {
  const int ret = spng_decode_image(ctx, block, PixelBlockBytes(width, height, true), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (ret == 0) SwapRedBlueRow(block, size_t(width) * size_t(height), transparent, color);
  return ret;
}

}  // namespace

DecodedImage DecodePng(std::span<const uint8_t> file) {
  SpngContext png;
  spng_ihdr ihdr{};
  if (!png.ctx || file.empty() || spng_set_chunk_limits(png.ctx, kChunkSizeLimit, kChunkCacheLimit) != 0 ||
      spng_set_png_buffer(png.ctx, file.data(), file.size()) != 0 || spng_get_ihdr(png.ctx, &ihdr) != 0)
    return DecodeFailure(-1);
  if (ihdr.width < 1 || ihdr.width > kMaxPictureSide || ihdr.height < 1 || ihdr.height > kMaxPictureSide)
    return DecodeFailure(-1, {DecodeReport::ScriptError(kErrImageSize)});
  const uint8_t transparent = HasTransparency(png.ctx, ihdr);
  const int32_t width = static_cast<int32_t>(ihdr.width), height = static_cast<int32_t>(ihdr.height);
  // Rows that arrive in order are each written whole (a failure drops the block); interlaced pictures are cleared.
  const bool inOrder = ihdr.interlace_method == SPNG_INTERLACE_NONE;
  DecodedImage image;
  if (!(inOrder ? AllocDecodedImageUncleared(image, width, height) : AllocDecodedImage(image, width, height)))
    return image;
  const uint32_t color = g_TransparentColor.load(std::memory_order_relaxed);
  const int ret = inOrder ? DecodeRowsInOrder(png.ctx, image.pixels.get(), width, transparent != 0, color)
                          : DecodeInterlaced(png.ctx, image.pixels.get(), width, height, transparent != 0, color);
  if (ret != 0) return MessageBoxFailure("", FormatUtf8("spng_decode_image error. ret = %d", ret));
  image.transparent = transparent;
  image.transparentApplied = true;
  return image;
}
