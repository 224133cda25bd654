#include "graphics/layer_record.h"

#include <mutex>
#include <new>

#include "core/entries.h"
#include "core/errors.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/gpu_state.h"
#include "graphics/layer_hooks.h"
#include "graphics/pixel_block.h"
#include "pixels/alpha_ramp.h"

LayerRecord* AllocLayerRecord() {
  LayerRecord* record = new (std::nothrow) LayerRecord();
  if (!record) ReportScriptError(kErrOutOfMemory, true);
  return record;
}

void FreeLayerDataTable(LayerRecord* record) {
  if (!record || !record->mImageData) return;
  delete[] record->mImageData->fileBlock;
  delete record->mImageData;
  record->mImageData = nullptr;
}

void DestroyLayerRecord(LayerRecord* record) {
  if (!record) return;
  HookReleaseLayerTextures(*record);
  FreePixelBlock(record->mOwnedBlock);
  if (record->mProcessedBlock != record->mOwnedBlock) FreePixelBlock(record->mProcessedBlock);
  record->mOwnedBlock = record->mProcessedBlock = record->mPixels = nullptr;
  FreeLayerDataTable(record);
  if (record->mEmotePlayer && HookEmoteDriverLoaded()) {
    HookReleaseEmotePlayer(*record);
    g_RedrawNeeded = 1;
  }
  // The frame table belongs to the record: it goes with it.
  if (record->mGifFrames) HookFreeGifFrames(*record);
  record->mSkipDirty = 0;
  delete record;
}

void ReleaseLayerReference(LayerRecord* record) {
  if (!record || record->mRefCount <= 0) return;
  if (--record->mRefCount == 0) DestroyLayerRecord(record);
}

int NewLayerRecord(ObjectNode* node) {
  if (!node) return 1;
  LayerRecord* record = AllocLayerRecord();
  if (!record) return 1;
  // A payload the node held before gives up its reference rather than being lost.
  LayerRecord* old = LayerOf(node);
  node->mPayload = record;
  ReleaseLayerReference(old);
  return 0;
}

LayerRecord* GetLayerRecord(ObjectNode* node) {
  if (!node || NewLayerRecord(node) != 0) return nullptr;
  return LayerOf(node);
}

void ShareLayerRecord(ObjectNode* node, LayerRecord* record) {
  if (!node || !record) return;
  ++record->mRefCount;
  LayerRecord* old = LayerOf(node);
  node->mPayload = record;
  ReleaseLayerReference(old);
}

LayerRecord* AttachLayerRecord(ObjectNode* node, LayerRecord* record) {
  ShareLayerRecord(node, record);
  return record;
}

namespace {

void ReleaseOneNode(ObjectNode* node) {
  LayerRecord* record = LayerOf(node);
  if (record) record->mWindowRef = 0;
  // Every window that shows this node forgets it, whether or not the record still carries its window mark.
  // Its frame is withdrawn too: presentation must not read the picture freed below.
  for (WindowRecord* w : g_Windows) {
    if (w && w->mSceneNode == node) {
      w->mSceneNode = nullptr;
      WithdrawWindowFrame(w->mIndex);
    }
  }
  // The read-back target is forgotten with its node, so it never points at freed memory.
  if (g_OffscreenLayerNode == node) g_OffscreenLayerNode = nullptr;
  DetachObjectNode(node);
  node->mPayload = nullptr;
  ReleaseLayerReference(record);
  FreeNodeStorage(node);
}

}  // namespace

void ReleaseObjectNode(ObjectNode* node) {
  if (!node) return;
  // Children go before their group: none may be left pointing at a freed parent.
  while (node->mFirstChild) {
    ObjectNode* deepest = node->mFirstChild;
    while (deepest->mFirstChild) deepest = deepest->mFirstChild;
    ReleaseOneNode(deepest);
  }
  ReleaseOneNode(node);
}

int AttachCgPixels(LayerRecord* record, uint8_t* block, int32_t width, int32_t height) {
  if (!record) return -1;
  // A window showing this record must not present the blocks freed below: its frame is withdrawn (the next render
  // publishes the new picture), under the lock that presentation reads frames under.
  std::lock_guard<std::recursive_mutex> lock(FrameHandOverLock());
  for (WindowRecord* w : g_Windows)
    if (w && w->mSceneNode && LayerOf(w->mSceneNode) == record) WithdrawWindowFrame(w->mIndex);
  // A block the record already owns is kept, never freed under the caller.
  if (record->mOwnedBlock != block) FreePixelBlock(record->mOwnedBlock);
  if (record->mProcessedBlock != block && record->mProcessedBlock != record->mOwnedBlock)
    FreePixelBlock(record->mProcessedBlock);
  record->mProcessedBlock = nullptr;
  record->mOwnedBlock = block;
  record->mPixels = block;
  record->mProcessedStamp = 0;
  record->mWidth = record->mLoadedWidth = width;
  record->mHeight = record->mLoadedHeight = height;
  return 0;
}

LayerRecord* MakeCgBuffer(std::string_view path, int64_t width, int64_t height, DrawOrderKey key) {
  ObjectNode* node = CreateObjectNode(CgRoot(), path, 1, key);
  if (!node) return nullptr;
  LayerRecord* record = GetLayerRecord(node);
  uint8_t* block = record ? AllocPixelBlock(width, height) : nullptr;
  if (!block) {
    // Nothing half-made stays in the tree.
    ReleaseObjectNode(node);
    return nullptr;
  }
  AttachCgPixels(record, block, static_cast<int32_t>(width), static_cast<int32_t>(height));
  record->mFullRedraw = 1;
  record->mDirtyPresent = 1;
  record->mDirtyRect = Rect64{0, 0, width - 1, height - 1};
  MarkLayerDirty(node);
  return record;
}

int ComposeNodeFull(ObjectNode* node) {
  LayerRecord* record = LayerOf(node);
  if (!record) return 0;
  return ComposeNodeIntoEntry(node, 0, 0, int64_t{record->mWidth} - 1, int64_t{record->mHeight} - 1);
}

int SwapObjectNodes(ObjectNode* a, ObjectNode* b, int mode) {
  if (!a || !b || a == b) return 0;
  LayerRecord* ra = static_cast<LayerRecord*>(a->mPayload);
  LayerRecord* rb = static_cast<LayerRecord*>(b->mPayload);
  MarkNodeDirty(a);
  MarkNodeDirty(b);
  SwapNodeNames(a, b);
  if (ra && rb && ra != rb && (mode == 1 || mode == 2)) {
    std::swap(ra->mX, rb->mX);
    std::swap(ra->mY, rb->mY);
    std::swap(ra->mX100, rb->mX100);
    std::swap(ra->mY100, rb->mY100);
    if (mode == 2) {
      std::swap(ra->mVisible, rb->mVisible);
      std::swap(ra->mOpacity, rb->mOpacity);
      std::swap(ra->mMaskThreshold, rb->mMaskThreshold);
      std::swap(ra->mMaskSoftness, rb->mMaskSoftness);
      std::swap(ra->mBlendMode, rb->mBlendMode);
    }
  }
  return 0;
}

void BuildAlphaRamp(const LayerRecord& layer) {
  BuildAlphaRamp(layer.mOpacity, layer.mMaskThreshold, layer.mMaskSoftness);
}
