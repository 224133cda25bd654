#include "graphics/commands/cg_image.h"

#include "core/errors.h"
#include "core/frame_state.h"
#include "files/file_lookup.h"
#include "files/loaded_file.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/image_decode_road.h"
#include "graphics/layer_record.h"
#include "platform/sync.h"
#include "script/command_list.h"

int LoadCgImage(LayerRecord* record, const std::string& name) {
  const int result = name.empty() ? MakeEmptyCg(record) : ReadCgImageFile(record, name);
  StampFrameTime();
  return result;
}

int MakeEmptyCg(LayerRecord* record) {
  if (!record) return -1;
  record->mDecodePending = 0;
  record->mTransparent = 0;
  uint8_t* block = AllocDecodedPixels(1, 1, nullptr);
  if (!block) return -1;
  AttachDecodedPixels(*record, block, 1, 1);
  record->mLoadedWidth = record->mLoadedHeight = 1;
  FillTransparentPixels(*record);
  return 0;
}

int ReadCgImageFile(LayerRecord* record, const std::string& fileName) {
  if (!record) return -1;
  LoadedFile located;
  std::string found;
  std::string name = fileName;
  int r = ResolveFileExtension(located, found, name, kLookupImage);
  if (r < 0) return -1;
  if (r == 1) return MakeEmptyCg(record);  // a missing image file is no error: the layer shows nothing
  const ImageRequestResult loaded = ReadImageIntoLayer(*record, located, found, CommandName(1));
  if (loaded.result != 0) {
    // A decoder that told of its failure in a message box alone leaves the game running, with the picture empty:
    // the player has seen what went wrong, and nothing else is at fault.
    if (loaded.result < 0 && loaded.boxShown && !loaded.reported && !AbortRequested()) return MakeEmptyCg(record);
    // Some decoders fail without a word (a damaged header); the player still learns which file stopped the game.
    if (!loaded.reported) ReportScriptErrorF(kErrFileRead, true, found);
    return loaded.result;
  }
  record->mLoadedWidth = record->mWidth;
  record->mLoadedHeight = record->mHeight;
  return 0;
}
