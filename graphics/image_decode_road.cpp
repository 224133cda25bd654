#include "graphics/image_decode_road.h"

#include "core/errors.h"
#include "files/file_access.h"
#include "files/file_types.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/image_decode.h"
#include "graphics/layer_record.h"

ImageRequestResult ReadImageIntoLayer(LayerRecord& layer, LoadedFile& located, const std::string& foundName,
                                      const char* commandName) {
  layer.mTransparent = 0;
  const uint32_t type = located.type;
  if (type < kFileTypeBmp || type > kFileTypeAvif) {
    ReportScriptErrorF(kErrUnknownImageType, true, commandName ? commandName : "", foundName);
    return {-1, true, false};
  }
  // LoadFile holds g_FileOpenLock for the read and has left it when it returns.
  // FIXME: a picture found in the read-ahead cache (source 4) is taken with TakeCachedFile once the cache exists;
  // until then LoadFile refuses that source with its cache message.
  bool reported = false;
  if (LoadFile(located, foundName, 1, 0, &reported) != kLoadOk) return {1, reported, false};
  const ImageRequestResult decoded = RequestImageDecode(foundName, located, &layer, type);
  return {decoded.result == 0 ? 0 : -1, decoded.reported, decoded.boxShown};
}
