// The CG command (slot 1): names one CG object, makes it when it is missing (from an image file, by sharing another
// object's record, or as an empty canvas group), then changes every property whose argument is given.
#include "graphics/commands/cg_command.h"

#include <cstring>
#include <mutex>
#include <string>

#include "base/checked_int.h"
#include "base/sjis.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/window_frames.h"
#include "graphics/commands/cg_image.h"
#include "graphics/dirty_regions.h"
#include "graphics/gpu_state.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "objects/value_mode.h"
#include "pixels/pixel_kernels.h"
#include "platform/sync.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/command_table.h"
#include "script/engine_options.h"

namespace {

constexpr uint8_t kSlotCg = 1;

enum : uint32_t {
  kErrCgNoKey = 100240,
  kErrCgCanvasSizes = 100243,
  kErrCgUnknownType = 100030,
  kErrCgMissingLeaf = 101230,
  kErrCgMissingShare = 101250,
  kErrCgGroupWithImage = 101280,
};

const char* CmdName() { return CommandName(kSlotCg); }

// Marks the node's old place: the whole group for a group, its picture for a leaf.
void MarkOld(ObjectNode* node, bool isGroup) {
  if (isGroup)
    MarkLayerDirty(node);
  else
    MarkNodeDirty(node);
}

// Remakes a group's canvas for a new width or height (ids 9 and 10 on a group). 0, or -1 after a report.
int RemakeGroupCanvas(ObjectNode* node, LayerRecord* r) {
  MarkLayerDirty(node);
  if (r->mWidth <= 0 || r->mHeight <= 0) return 0;
  r->mFullRedraw = 1;
  r->mDirtyPresent = 1;
  r->mDirtyRect = Rect64{0, 0, r->mWidth - 1, r->mHeight - 1};
  uint8_t* block = AllocPixelBlock(r->mWidth, r->mHeight);
  if (!block) return -1;
  {
    // A window may be showing this group: its picture changes hands only while presentation cannot read it.
    std::lock_guard<std::recursive_mutex> lock(FrameHandOverLock());
    if (AttachCgPixels(r, block, r->mWidth, r->mHeight) != 0) {
      FreePixelBlock(block);
      return -1;
    }
  }
  MarkLayerDirty(node);
  ComposeNodeFull(node);
  return 0;
}

// A leaf canvas of W x H (ids 9 and 10 with id 46): opaque black with the loaded picture's top-left corner.
int MakeLeafCanvas(ObjectNode* node, LayerRecord* r, int64_t w, int64_t h) {
  MarkNodeDirty(node);
  uint8_t* block = AllocPixelBlock(w, h);
  if (!block) return -1;
  auto* px = reinterpret_cast<uint32_t*>(block);
  for (int64_t i = 0; i < w * h; ++i) px[i] = 0xFF000000u;
  // The loaded picture may be missing (a failed load keeps a 1 x 1 record): only what exists is copied.
  if (r->mPixels && r->mWidth > 0 && r->mHeight > 0) {
    int64_t cw = std::min<int64_t>(w, r->mWidth), ch = std::min<int64_t>(h, r->mHeight);
    for (int64_t y = 0; y < ch; ++y)
      CopyBytes(block + y * w * 4, r->mPixels + y * static_cast<int64_t>(r->mWidth) * 4, static_cast<int32_t>(cw * 4));
  }
  if (AttachCgPixels(r, block, static_cast<int32_t>(w), static_cast<int32_t>(h)) != 0) {
    FreePixelBlock(block);
    return -1;
  }
  MarkNodeDirty(node);
  return 0;
}

// Id 48: the other picture's blue byte becomes this picture's alpha. 0, or -1 (abort set) on a size mismatch.
int TakeAlphaFrom(LayerRecord* r, const char* name) {
  std::string path;
  if (ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
  ObjectNode* other = FindObjectNode(CgRoot(), path, 0);
  LayerRecord* o = LayerOf(other);
  if (!o) return 0;
  if (o->mWidth != r->mWidth || o->mHeight != r->mHeight) {
    ShowMessageBox(nullptr, "レイヤ画像とマスクレイヤ画像のサイズが異なります。");
    SetAbortAll();
    return -1;
  }
  if (!o->mPixels || !r->mPixels) return 0;
  size_t n = static_cast<size_t>(r->mWidth) * static_cast<size_t>(r->mHeight);
  for (size_t i = 0; i < n; ++i) r->mPixels[i * 4 + 3] = o->mPixels[i * 4];
  r->mTransparent = 1;
  return 0;
}

// Sets a 64-bit field by its argument's value mode; true when it changed.
bool SetByMode(int id, int64_t& field) {
  if (!ArgGiven(id)) return false;
  int64_t v = ApplyValueMode(ArgMode(id), field, ArgInt(id));
  if (v == field) return false;
  field = v;
  return true;
}

template <typename T>
bool SetClamped(int id, T& field, int64_t low, int64_t high) {
  if (!ArgGiven(id)) return false;
  int64_t v = ApplyValueModeClamped(ArgMode(id), field, ArgInt(id), low, high);
  if (v == static_cast<int64_t>(field)) return false;
  field = ClampNarrow<T>(v);  // set is not clamped to the range, but never wraps in a narrow field
  return true;
}

}  // namespace

int32_t CmdCg() {
  if (FetchCommandArgs(kSlotCg) != 0) return -1;

  // 2-3: the name and the path.
  std::string name = ArgText(0);
  DrawOrderKey key = -1;
  if (ArgGiven(1)) {
    name += "." + std::to_string(ArgInt(1));
    key = ArgInt(1);
  }
  std::string path;
  int resolved = ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false);
  if (resolved < 0) return -1;
  bool isGroup = resolved == 1 && !ArgGiven(1);

