// JPEG XL (type 7) through the JPEG XL module (VAROD.DLL): the module reads the size, then writes the picture as
// B, G, R, A straight into the block.
#include "core/text_format.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/pixel_block.h"
#include "plugins/plugin_table.h"

DecodedImage DecodeJxl(std::span<const uint8_t> file) {
  const VarodPreloadFn preload = g_Plugins.varod.module ? g_Plugins.varod.preload : nullptr;
  const VarodLoadFn load = g_Plugins.varod.module ? g_Plugins.varod.load : nullptr;
  if (!preload || !load) return MessageBoxFailure(nullptr, "JXL の読込には Windows10 以降のOSが必要です。");
  int32_t width = 0, height = 0, third = 0;
  const int ret = preload(file.data(), static_cast<uint32_t>(file.size()), &width, &height, &third);
  if (ret != 0) {
    DecodedImage failed = MessageBoxFailure(nullptr, FormatUtf8("VAROD_PRELOAD Error. ret = %d", ret));
    failed.result = ret < 0 ? ret : -1;
    return failed;
  }
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide)
    return DecodeFailure(-1, {DecodeReport::ScriptError(kErrImageSize)});
  DecodedImage image;
  if (!AllocDecodedImage(image, width, height)) {
    // The decoder's own message says it, once: the allocator's report is not shown as well.
    image.reports.clear();
    image.reports.push_back(DecodeReport::MessageBox(nullptr, "jxl malloc error."));
    return image;
  }
  const int loaded = load(image.pixels.get(), height, width * 4);
  if (loaded != 0) return MessageBoxFailure(nullptr, FormatUtf8("JXLデコード失敗. = %d", loaded));
  image.transparent = 1;
  return image;
}
