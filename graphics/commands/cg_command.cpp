// The CG command (slot 1): names one CG object, makes it when it is missing (from an image file, by sharing another
// object's record, or as an empty canvas group), then changes every property whose argument is given.
#include "graphics/commands/cg_command.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>

#include "base/checked_int.h"
#include "base/sjis.h"
#include "core/entries.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/window_frames.h"
#include "graphics/commands/cg_image.h"
#include "graphics/dirty_regions.h"
#include "graphics/gpu_renderer.h"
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

// The arguments, by the names the scripts write.
constexpr cmd::TextArg kName = cmd::Text(kSlotCg, "name");
constexpr cmd::NumberArg kNum = cmd::Number(kSlotCg, "num");
constexpr cmd::NumberArg kShow = cmd::Number(kSlotCg, "show");
constexpr cmd::NumberArg kAlpha = cmd::Number(kSlotCg, "alpha");
constexpr cmd::NumberArg kX = cmd::Number(kSlotCg, "x");
constexpr cmd::NumberArg kY = cmd::Number(kSlotCg, "y");
constexpr cmd::NumberArg kOrder = cmd::Number(kSlotCg, "order");
constexpr cmd::NumberArg kGrey = cmd::Number(kSlotCg, "grey");
constexpr cmd::NumberArg kTone = cmd::Number(kSlotCg, "tone");
constexpr cmd::NumberArg kWidth = cmd::Number(kSlotCg, "width");
constexpr cmd::NumberArg kHeight = cmd::Number(kSlotCg, "height");
constexpr cmd::NumberArg kReadBack = cmd::Number(kSlotCg, "readback");
constexpr cmd::NumberArg kTexMode = cmd::Number(kSlotCg, "texmode");
constexpr cmd::NumberArg kTexture = cmd::Number(kSlotCg, "texture");
constexpr cmd::NumberArg kGpuFrame = cmd::Number(kSlotCg, "d3dframe");
constexpr cmd::NumberArg kXHundredths = cmd::Number(kSlotCg, "xc");
constexpr cmd::NumberArg kYHundredths = cmd::Number(kSlotCg, "yc");
constexpr cmd::NumberArg kScaleX = cmd::Number(kSlotCg, "scalex");
constexpr cmd::NumberArg kScaleY = cmd::Number(kSlotCg, "scaley");
constexpr cmd::NumberArg kRotX = cmd::Number(kSlotCg, "rotx");
constexpr cmd::NumberArg kRotY = cmd::Number(kSlotCg, "roty");
constexpr cmd::NumberArg kRotZ = cmd::Number(kSlotCg, "rotz");
constexpr cmd::NumberArg kPivotX = cmd::Number(kSlotCg, "pivotx");
constexpr cmd::NumberArg kPivotY = cmd::Number(kSlotCg, "pivoty");
constexpr cmd::NumberArg kGpu3 = cmd::Number(kSlotCg, "d3d3");
constexpr cmd::NumberArg kGpu4 = cmd::Number(kSlotCg, "d3d4");
constexpr cmd::NumberArg kGpu5 = cmd::Number(kSlotCg, "d3d5");
constexpr cmd::NumberArg kGrey2 = cmd::Number(kSlotCg, "grey2");
constexpr cmd::NumberArg kTone2 = cmd::Number(kSlotCg, "tone2");
constexpr cmd::NumberArg kFlag2 = cmd::Number(kSlotCg, "flag2");
constexpr cmd::TextArg kFadeCg = cmd::Text(kSlotCg, "fadecg");
constexpr cmd::NumberArg kFade = cmd::Number(kSlotCg, "fade");
constexpr cmd::NumberArg kShrink = cmd::Number(kSlotCg, "shrink");
constexpr cmd::TextArg kFile = cmd::Text(kSlotCg, "file");
constexpr cmd::TextArg kShare = cmd::Text(kSlotCg, "share");
constexpr cmd::TextArg kAlphaCg = cmd::Text(kSlotCg, "alphacg");
constexpr cmd::NumberArg kMaskThreshold = cmd::Number(kSlotCg, "maskthreshold");
constexpr cmd::TextArg kMask = cmd::Text(kSlotCg, "mask");
constexpr cmd::NumberArg kMaskNum = cmd::Number(kSlotCg, "masknum");
constexpr cmd::NumberArg kMaskSoft = cmd::Number(kSlotCg, "masksoft");
constexpr cmd::NumberArg kBlend = cmd::Number(kSlotCg, "blend");
constexpr cmd::NumberArg kExtra1 = cmd::Number(kSlotCg, "extra1");
constexpr cmd::NumberArg kExtra2 = cmd::Number(kSlotCg, "extra2");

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

