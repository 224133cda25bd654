// JPEG XL (type 7) through the JPEG XL module (VAROD.DLL): the module reads the size, then writes the picture as
// B, G, R, A straight into the block.
#include "core/errors.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "plugins/plugin_table.h"

int LoadJxlImage(const LoadedFile& source, LayerRecord& layer, const char* name) {
  const VarodPreloadFn preload = g_Plugins.varod.module ? g_Plugins.varod.preload : nullptr;
  const VarodLoadFn load = g_Plugins.varod.module ? g_Plugins.varod.load : nullptr;
  if (!preload || !load) {
    ShowMessageBox(nullptr, "JXL の読込には Windows10 以降のOSが必要です。");
    return -1;
  }
  MarkDecodeTaken();
  int32_t width = 0, height = 0, third = 0;
  const uint8_t* data = source.data.get();
  const int ret = preload(data, data ? source.size : 0, &width, &height, &third);
  if (ret != 0) {
    ShowMessageBox(nullptr, "VAROD_PRELOAD Error. ret = %d", ret);
    return ret < 0 ? ret : -1;
  }
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) {
    ReportScriptErrorF(kErrImageSize, true, name);
    return -1;
  }
  uint8_t* block = AllocDecodedPixels(width, height, name);
  if (!block) {
    ShowMessageBox(nullptr, "jxl malloc error.");
    return -1;
  }
  const int loaded = load(block, height, width * 4);
  if (loaded != 0) {
    FreePixelBlock(block);
    ShowMessageBox(nullptr, "JXLデコード失敗. = %d", loaded);
    return -1;
  }
  AttachDecodedPixels(layer, block, width, height);
  layer.mTransparent = 1;
  return 0;
}
