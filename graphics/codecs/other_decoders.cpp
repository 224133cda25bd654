// The decoder table, and the type that has no decoder here: AVIF (no module ever serves it).
#include "graphics/codecs/image_decoders.h"

DecodedImage DecodeAvif(std::span<const uint8_t>) {
  return MessageBoxFailure(nullptr, "AVIF の読込には Windows10 以降のOSが必要です。");
}

ImageDecoderFn ImageDecoderFor(uint32_t type) {
  static constexpr ImageDecoderFn kDecoders[] = {nullptr,   DecodeBmp,  DecodePng, DecodeJpeg, DecodeGif,
                                                 DecodeQdg, DecodeWebp, DecodeJxl, DecodeQoi,  DecodeAvif};
  return type < sizeof kDecoders / sizeof kDecoders[0] ? kDecoders[type] : nullptr;
}
