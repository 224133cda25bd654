#include "graphics/image_decode_road.h"

#include "core/errors.h"
#include "files/file_access.h"
#include "files/file_types.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/image_decode.h"
#include "graphics/layer_record.h"
#include "graphics/read_ahead_thread.h"

ImageRequestResult ReadImageIntoLayer(LayerRecord& layer, LoadedFile& located, const std::string& foundName,
                                      const char* commandName) {
  layer.mTransparent = 0;
  const uint32_t type = located.type;
  if (type < kFileTypeBmp || type > kFileTypeAvif) {
    ReportScriptErrorF(kErrUnknownImageType, true, commandName ? commandName : "", foundName);
    return {-1, true, false};
  }
  bool reported = false;
  if (located.source == kSourceReadAheadCache) {
    const int taken = TakeCachedFile(located, foundName, layer);
    if (taken == 0) return {0, false, false};
    if (taken != 1) return {-1, taken == -1, taken == -3};
    // Evicted since the lookup: the file is found again past the cache and read and decoded as usual.
    const int found = LocateFileSkippingCache(located, foundName, 1);
    if (found <= 0) {
      ReportErrorF(kErrFileMissing, true, foundName);
      return {1, true, false};
    }
    located.type = static_cast<uint8_t>(type);
  }
  // The decode thread wakes while the file is read, so the bytes find it awake.
  NudgeImageDecodeThread();
  // LoadFile holds g_FileOpenLock for the read and has left it when it returns.
  if (LoadFile(located, foundName, 1, 0, &reported) != kLoadOk) return {1, reported, false};
  const ImageRequestResult decoded = RequestImageDecode(foundName, located, &layer, type);
  return {decoded.result == 0 ? 0 : -1, decoded.reported, decoded.boxShown};
}