  // 4-5.
  ObjectNode* node = FindObjectNode(CgRoot(), path, isGroup ? 1 : 0);
  LayerRecord* record = LayerOf(node);
  int64_t w = ArgGiven(9) ? ArgInt(9) : -1;
  int64_t h = ArgGiven(10) ? ArgInt(10) : -1;
  bool changed = false;
  if (ArgGiven(6)) {
    key = ApplyValueModeFloor(ArgMode(6), node ? node->mKey : 1, ArgInt(6), 1);
    if (node && ChangeNodeSortKey(node, key)) changed = true;
  }

  // 6: a missing group becomes a canvas.
  if (!node && isGroup) {
    if (ArgGiven(46) || ArgGiven(47)) {
      ReportScriptErrorF(kErrCgGroupWithImage, true, CmdName());
      return -1;
    }
    if (!ArgGiven(9) || !ArgGiven(10) || key == -1) return 0;
    // Sizes below 1 are refused like those above the limit.
    if (!CheckPictureSize(w, h)) return -1;
    record = MakeCgBuffer(path, w, h, key);
    if (!record) return -1;
    node = FindObjectNode(CgRoot(), path, 1);
    if (!node) return -1;
  }

  // 7: a missing leaf is made from an image file or a shared record.
  if (!node && !isGroup) {
    if (!ArgGiven(46) && !ArgGiven(47)) {
      if (g_EngineOptions[1] == 0) return 0;
      ReportScriptErrorF(kErrCgMissingLeaf, true, CmdName(), path);
      return -1;
    }
    if (key == -1) {
      ReportScriptErrorF(kErrCgNoKey, true, CmdName());
      return -1;
    }
    if (ArgGiven(46)) {
      node = CreateObjectNode(CgRoot(), path, 0, key);
      if (!node) return -1;
      record = GetLayerRecord(node);
    } else {
      // The record to share is found before the node exists, so a failure leaves nothing behind.
      std::string sharedPath;
      const char* shared = ArgText(47);
      if (ResolveObjectPath(sharedPath, shared, g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
      LayerRecord* other = shared[0] ? LayerOf(FindObjectNode(CgRoot(), sharedPath, 0)) : nullptr;
      if (!other) {
        ReportScriptErrorF(kErrCgMissingShare, true, CmdName(), sharedPath);
        return -1;
      }
      node = CreateObjectNode(CgRoot(), path, 0, key);
      if (!node) return -1;
      record = AttachLayerRecord(node, other);
    }
    if (!record) {
      // A node without a record must not stay in the tree.
      ReleaseObjectNode(node);
      return -1;
    }
  }
  if (!node || !record) return 0;
  isGroup = node->mGroup != 0;

  // 8: the image file.
  if (ArgGiven(46)) {
    if (isGroup) {
      ReportScriptErrorF(kErrCgGroupWithImage, true, CmdName());
      return -1;
    }
    MarkNodeDirty(node);
    if (LoadCgImage(record, ArgText(46)) != 0) {
      SetAbortAll();
      return -1;
    }
    changed = true;
  }

  // 9: alpha from another picture's blue channel.
  if (ArgGiven(48) && ArgText(48)[0] != '\0' && TakeAlphaFrom(record, ArgText(48)) != 0) return -1;

  // 10: the mask name.
  if (ArgGiven(51)) {
    std::string mask = ArgText(51);
    if (ArgGiven(52)) mask += "." + std::to_string(ArgInt(52));
    CopyTextBounded(record->mMaskName, sizeof record->mMaskName, mask.substr(0, SjisCutLength(mask, kLayerNameSize - 1)));
  }

  // 11-12: visibility and opacity.
  if (ArgGiven(2)) {
    uint8_t v = static_cast<uint8_t>(ArgInt(2));
    if (v != record->mVisible) {
      MarkOld(node, isGroup);
      record->mVisible = v;
      changed = true;
    }
  }
  if (ArgGiven(3)) {
    int64_t v = ApplyValueModeClamped(ArgMode(3), record->mOpacity, ArgInt(3), 0, 256);
    if (v != record->mOpacity) {
      MarkOld(node, isGroup);
      record->mOpacity = ClampNarrow<int16_t>(v);
      changed = true;
    }
  }

  // 13: position, in pixels (4, 5) and in 1/100 pixel (28, 29).
  auto move = [&](int id, bool hundredths, bool isX) {
    if (!ArgGiven(id)) return;
    int64_t& whole = isX ? record->mX : record->mY;
    int64_t& fine = isX ? record->mX100 : record->mY100;
    int64_t current = hundredths ? fine : whole;
    int64_t v = ApplyValueMode(ArgMode(id), current, ArgInt(id));
    if (v == current) return;
    if (!g_GpuLayerDrawing) MarkOld(node, isGroup);
    if (hundredths) {
      fine = v;
      whole = v / 100;
    } else {
      whole = v;
      fine = WrapMul(v, 100);
    }
    changed = true;
  };
  move(4, false, true);
  move(28, true, true);
  move(5, false, false);
  move(29, true, false);

  // 14: colour tone and grey. A new value makes this frame's toned copy stale.
  bool toned = SetClamped(8, record->mColorTone, 0, 0x1000000);
  toned |= SetClamped(7, record->mGrey, 0, 256);
  if (toned) {
    record->mProcessedStamp = 0;
    changed = true;
  }

  // 15-16: sizes.
  if (isGroup) {
    if (ArgGiven(9)) {
      if (!CheckPictureSize(w, std::max<int64_t>(record->mHeight, 1))) return -1;
      record->mWidth = record->mLoadedWidth = static_cast<int32_t>(w);
      if (RemakeGroupCanvas(node, record) != 0) return -1;
      changed = true;
    }
    if (ArgGiven(10)) {
      if (!CheckPictureSize(std::max<int64_t>(record->mWidth, 1), h)) return -1;
      record->mHeight = record->mLoadedHeight = static_cast<int32_t>(h);
      if (RemakeGroupCanvas(node, record) != 0) return -1;
      changed = true;
    }
  } else if (ArgGiven(9) || ArgGiven(10)) {
    if (ArgGiven(46)) {
      if (!ArgGiven(9) || !ArgGiven(10)) {
        ReportScriptErrorF(kErrCgCanvasSizes, true, CmdName());
        return -1;
      }
      if (MakeLeafCanvas(node, record, w, h) != 0) return -1;
    }
    changed = true;
  }

  // 17: mask threshold, softness, blend mode.
  changed |= SetClamped(50, record->mMaskThreshold, 0, 256);
  if (ArgGiven(53) && ArgInt(53) != record->mMaskSoftness) {
    record->mMaskSoftness = ClampNarrow<int16_t>(ArgInt(53));
    changed = true;
  }
  if (ArgGiven(54) && ArgInt(54) != record->mBlendMode) {
    record->mBlendMode = ClampNarrow<int8_t>(ArgInt(54));
    changed = true;
  }

  // 18: texture-backed layers exist only with GPU drawing, which this runtime does not have yet.
  // FIXME: ids 24 and 25 take effect once the GPU path exists.
  // 19: the read-back node.
  if (ArgGiven(26)) g_OffscreenLayerNode = ArgInt(26) == 1 ? node : (ArgInt(26) == 0 ? nullptr : g_OffscreenLayerNode);

  // 20: scale, rotation, pivot, GPU values, second colour values, cross-fade, shrink.
  changed |= SetByMode(30, record->mScaleX);
  changed |= SetByMode(31, record->mScaleY);
  for (int i = 0; i < 3; ++i) {
    if (!ArgGiven(32 + i)) continue;
    int64_t current = static_cast<int64_t>(record->mRotation[i]);
    int64_t v = ApplyValueMode(ArgMode(32 + i), current, ArgInt(32 + i));
    if (static_cast<float>(v) != record->mRotation[i]) {
      record->mRotation[i] = static_cast<float>(v);
      changed = true;
    }
  }
  changed |= SetByMode(35, record->mPivotX);
  changed |= SetByMode(36, record->mPivotY);
  for (int i = 0; i < 3; ++i) changed |= SetByMode(37 + i, record->mGpuValues[i]);
  changed |= SetClamped(40, record->mGrey2, 0, 256);
  changed |= SetClamped(41, record->mColorTone2, 0, 0x1000000);
  if (ArgGiven(42) && static_cast<uint8_t>(ArgInt(42)) != record->mSecondFlag) {
    record->mSecondFlag = static_cast<uint8_t>(ArgInt(42));
    changed = true;
  }
  if (ArgGiven(43)) {
    std::string fade = ArgText(43);
    CopyTextBounded(record->mCrossFadeName, sizeof record->mCrossFadeName,
                    fade.substr(0, SjisCutLength(fade, kLayerNameSize - 1)));
    changed = true;
  }
  changed |= SetClamped(44, record->mCrossFade, 0, 256);
  changed |= SetClamped(45, record->mShrinkInPlace, 0, 1);

  // 21: a GPU frame now (only with GPU drawing).
  // 22: the two extra values.
  if (ArgGiven(56)) record->mExtra[0] = ApplyValueMode(ArgMode(56), record->mExtra[0], ArgInt(56));
  if (ArgGiven(57)) record->mExtra[1] = ApplyValueMode(ArgMode(57), record->mExtra[1], ArgInt(57));

  // 23.
  if (changed) {
    g_RedrawNeeded = 1;
    MarkOld(node, isGroup);
  }
  return 0;
}

namespace {
const CommandTableRow kRows[] = {
    {kSlotCg, CmdCg, "CmdCg"},
};
}  // namespace

std::span<const CommandTableRow> CgCommandRows() { return kRows; }
