// The payload of a CG node: where the layer sits, how large it is, how it is drawn, and the pixel buffer that
// holds its picture. Records are reference-counted because a node may share another node's record.
//
// A pixel buffer is B, G, R, A bytes, rows top-down, pitch width * 4, in one block from the pixel-block
// allocator (graphics/pixel_block.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objects/object_tree.h"

struct GpuTexture;     // a texture of the GPU path
struct GifFrameTable;  // the frames of an animated GIF, made by the GIF decoder
struct EmotePlayer;    // an E-mote character player

// Rectangles are inclusive, in 64-bit integers.
struct Rect64 {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The bounds of what changed in a group this frame; reset to an empty (inverted) region each frame.
struct DirtyRegion {
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

constexpr int64_t kDirtyNone = 999999999;  // the bound of an empty region and of a rectangle wholly outside

// A table of JPEG pictures loaded into a layer (the image-data table commands).
struct ImageDataRecord {
  int32_t entryCount = 0;
  int32_t alphaFlag = 0;
  int32_t headerValues[3] = {};
  uint8_t* fileBlock = nullptr;  // owned (new[])
  size_t fileSize = 0;
  const uint8_t* offsets = nullptr;  // inside fileBlock
  const uint8_t* colourSizes = nullptr;
  const uint8_t* alphaSizes = nullptr;
  std::string name;  // the file's name, for the reports of an entry that does not decode
};

constexpr int kLayerNameSize = 261;  // the mask and cross-fade name buffers, terminator included
constexpr int kTextureSlots = 256;

struct LayerRecord {
  uint32_t mWindowRef = 0;  // non-zero while a window shows this node as its scene
  // Dirty bookkeeping of a group (graphics/dirty_regions.h).
  int32_t mPrevChangeCount = 0;
  int32_t mChangeCount = 0;
  DirtyRegion mDirtyRegion;
  Rect64 mDirtyRect;
  uint8_t mDirtyPresent = 0;
  uint8_t mFullRedraw = 0;  // the next union covers the whole surface
  char mMaskName[kLayerNameSize] = {};
  int64_t mRefCount = 1;
  int64_t mExtra[2] = {};
  int64_t mX = 0, mY = 0;
  int32_t mGrey = 128;            // 0..256, 128 neutral
  int32_t mColorTone = 0x808080;  // 0xRRGGBB, 0x808080 neutral
  int32_t mWidth = 1, mHeight = 1;
  uint8_t mRecordFlag = 1;
  int16_t mOpacity = 256;  // 0 transparent .. 256 opaque
  int16_t mMaskThreshold = 256;
  int16_t mMaskSoftness = 0;
  uint8_t mTransparent = 0;  // the alpha channel carries transparency
  int8_t mBlendMode = 0;
  uint8_t mVisible = 1;
  uint8_t mPendingVisible = 0, mPendingVisibleFlag = 0;  // applied once per frame
  int16_t mPendingOpacity = 0;
  uint8_t mPendingOpacityFlag = 0;
  uint8_t mDecodePending = 0;
  uint8_t* mPixels = nullptr;          // the first pixel of the picture drawn
  uint8_t* mOwnedBlock = nullptr;      // the loaded picture's block
  uint8_t* mProcessedBlock = nullptr;  // a processed copy made by the compositor; freed with every new picture
  uint64_t mProcessedStamp = 0;
  int32_t mLoadedWidth = 1, mLoadedHeight = 1;  // the size as it last came from a file or a new block
  uint8_t mChangedThisFrame = 0;
  uint8_t mShrinkInPlace = 0;
  ImageDataRecord* mImageData = nullptr;
  uint8_t mSkipDirty = 0;  // a texture-backed layer: kept out of dirty marking
  int64_t mX100 = 0, mY100 = 0;  // position in 1/100 pixel, kept equal to 100 * x and 100 * y
  int64_t mScaleX = 10000, mScaleY = 10000;  // 1/100 percent
  int64_t mPivotX = 0, mPivotY = 0;          // rotation pivot, 1/100 pixel
  int64_t mGpuValues[3] = {};                // GPU drawing values 3 to 5
  float mRotation[3] = {};                   // 1/100 degree
  int32_t mGrey2 = 128;
  int32_t mColorTone2 = 0x808080;
  uint8_t mSecondFlag = 0;
  char mCrossFadeName[kLayerNameSize] = {};
  int16_t mCrossFade = 0;  // 0..256
  uint8_t mGpuKind = 0;    // 0 no textures, 1 textured, 2 E-mote player
  uint8_t mTilingMode = 0;
  int32_t mMaxTileWidth = 0, mMaxTileHeight = 0;  // 0 = no limit
  uint8_t mTileColumns = 0, mTileRows = 0;
  int32_t mTileWidths[32] = {};
  int32_t mTileHeights[32] = {};
  GpuTexture* mTextures[kTextureSlots] = {};  // row by row
  GifFrameTable* mGifFrames = nullptr;
  EmotePlayer* mEmotePlayer = nullptr;
  int64_t mEmoteOffsetX100 = 0, mEmoteOffsetY100 = 0;  // the player's offset, 1/100 pixel
};

inline LayerRecord* LayerOf(const ObjectNode* node) {
  return node ? static_cast<LayerRecord*>(node->mPayload) : nullptr;
}

// A record with the defaults and a reference count of 1, not yet attached; null after reporting 100010. The
// window records use it for their screen layers.
LayerRecord* AllocLayerRecord();
// Frees a record with everything it owns, whatever its reference count.
void DestroyLayerRecord(LayerRecord* record);
// Drops one reference; the last one destroys the record.
void ReleaseLayerReference(LayerRecord* record);

// Makes a record with the defaults and attaches it as the node's payload: 0, or 1 after reporting 100010.
int NewLayerRecord(ObjectNode* node);
// The node's new record (NewLayerRecord), or null for a null node or a failure.
LayerRecord* GetLayerRecord(ObjectNode* node);
// The node's payload becomes `record`, whose reference count grows by 1; nothing for a null node or record.
void ShareLayerRecord(ObjectNode* node, LayerRecord* record);
LayerRecord* AttachLayerRecord(ObjectNode* node, LayerRecord* record);

// The last step of every CG deletion: out of the tree, one reference dropped, the node freed. Children still
// attached are released first.
void ReleaseObjectNode(ObjectNode* node);
// Frees the image-data table of a record and clears the reference.
void FreeLayerDataTable(LayerRecord* record);

// `block` (from the pixel-block allocator) becomes the record's picture of width x height; the earlier blocks are
// freed unless `block` is one of them. A window whose scene this record is shows nothing until its next render.
// 0, or -1 for a null record (the caller keeps the block).
int AttachCgPixels(LayerRecord* record, uint8_t* block, int32_t width, int32_t height);

// A canvas group at `path` under the CG root with a transparent picture of width x height. Null after a report
// (the node is removed again when it was made).
LayerRecord* MakeCgBuffer(std::string_view path, int64_t width, int64_t height, DrawOrderKey key);

// Composes the node's subtree into its own buffer; the compositor's result (0 when the node has no record).
int ComposeNodeFull(ObjectNode* node);

// Two CG nodes exchange their keys, names and places in the index; mode 1 also exchanges the layers' positions,
// mode 2 positions, visibility, opacity, mask threshold, mask softness and blend mode. 0.
int SwapObjectNodes(ObjectNode* a, ObjectNode* b, int mode);

// Fills the alpha ramp from the layer's opacity, mask threshold and mask softness.
void BuildAlphaRamp(const LayerRecord& layer);
