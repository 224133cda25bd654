// Shared body of the image decoder fuzz entries: the input goes through one image type's decoder alone, then the
// transparent-colour pass runs over the picture where the decode thread would run it. A decoder that claims
// success must give a picture of a size the engine accepts and ask for no report; a failure gives no picture; and
// a decoder never reports or shows anything by itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "core/errors.h"
#include "files/loaded_file.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/pixel_block.h"
#include "platform/headless/headless.h"
#include "plugins/plugin_table.h"
#include "tools/qvmake/image_writers.h"

// `boxesOnSuccess`: a success may still carry message boxes (a qdg strip whose codec failed).
inline int FuzzDecoder(ImageDecoderFn decode, const uint8_t* data, size_t size, bool boxesOnSuccess = false) {
  static bool ready = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    LoadPluginDlls();
    return true;
  }();
  (void)ready;
  auto boxesShown = [] {
    if (!plat::Headless()) return size_t{0};
    std::lock_guard<std::mutex> lk(plat::Headless()->mutex);
    return plat::Headless()->messageBoxes.size();
  };
  // A block of exactly the input's size (FreeZeroed frees it with free()), so that a read past the end is caught.
  FileBlock file(static_cast<uint8_t*>(std::malloc(size ? size : 1)));
  if (size) std::memcpy(file.get(), data, size);
  const uint32_t reportsBefore = g_ReportCount.load();
  const size_t boxesBefore = boxesShown();
  DecodedImage image = decode(std::span<const uint8_t>(file.get(), size));
  if (g_ReportCount.load() != reportsBefore || boxesShown() != boxesBefore) std::abort();
  if (image.result != 0) {
    if (image.pixels) std::abort();
    return 0;
  }
  if (!image.pixels || !PictureSizeFits(image.width, image.height)) std::abort();
  for (const DecodeReport& r : image.reports)
    if (!boxesOnSuccess || r.kind != DecodeReport::Kind::kMessageBox) std::abort();
  if (!image.transparentApplied)
    FillTransparentRow(image.pixels.get(), size_t(image.width) * size_t(image.height), g_TransparentColor.load());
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