// Remakes a group's canvas for a new width or height. 0, or -1 after a report.
int RemakeGroupCanvas(ObjectNode* node, LayerRecord* r) {
  MarkLayerDirty(node);
  // A side of 0 makes a plain group: its old picture goes, its children draw straight into the window.
  if (r->mWidth <= 0 || r->mHeight <= 0) return AttachCgPixels(r, nullptr, r->mWidth, r->mHeight);
  r->mFullRedraw = 1;
  r->mDirtyPresent = 1;
  r->mDirtyRect = Rect64{0, 0, r->mWidth - 1, r->mHeight - 1};
  uint8_t* block = AllocPixelBlock(r->mWidth, r->mHeight);
  if (!block) return -1;
  if (AttachCgPixels(r, block, r->mWidth, r->mHeight) != 0) {
    FreePixelBlock(block);
    return -1;
  }
  MarkLayerDirty(node);
  ComposeNodeFull(node);
  return 0;
}

// A leaf canvas of W x H (a width and a height with a file): opaque black with the loaded picture's top-left corner.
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

// The other picture's blue byte becomes this picture's alpha. 0, or -1 (abort set) on a size mismatch.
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

// A numeric property of the layer record as the property rows see it: its value as a number, how a new value is
// stored (saturated to the field's type), and whether a value differs from the stored one.
struct Field {
  int64_t (*get)(const LayerRecord&);
  void (*put)(LayerRecord&, int64_t);
  bool (*differs)(const LayerRecord&, int64_t);
};

template <typename T>
int64_t AsNumber(T v) {
  return static_cast<int64_t>(v);
}
template <typename T>
void Store(T& field, int64_t v) {
  if constexpr (std::is_floating_point_v<T>)
    field = static_cast<T>(v);
  else if constexpr (std::is_same_v<T, int64_t>)
    field = v;
  else
    field = ClampNarrow<T>(v);  // set is not clamped to the range, but never wraps in a narrow field
}
template <typename T>
bool Differs(T field, int64_t v) {
  if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(v) != field;
  else
    return v != static_cast<int64_t>(field);
}

template <auto Member>
constexpr Field FieldOf() {
  return {[](const LayerRecord& r) { return AsNumber(r.*Member); },
          [](LayerRecord& r, int64_t v) { Store(r.*Member, v); },
          [](const LayerRecord& r, int64_t v) { return Differs(r.*Member, v); }};
}
template <auto Member, size_t I>
constexpr Field ElementOf() {
  return {[](const LayerRecord& r) { return AsNumber((r.*Member)[I]); },
          [](LayerRecord& r, int64_t v) { Store((r.*Member)[I], v); },
          [](const LayerRecord& r, int64_t v) { return Differs((r.*Member)[I], v); }};
}

// How an argument becomes the property's new value.
enum class Change : uint8_t {
  kByMode,     // the argument's value mode (set, add, ...) applied to the current value
  kClamped,    // the same, kept within low..high (a plain set may go beyond, saturated to the field)
  kPlain,      // the argument's value as it is
  kPlainByte,  // the argument's low byte
};
// What a changed property marks, besides the layer's change.
enum class Marks : uint8_t {
  kLayer,      // only the layer's change (drawn again at its place at the end)
  kOldPlace,   // the old place first: the layer may look different there already
  kToneStale,  // this frame's toned copy of the picture
  kNothing,    // a value for the scripts alone: not a change of the layer
};

struct PropertyRow {
  cmd::NumberArg arg;
  Field field;
  Change change;
  int64_t low = 0, high = 0;
  Marks marks = Marks::kLayer;
};

// Visibility and opacity first: they mark the old place before the position can move it.
const PropertyRow kShownRows[] = {
    {kShow, FieldOf<&LayerRecord::mVisible>(), Change::kPlainByte, 0, 0, Marks::kOldPlace},
    {kAlpha, FieldOf<&LayerRecord::mOpacity>(), Change::kClamped, 0, 256, Marks::kOldPlace},
};

// A new colour tone or grey makes this frame's toned copy stale.
const PropertyRow kToneRows[] = {
    {kTone, FieldOf<&LayerRecord::mColorTone>(), Change::kClamped, 0, 0x1000000, Marks::kToneStale},
    {kGrey, FieldOf<&LayerRecord::mGrey>(), Change::kClamped, 0, 256, Marks::kToneStale},
};

