// Shared body of the image decoder fuzz entries: the input becomes a file of one image type and goes through that
// type's decoder and the transparent-colour pass, as the decode thread runs them. A decoder that claims success
// must leave a picture of a size the engine accepts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/errors.h"
#include "files/file_types.h"
#include "files/loaded_file.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/layer_record.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "plugins/plugin_table.h"
#include "tools/qvmake/image_writers.h"

inline int FuzzDecoder(uint32_t type, const uint8_t* data, size_t size) {
  static bool ready = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    LoadPluginDlls();
    return true;
  }();
  (void)ready;
  ResetErrorsForTests();
  ResetAbortForTests();
  if (plat::Headless()) {
    std::lock_guard<std::mutex> lk(plat::Headless()->mutex);
    plat::Headless()->messageBoxes.clear();
    plat::Headless()->errorDialogs.clear();
  }
  // A block of exactly the input's size (freed by the record with free()), so that a read past the end is caught.
  LoadedFile file;
  file.data.reset(static_cast<uint8_t*>(std::malloc(size ? size : 1)));
  if (size) std::memcpy(file.data.get(), data, size);
  file.size = static_cast<uint32_t>(size);
  LayerRecord* layer = AllocLayerRecord();
  if (!layer) return 0;
  const int result = ImageDecoderFor(type)(file, *layer, "fuzz");
  FillTransparentPixels(*layer);
  if (result == 0 &&
      (!layer->mPixels || layer->mWidth < 1 || layer->mWidth > 8192 || layer->mHeight < 1 || layer->mHeight > 8192))
    std::abort();
  DestroyLayerRecord(layer);
  return 0;
}

// A small picture with every pixel different and some transparent ones, for the seeds.
inline RgbaImage FuzzSeedPicture(int w, int h) {
  RgbaImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.Set(x, y, static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), static_cast<uint8_t>(x ^ y),
                static_cast<uint8_t>((x + y) % 3 ? 255 : 0));
  return image;
}
