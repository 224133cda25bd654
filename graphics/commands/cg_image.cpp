#include "graphics/commands/cg_image.h"

#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"

int LoadCgImage(LayerRecord* record, const std::string& name) {
  return name.empty() ? MakeEmptyCg(record) : ReadCgImageFile(record, name);
}

int MakeEmptyCg(LayerRecord* record) {
  if (!record) return -1;
  record->mDecodePending = 0;
  record->mTransparent = 0;
  uint8_t* block = AllocPixelBlock(1, 1, true);
  if (!block) return -1;
  AttachCgPixels(record, block, 1, 1);
  record->mLoadedWidth = record->mLoadedHeight = 1;
  return 0;
}

// FIXME: reads through the image decode road once it exists; until then every image is an empty picture.
int ReadCgImageFile(LayerRecord* record, const std::string&) { return MakeEmptyCg(record); }
