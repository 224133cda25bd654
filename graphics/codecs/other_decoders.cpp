// The decoder table, and the types that have no decoder here: AVIF (no module ever serves it), and GIF and qdg,
// whose decoders come later.
#include "core/errors.h"
#include "graphics/codecs/image_decoders.h"

int LoadAvifImage(const LoadedFile&, LayerRecord&, const char*) {
  ShowMessageBox(nullptr, "AVIF の読込には Windows10 以降のOSが必要です。");
  return -1;
}

// FIXME: the GIF decoder and the qdg strip decoder are built by their own issues; until then both types fail
// cleanly and the requester receives the failure.
int LoadGifImage(const LoadedFile&, LayerRecord&, const char*) {
  MarkDecodeTaken();
  return -1;
}
int LoadQdgImage(const LoadedFile&, LayerRecord&, const char*) {
  MarkDecodeTaken();
  return -1;
}

ImageDecoderFn ImageDecoderFor(uint32_t type) {
  static constexpr ImageDecoderFn kDecoders[] = {nullptr,      LoadBmpImage, LoadPngImage,  LoadJpegImage,
                                                 LoadGifImage, LoadQdgImage, LoadWebpImage, LoadJxlImage,
                                                 LoadQoiImage, LoadAvifImage};
  return type < sizeof kDecoders / sizeof kDecoders[0] ? kDecoders[type] : nullptr;
}