// The values that change how the layer is drawn, not where.
const PropertyRow kValueRows[] = {
    {kMaskThreshold, FieldOf<&LayerRecord::mMaskThreshold>(), Change::kClamped, 0, 256},
    {kMaskSoft, FieldOf<&LayerRecord::mMaskSoftness>(), Change::kPlain},
    {kBlend, FieldOf<&LayerRecord::mBlendMode>(), Change::kPlain},
    {kScaleX, FieldOf<&LayerRecord::mScaleX>(), Change::kByMode},
    {kScaleY, FieldOf<&LayerRecord::mScaleY>(), Change::kByMode},
    {kRotX, ElementOf<&LayerRecord::mRotation, 0>(), Change::kByMode},
    {kRotY, ElementOf<&LayerRecord::mRotation, 1>(), Change::kByMode},
    {kRotZ, ElementOf<&LayerRecord::mRotation, 2>(), Change::kByMode},
    {kPivotX, FieldOf<&LayerRecord::mPivotX>(), Change::kByMode},
    {kPivotY, FieldOf<&LayerRecord::mPivotY>(), Change::kByMode},
    {kGpu3, ElementOf<&LayerRecord::mGpuValues, 0>(), Change::kByMode},
    {kGpu4, ElementOf<&LayerRecord::mGpuValues, 1>(), Change::kByMode},
    {kGpu5, ElementOf<&LayerRecord::mGpuValues, 2>(), Change::kByMode},
    {kGrey2, FieldOf<&LayerRecord::mGrey2>(), Change::kClamped, 0, 256},
    {kTone2, FieldOf<&LayerRecord::mColorTone2>(), Change::kClamped, 0, 0x1000000},
    {kFlag2, FieldOf<&LayerRecord::mSecondFlag>(), Change::kPlainByte},
    {kFade, FieldOf<&LayerRecord::mCrossFade>(), Change::kClamped, 0, 256},
    {kShrink, FieldOf<&LayerRecord::mShrinkInPlace>(), Change::kClamped, 0, 1},
    {kExtra1, ElementOf<&LayerRecord::mExtra, 0>(), Change::kByMode, 0, 0, Marks::kNothing},
    {kExtra2, ElementOf<&LayerRecord::mExtra, 1>(), Change::kByMode, 0, 0, Marks::kNothing},
};

// The layer named by the command, found or made, and what the command has changed so far.
struct Target {
  ObjectNode* node = nullptr;
  LayerRecord* record = nullptr;
  bool isGroup = false;
  bool changed = false;
};

// Applies the given rows' arguments in order; true when one changed the layer.
bool ApplyRows(const CommandArgs& args, std::span<const PropertyRow> rows, Target& t) {
  bool changed = false;
  for (const PropertyRow& row : rows) {
    if (!args.Given(row.arg)) continue;
    LayerRecord& r = *t.record;
    const int64_t current = row.field.get(r);
    int64_t v = args.Int(row.arg);
    switch (row.change) {
      case Change::kByMode: v = ApplyValueMode(args.Mode(row.arg), current, v); break;
      case Change::kClamped: v = ApplyValueModeClamped(args.Mode(row.arg), current, v, row.low, row.high); break;
      case Change::kPlain: break;
      case Change::kPlainByte: v = static_cast<uint8_t>(v); break;
    }
    if (!row.field.differs(r, v)) continue;
    if (row.marks == Marks::kOldPlace) MarkOld(t.node, t.isGroup);
    row.field.put(r, v);
    if (row.marks == Marks::kToneStale) r.mProcessedStamp = 0;
    if (row.marks != Marks::kNothing) changed = true;
  }
  return changed;
}

// The position in pixels (x, y) and in 1/100 pixel (xc, yc): each keeps the other in step.
void ApplyPosition(const CommandArgs& args, Target& t) {
  auto move = [&](cmd::NumberArg arg, bool hundredths, bool isX) {
    if (!args.Given(arg)) return;
    LayerRecord& r = *t.record;
    int64_t& whole = isX ? r.mX : r.mY;
    int64_t& fine = isX ? r.mX100 : r.mY100;
    const int64_t current = hundredths ? fine : whole;
    const int64_t v = ApplyValueMode(args.Mode(arg), current, args.Int(arg));
    if (v == current) return;
    // Only a frame that the GPU draws whole may leave the old place unmarked.
    if (!(g_GpuLayerDrawing && g_UseD3D)) MarkOld(t.node, t.isGroup);
    if (hundredths) {
      fine = v;
      whole = v / 100;
    } else {
      whole = v;
      fine = WrapMul(v, 100);
    }
    t.changed = true;
  };
  move(kX, false, true);
  move(kXHundredths, true, true);
  move(kY, false, false);
  move(kYHundredths, true, false);
}

