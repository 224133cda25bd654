// WebP (type 6) through libwebp: decoded as B, G, R, A straight into the block. The whole file is in memory, so
// it is decoded in one call with the decoder configuration; the incremental decoder would only copy the file
// into its own buffer first.
#include <webp/decode.h>

#include <cstring>

#include "core/errors.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"

namespace {

// The RIFF header: "RIFF", a size, "WEBP".
constexpr size_t kRiffHeaderBytes = 12;

}  // namespace

int LoadWebpImage(const LoadedFile& source, LayerRecord& layer, const char* name) {
  MarkDecodeTaken();
  const uint8_t* data = source.data.get();
  const size_t size = data ? source.size : 0;
  // The magic is read only once the file is known to hold it.
  if (size < kRiffHeaderBytes || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) {
    ShowMessageBox("", "File Check Error.");
    return -1;
  }
  int width = 0, height = 0;
  if (!WebPGetInfo(data, size, &width, &height)) {
    ShowMessageBox("", "File Check Error.");
    return -1;
  }
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) {
    ReportScriptErrorF(kErrImageSize, true, name);
    return -1;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    ShowMessageBox(nullptr, "WebPInitDecoderConfig Err.");
    return -1;
  }
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) {
    ShowMessageBox(nullptr, "WebPGetFeatures Err.");
    return -1;
  }
  uint8_t* block = AllocDecodedPixels(width, height, name);
  if (!block) return -1;
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = block;
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = size_t(width) * size_t(height) * 4;
  config.options.use_threads = 1;
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  // A cut or damaged file is a failure, never a picture that claims to be whole.
  if (status != VP8_STATUS_OK) {
    FreePixelBlock(block);
    ShowMessageBox(nullptr, "idec Err.");
    return -1;
  }
  AttachDecodedPixels(layer, block, width, height);
  layer.mTransparent = 1;
  if (!config.input.has_alpha) MarkTransparentApplied();  // every pixel is opaque
  return 0;
}
