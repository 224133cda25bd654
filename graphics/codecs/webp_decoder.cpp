// WebP (type 6) through libwebp: decoded as B, G, R, A straight into the block. The whole file is in memory, so
// it is decoded in one call with the decoder configuration; the incremental decoder would only copy the file
// into its own buffer first.
#include <webp/decode.h>

#include <cstring>

#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/pixel_block.h"

namespace {

// The RIFF header: "RIFF", a size, "WEBP".
constexpr size_t kRiffHeaderBytes = 12;

// Decodes the whole file as B, G, R, A straight into the picture's block.
VP8StatusCode DecodeInto(std::span<const uint8_t> file, WebPDecoderConfig& config, DecodedImage& image) {
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.get();
  config.output.u.RGBA.stride = image.width * 4;
  config.output.u.RGBA.size = size_t(image.width) * size_t(image.height) * 4;
  config.options.use_threads = 1;
  const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
  WebPFreeDecBuffer(&config.output);
  return status;
}

}  // namespace

DecodedImage DecodeWebp(std::span<const uint8_t> file) {
  const uint8_t* data = file.data();
  const size_t size = file.size();
  // The magic is read only once the file is known to hold it.
  if (size < kRiffHeaderBytes || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
    return MessageBoxFailure("", "File Check Error.");
  int width = 0, height = 0;
  if (!WebPGetInfo(data, size, &width, &height)) return MessageBoxFailure("", "File Check Error.");
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide)
    return DecodeFailure(-1, {DecodeReport::ScriptError(kErrImageSize)});
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return MessageBoxFailure(nullptr, "WebPInitDecoderConfig Err.");
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK)
    return MessageBoxFailure(nullptr, "WebPGetFeatures Err.");
  DecodedImage image;
  // The library writes every pixel of a picture it decodes, and a failed decode drops the block: no clear first.
  if (!AllocDecodedImageUncleared(image, width, height)) return image;
  // A cut or damaged file is a failure, never a picture that claims to be whole.
  if (DecodeInto(file, config, image) != VP8_STATUS_OK) return MessageBoxFailure(nullptr, "idec Err.");
  image.transparent = 1;
  // The transparent-colour pass runs on what was decoded: the library gives alpha 0 for a palette index outside the
  // palette even when the header says the picture has no alpha.
  image.transparentApplied = false;
  return image;
}