// A new width or height: a group's canvas is made again at the new size; a leaf with a file becomes a canvas of
// both sides. 0, or -1 after a report.
int ApplySizes(const CommandArgs& args, Target& t) {
  LayerRecord* r = t.record;
  const int64_t w = args.Given(kWidth) ? args.Int(kWidth) : -1;
  const int64_t h = args.Given(kHeight) ? args.Int(kHeight) : -1;
  if (t.isGroup) {
    // The old area is marked before the new size is stored: marks are cut to the group's size, and a smaller group
    // would leave its old children's pixels in its parent's picture.
    if (args.Given(kWidth)) {
      if (!CheckCanvasSize(w, r->mHeight)) return -1;
      MarkLayerDirty(t.node);
      r->mWidth = r->mLoadedWidth = static_cast<int32_t>(w);
      if (RemakeGroupCanvas(t.node, r) != 0) return -1;
      t.changed = true;
    }
    if (args.Given(kHeight)) {
      if (!CheckCanvasSize(r->mWidth, h)) return -1;
      MarkLayerDirty(t.node);
      r->mHeight = r->mLoadedHeight = static_cast<int32_t>(h);
      if (RemakeGroupCanvas(t.node, r) != 0) return -1;
      t.changed = true;
    }
  } else if (args.Given(kWidth) || args.Given(kHeight)) {
    if (args.Given(kFile)) {
      if (!args.Given(kWidth) || !args.Given(kHeight)) {
        ReportScriptErrorF(kErrCgCanvasSizes, true, CmdName());
        return -1;
      }
      if (MakeLeafCanvas(t.node, r, w, h) != 0) return -1;
    }
    t.changed = true;
  }
  return 0;
}

// A group without a picture of its own (a side of 0): its children draw straight into the window. Null after a
// report.
ObjectNode* MakePlainGroup(const std::string& path, int64_t w, int64_t h, DrawOrderKey key) {
  ObjectNode* node = CreateObjectNode(CgRoot(), path, 1, key);
  if (!node) return nullptr;
  LayerRecord* record = GetLayerRecord(node);
  if (!record) {
    ReleaseObjectNode(node);
    return nullptr;
  }
  record->mWidth = record->mLoadedWidth = static_cast<int32_t>(w);
  record->mHeight = record->mLoadedHeight = static_cast<int32_t>(h);
  MarkLayerDirty(node);
  return node;
}

// Copies a name into one of the record's name buffers, cut to whole characters; true when the stored name changed.
bool CopyLayerName(char (&buffer)[kLayerNameSize], const std::string& name) {
  const std::string cut = name.substr(0, SjisCutLength(name, kLayerNameSize - 1));
  if (cut == buffer) return false;
  CopyTextBounded(buffer, sizeof buffer, cut);
  return true;
}

// Finds the named layer, or makes it: a missing group becomes a canvas (with a width, a height and an order); a
// missing leaf is made from an image file or by sharing another layer's record. 0 with the target (its node null
// when there is nothing to change), or -1 after a report.
int FindOrMakeTarget(const CommandArgs& args, Target& t) {
  std::string name = args.Text(kName);
  DrawOrderKey key = -1;
  if (args.Given(kNum)) {
    name += "." + std::to_string(args.Int(kNum));
    key = args.Int(kNum);
  }
  std::string path;
  const int resolved = ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false);
  if (resolved < 0) return -1;
  const bool isGroup = resolved == 1 && !args.Given(kNum);

  ObjectNode* node = FindObjectNode(CgRoot(), path, isGroup ? 1 : 0);
  LayerRecord* record = LayerOf(node);
  if (args.Given(kOrder)) {
    key = ApplyValueModeFloor(args.Mode(kOrder), node ? node->mKey : 1, args.Int(kOrder), 1);
    if (node && ChangeNodeSortKey(node, key)) t.changed = true;
  }

  if (!node && isGroup) {
    if (args.Given(kFile) || args.Given(kShare)) {
      ReportScriptErrorF(kErrCgGroupWithImage, true, CmdName());
      return -1;
    }
    if (!args.Given(kWidth) || !args.Given(kHeight) || key == -1) return 0;
    const int64_t w = args.Int(kWidth), h = args.Int(kHeight);
    if (!CheckCanvasSize(w, h)) return -1;
    if (w == 0 || h == 0) {
      node = MakePlainGroup(path, w, h, key);
      record = LayerOf(node);
    } else {
      record = MakeCgBuffer(path, w, h, key);
      node = record ? FindObjectNode(CgRoot(), path, 1) : nullptr;
    }
    if (!node || !record) return -1;
  }

  if (!node && !isGroup) {
    if (!args.Given(kFile) && !args.Given(kShare)) {
      if (g_EngineOptions[1] == 0) return 0;
      ReportScriptErrorF(kErrCgMissingLeaf, true, CmdName(), path);
      return -1;
    }
    if (key == -1) {
      ReportScriptErrorF(kErrCgNoKey, true, CmdName());
      return -1;
    }
    if (args.Given(kFile)) {
      node = CreateObjectNode(CgRoot(), path, 0, key);
      if (!node) return -1;
      record = GetLayerRecord(node);
    } else {
      // The record to share is found before the node exists, so a failure leaves nothing behind.
      std::string sharedPath;
      const char* shared = args.Text(kShare);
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
  t.node = node;
  t.record = record;
  t.isGroup = node->mGroup != 0;
  return 0;
}

// The picture: an image file, then alpha from another picture, then the mask's name. 0, or -1 after a report.
int LoadPicture(const CommandArgs& args, Target& t) {
  if (args.Given(kFile)) {
    if (t.isGroup) {
      ReportScriptErrorF(kErrCgGroupWithImage, true, CmdName());
      return -1;
    }
    MarkNodeDirty(t.node);
    if (LoadCgImage(t.record, args.Text(kFile)) != 0) {
      SetAbortAll();
      return -1;
    }
    t.changed = true;
  }
  if (args.Given(kAlphaCg) && args.Text(kAlphaCg)[0] != '\0' && TakeAlphaFrom(t.record, args.Text(kAlphaCg)) != 0)
    return -1;
  if (args.Given(kMask)) {
    std::string mask = args.Text(kMask);
    if (args.Given(kMaskNum)) mask += "." + std::to_string(args.Int(kMaskNum));
    // Another mask draws the layer differently.
    if (CopyLayerName(t.record->mMaskName, mask)) t.changed = true;
  }
  return 0;
}

}  // namespace

int32_t CmdCg() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotCg, args) != 0) return -1;
  Target t;
  if (FindOrMakeTarget(args, t) != 0) return -1;
  if (!t.node) return 0;
  if (LoadPicture(args, t) != 0) return -1;

  t.changed |= ApplyRows(args, kShownRows, t);
  ApplyPosition(args, t);
  t.changed |= ApplyRows(args, kToneRows, t);
  if (ApplySizes(args, t) != 0) return -1;
  // GPU work: a start that still waits for the first frame happens now.
  if ((args.Given(kTexture) && args.Int(kTexture) == 1) || args.Given(kGpuFrame)) StartPendingGpuEntry();
  // The layer as GPU textures, while a device runs. The tiling puts the pivot in the picture's middle, so it comes
  // before the values: a pivot given with the textures is kept.
  if (args.Given(kTexture) && args.Int(kTexture) == 1 && g_UseD3D && g_GpuDevice) {
    t.record->mSkipDirty = 1;
    const int32_t mode = args.Given(kTexMode) ? static_cast<int8_t>(args.Int(kTexMode) - 1) : 0;
    if (PasteLayerSprite(*t.record, mode, 512, 256) != 0) return -1;
    t.changed = true;
  }
  t.changed |= ApplyRows(args, kValueRows, t);
  // The read-back node: 1 makes this layer the one read back, 0 clears it.
  if (args.Given(kReadBack)) {
    const int64_t v = args.Int(kReadBack);
    g_OffscreenLayerNode = v == 1 ? t.node : (v == 0 ? nullptr : g_OffscreenLayerNode);
  }
  if (args.Given(kFadeCg) && CopyLayerName(t.record->mCrossFadeName, args.Text(kFadeCg))) t.changed = true;
  if (args.Given(kGpuFrame)) {
    if (g_UseD3D) DrawFrameD3D();
    t.changed = true;
  }

  // A changed layer is drawn again at its (new) place.
  if (t.changed) {
    g_RedrawNeeded = 1;
    MarkOld(t.node, t.isGroup);
  }
  return 0;
}

namespace {
const CommandTableRow kRows[] = {
    {kSlotCg, CmdCg, "CmdCg"},
};
}  // namespace

std::span<const CommandTableRow> CgCommandRows() { return kRows; }
