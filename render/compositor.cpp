#include "render/compositor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "base/checked_int.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/window_record.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_path.h"
#include "pixels/alpha_ramp.h"
#include "pixels/blend_modes.h"
#include "pixels/color_passes.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_workers.h"
#include "platform/sync.h"
#include "render/blend_jobs.h"
#include "render/present.h"
#include "render/reset_for_tests.h"

uint64_t g_RenderCount = 0;
int64_t g_InlineDrawPixels = kDefaultInlineDrawPixels;
const StartValues kStart(RenderStartValues(), g_RenderCount, g_InlineDrawPixels);

namespace {

// The layer's rectangle as a blit source, moved by (dx, dy).
BlitRect SourceRect(const LayerRecord& l, int64_t dx, int64_t dy) {
  BlitRect b;
  b.srcX = SatAdd(l.mX, dx);
  b.srcY = SatAdd(l.mY, dy);
  b.srcWidth = l.mWidth;
  b.srcHeight = l.mHeight;
  return b;
}

void SetClip(BlitRect& b, const Rect64& r) {
  b.clipX = r.x0;
  b.clipY = r.y0;
  // In 128 bits: an inverted or far-flung rectangle must not overflow; a size below 1 simply means no overlap.
  const __int128 w = static_cast<__int128>(r.x1) - r.x0 + 1, h = static_cast<__int128>(r.y1) - r.y0 + 1;
  const __int128 kMax = std::numeric_limits<int64_t>::max();
  b.clipWidth = static_cast<int64_t>(w < 0 ? 0 : (w > kMax ? kMax : w));
  b.clipHeight = static_cast<int64_t>(h < 0 ? 0 : (h > kMax ? kMax : h));
}

BlitRect Clipped(BlitRect b, const Rect64& clip) {
  SetClip(b, clip);
  ClipBlitRect(b);
  return b;
}

bool Empty(const Rect64& r) { return r.x1 < r.x0 || r.y1 < r.y0; }

// Whether child c, drawn over the whole of R's dirty rectangle `rd`, hides every child below it there.
bool Covers(const ObjectNode* c, const LayerRecord& l, const Rect64& rd, bool window) {
  // A layer that is not going to be drawn hides nothing: in window mode a group's own picture is never drawn (its
  // children are), and a layer without a picture or kept out of drawing is skipped. With no zeroing below the
  // covering layer, any of them would leave the last frame's pixels showing.
  if (window && c->mGroup) return false;
  if (!l.mPixels || l.mSkipDirty) return false;
  if (l.mVisible != 1 || l.mBlendMode != kBlendNormal || l.mOpacity != 256 || l.mTransparent != 0) return false;
  if (l.mMaskName[0] != '\0' && l.mMaskThreshold != 256) return false;
  return l.mX <= rd.x0 && l.mY <= rd.y0 && SatAdd(l.mX, int64_t{l.mWidth} - 1) >= rd.x1 &&
         SatAdd(l.mY, int64_t{l.mHeight} - 1) >= rd.y1;
}

// The blit lies inside both pictures (the clips above guarantee it; this keeps a bad record from writing outside).
bool InsidePictures(const BlitRect& b, const LayerRecord& dst, const LayerRecord& src) {
  return b.offsetX >= 0 && b.offsetY >= 0 && b.offsetX + b.width <= src.mWidth && b.offsetY + b.height <= src.mHeight &&
         b.startX >= 0 && b.startY >= 0 && b.startX + b.width <= dst.mWidth && b.startY + b.height <= dst.mHeight;
}

// ---- The draws of a composition ----
//
// The layers are drawn in draw order, but not one post each: the draws onto one target are gathered and run as one
// job (render/blend_jobs.h), which gives every target row the same span calls in the same order. The list is run
// when the composition ends, before a draw onto another target (a nested off-screen group), before the alpha ramp
// must change for a masked layer, when it is full, and before an error is reported.

constexpr int kMaxDraws = 64;

struct DrawList {
  LayerRecord* target = nullptr;
  int count = 0;
  int64_t firstRow = 0, lastRow = -1;
  int64_t pixels = 0;
  bool rampSet = false;  // g_AlphaRamp holds the ramp of these three values for a masked draw in the list
  int16_t rampOpacity = 0, rampThreshold = 0, rampSoftness = 0;
  BlendListEntry entries[kMaxDraws];
};
// One composition at a time runs, on the frame-tick thread.
DrawList g_draws;
const StartValues kDrawsStart(RenderStartValues(), g_draws);

int FlushDraws() {
  DrawList& l = g_draws;
  if (l.count == 0) return 0;
  BlendListParams params;
  params.entries = l.entries;
  params.count = l.count;
  const int32_t first = static_cast<int32_t>(l.firstRow), rows = static_cast<int32_t>(l.lastRow - l.firstRow + 1);
  int result = 0;
  // One worker would only move the work to another thread while this one waits.
  if (l.pixels < g_InlineDrawPixels || PixelWorkerCount() <= 1) {
    if (AbortRequested()) {
      result = -1;
    } else {
      RunBlendListJob(PixelJob{kJobBlendList, 0, first, first + rows, &params});
    }
  } else {
    RegisterBlendJobKinds();
    result = PostPixelJobs(kJobBlendList, first, rows, &params);
  }
  l.target = nullptr;
  l.count = 0;
  l.firstRow = 0;
  l.lastRow = -1;
  l.pixels = 0;
  l.rampSet = false;
  return result;
}

// Adds a draw onto `target`: kind 0 zeroes the blit's destination rectangle, 101 to 104 blend `source`.
int AddDraw(LayerRecord& target, int32_t kind, const LayerRecord* source, const LayerRecord* mask,
            const BlitRect& blit) {
  DrawList& l = g_draws;
  if ((l.target && l.target != &target) || l.count == kMaxDraws) {
    if (FlushDraws() != 0) return -1;
  }
  BlendListEntry& e = l.entries[l.count];
  e = BlendListEntry{};
  e.kind = kind;
  e.height = static_cast<int32_t>(blit.height);
  BlendJobParams& p = e.params;
  p.dst = target.mPixels;
  p.dstWidth = target.mWidth;
  p.width = static_cast<int32_t>(blit.width);
  p.dstX = static_cast<int32_t>(blit.startX);
  p.dstY = static_cast<int32_t>(blit.startY);
  p.destination = &target;
  if (source) {
    p.src = source->mPixels;
    p.srcWidth = source->mWidth;
    p.srcX = static_cast<int32_t>(blit.offsetX);
    p.srcY = static_cast<int32_t>(blit.offsetY);
    p.source = source;
  }
  if (mask) {
    p.mask = mask->mPixels;
    p.maskWidth = mask->mWidth;
    p.maskRecord = mask;
  }
  if (l.count == 0) {
    l.firstRow = blit.startY;
    l.lastRow = blit.startY + blit.height - 1;
  } else {
    l.firstRow = std::min(l.firstRow, blit.startY);
    l.lastRow = std::max(l.lastRow, blit.startY + blit.height - 1);
  }
  l.target = &target;
  l.pixels += blit.width * blit.height;
  ++l.count;
  return 0;
}

// Makes g_AlphaRamp the layer's ramp; a list that still needs another ramp is run first.
int UseRampOf(const LayerRecord& layer) {
  DrawList& l = g_draws;
  const bool same = l.rampSet && l.rampOpacity == layer.mOpacity && l.rampThreshold == layer.mMaskThreshold &&
                    l.rampSoftness == layer.mMaskSoftness;
  if (same) return 0;
  if (l.rampSet && FlushDraws() != 0) return -1;
  BuildAlphaRamp(layer);
  l.rampSet = true;
  l.rampOpacity = layer.mOpacity;
  l.rampThreshold = layer.mMaskThreshold;
  l.rampSoftness = layer.mMaskSoftness;
  return 0;
}

// An error ends the composition: what was drawn before it is drawn.
int Fail() {
  FlushDraws();
  return -1;
}

// Zeroes the rectangle of the record's picture (transparent black), cut to the picture.
int ZeroRect(LayerRecord& r, const Rect64& rect) {
  const int64_t x0 = std::max<int64_t>(rect.x0, 0), y0 = std::max<int64_t>(rect.y0, 0);
  const int64_t x1 = std::min<int64_t>(rect.x1, int64_t{r.mWidth} - 1);
  const int64_t y1 = std::min<int64_t>(rect.y1, int64_t{r.mHeight} - 1);
  if (!r.mPixels || x1 < x0 || y1 < y0) return 0;
  BlitRect b;
  b.startX = x0;
  b.startY = y0;
  b.width = x1 - x0 + 1;
  b.height = y1 - y0 + 1;
  return AddDraw(r, 0, nullptr, nullptr, b);
}

LayerRecord* SceneOf(int window) {
  if (window < 0 || window >= kWindowCount || !g_Windows[window]) return nullptr;
  return LayerOf(g_Windows[window]->mSceneNode);
}

// Resolves the layer's mask name: the mask record with a picture, or null for none. -1 after a fatal report.
int FindMask(const LayerRecord& l, LayerRecord*& mask) {
  mask = nullptr;
  if (l.mMaskName[0] == '\0') return 0;
  std::string path;
  const std::string_view name(l.mMaskName, strnlen(l.mMaskName, sizeof l.mMaskName));
  if (ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
  mask = LayerOf(FindObjectNode(CgRoot(), path, 2));
  if (mask && !mask->mPixels) mask = nullptr;
  return 0;
}

// Draws leaf c (record l) onto `dst` through the blit; 0 or -1.
int DrawLayer(const ObjectNode* c, LayerRecord& l, LayerRecord& dst, const BlitRect& blit) {
  LayerRecord* mask = nullptr;
  if (FindMask(l, mask) != 0) return Fail();
  if (!l.mPixels) return 0;
  if (PrepareDrawingPixels(l) != 0) return Fail();
  if (!l.mPixels || !InsidePictures(blit, dst, l)) return 0;
  // A mask at threshold 256 (or above) lets everything through: the layer draws as unmasked.
  const bool masked = mask && l.mMaskThreshold <= 255;
  if (masked && (mask->mWidth != l.mWidth || mask->mHeight != l.mHeight)) {
    FlushDraws();
    ReportScriptErrorF(kErrMaskSizeMismatch, true, std::string(c->Name()), l.mWidth, l.mHeight,
                       std::string(l.mMaskName, strnlen(l.mMaskName, sizeof l.mMaskName)), mask->mWidth, mask->mHeight);
    return -1;
  }
  if (masked && UseRampOf(l) != 0) return -1;
  int32_t kind;
  if (l.mTransparent) {
    kind = masked ? kJobBlendMaskedSrcAlpha : kJobBlendSrcAlpha;
  } else {
    kind = masked ? kJobBlendMasked : kJobBlendOpaque;
  }
  return AddDraw(dst, kind, &l, masked ? mask : nullptr, blit);
}

// Which windows show a frame that this compositor published (their scene's picture).
std::array<bool, kWindowCount> g_scenePublished{};
const StartValues kPublishedStart(RenderStartValues(), g_scenePublished);

// Hands the window's scene picture to presentation, or withdraws the frame when the window shows no scene any more.
// The caller holds the hand-over lock.
void PublishScene(int window) {
  if (window < 0 || window >= kWindowCount) return;
  WindowRecord* w = g_Windows[window];
  LayerRecord* scene = SceneOf(window);
  if (w && w->mShowAtStart && scene && scene->mVisible && scene->mPixels && scene->mWidth > 0 && scene->mHeight > 0) {
    WindowFrame f;
    f.pixels = scene->mPixels;
    f.width = scene->mWidth;
    f.height = scene->mHeight;
    f.x = static_cast<int32_t>(scene->mX);
    f.y = static_cast<int32_t>(scene->mY);
    f.dirtyLeft = scene->mDirtyRegion.minX;
    f.dirtyTop = scene->mDirtyRegion.minY;
    f.dirtyRight = scene->mDirtyRegion.maxX;
    f.dirtyBottom = scene->mDirtyRegion.maxY;
    PublishWindowFrame(window, f);
    g_scenePublished[static_cast<size_t>(window)] = true;
  } else if (g_scenePublished[static_cast<size_t>(window)]) {
    WithdrawWindowFrame(window);
    g_scenePublished[static_cast<size_t>(window)] = false;
  }
}

int GoOn() { return AbortRequested() ? 1 : 0; }

}  // namespace

void ClipBlitRect(BlitRect& b) {
  auto axis = [](int64_t a, int64_t aw, int64_t c, int64_t cw, uint8_t& code, int64_t& offset, int64_t& start,
                 int64_t& size) {
    // In 128 bits: positions near the ends of the 64-bit range must not wrap.
    const __int128 A = a, AW = aw, B = c, BW = cw;
    code = static_cast<uint8_t>((A < B ? 2 : 0) + (B + BW < A + AW ? 1 : 0));
    __int128 st = A, sz = AW, of = 0;
    switch (code) {
      case 0: break;
      case 1: sz = B + BW - A; break;
      case 2: st = B, sz = A + AW - B, of = B - A; break;
      default: st = B, sz = BW, of = B - A; break;
    }
    if (sz < 1) {
      offset = 0;
      start = a;
      size = 0;
      return;
    }
    // With an overlap every value is within the two rectangles, so it fits 64 bits.
    offset = static_cast<int64_t>(of);
    start = static_cast<int64_t>(st);
    size = static_cast<int64_t>(sz);
  };
  axis(b.srcX, b.srcWidth, b.clipX, b.clipWidth, b.codeX, b.offsetX, b.startX, b.width);
  axis(b.srcY, b.srcHeight, b.clipY, b.clipHeight, b.codeY, b.offsetY, b.startY, b.height);
}

void UnionDirtyRect(LayerRecord& r) {
  if (r.mFullRedraw) {
    r.mFullRedraw = 0;
    r.mDirtyRegion = DirtyRegion{0, 0, int64_t{r.mWidth} - 1, int64_t{r.mHeight} - 1};
    return;
  }
  const Rect64& d = r.mDirtyRect;
  if (Empty(d)) return;  // an empty rectangle extends nothing
  DirtyRegion& g = r.mDirtyRegion;
  g.minX = std::min(g.minX, d.x0);
  g.minY = std::min(g.minY, d.y0);
  g.maxX = std::max(g.maxX, d.x1);
  g.maxY = std::max(g.maxY, d.y1);
}

int PrepareDrawingPixels(LayerRecord& l) {
  const bool tone = l.mColorTone != 0x808080, grey = l.mGrey != 128;
  const bool onCopy = l.mProcessedBlock && l.mPixels == l.mProcessedBlock;
  if (!tone && !grey) {
    if (onCopy && l.mOwnedBlock) l.mPixels = l.mOwnedBlock;  // back to the loaded picture
    return 0;
  }
  // Made once per frame and reused: a second draw in the same frame must not tone the toned copy again.
  if (onCopy && l.mProcessedStamp == g_FrameCounter) return 0;
  const uint8_t* loaded = onCopy ? l.mOwnedBlock : l.mPixels;
  if (!loaded) return 0;
  uint8_t* copy = AllocPixelBlock(l.mWidth, l.mHeight, true);
  if (!copy) return -1;
  const int32_t w = l.mWidth, h = l.mHeight;
  if (tone) ApplyColorToneRows(copy, loaded, 0, 0, w - 1, h - 1, w, h, w, h, l.mColorTone);
  if (grey) ApplySaturationRows(copy, tone ? copy : loaded, 0, 0, w - 1, h - 1, w, h, w, h, l.mGrey);
  if (l.mProcessedBlock && l.mProcessedBlock != l.mOwnedBlock) FreePixelBlock(l.mProcessedBlock);
  l.mProcessedBlock = copy;
  l.mPixels = copy;
  l.mProcessedStamp = g_FrameCounter;
  return 0;
}

namespace {

// Where a node of the tree stands in the composition: how deep below the composed node; whether it is composed as
// part of another composition (off-screen every node is), which decides an off-screen picture's transparency flag;
// its place in the window's scene; and the part of it that is redrawn (inclusive, in its own coordinates).
struct Placement {
  int depth = 0;
  bool nested = false;
  int64_t offsetX = 0, offsetY = 0;
  Rect64 clip;
};

int ComposeNode(ObjectNode* node, const ComposeTarget& target, const Placement& at) {
  const int64_t offsetX = at.offsetX, offsetY = at.offsetY;
  const int64_t clipX0 = at.clip.x0, clipY0 = at.clip.y0, clipX1 = at.clip.x1, clipY1 = at.clip.y1;
  LayerRecord* r = LayerOf(node);
  if (!r) return 0;
  const bool window = target.mode == ComposeMode::kWindow && target.windowIndex >= 0;
  LayerRecord* t = r;
  if (window) {
    t = SceneOf(target.windowIndex);
    // A scene without a picture has nothing to draw into.
    if (!t || !t->mPixels || t->mWidth < 1 || t->mHeight < 1) return 0;
  }
  // A group without a size passes its children straight into the window.
  const bool direct = window && (r->mWidth == 0 || r->mHeight == 0);
  if (!direct && !r->mPixels) return 0;
  r->mTransparent = window ? 1 : (at.nested ? 0 : 1);
  const bool windowNested = window && at.depth > 0;
  if (!direct && !windowNested && !r->mDirtyPresent) return 0;

  Rect64 rd{};
  if (!direct) {
    Rect64& d = r->mDirtyRect;
    if (windowNested) {
      // The part of the group that the enclosing group redraws; its own dirty rectangle may be a stale one.
      d = Rect64{clipX0, clipY0, clipX1, clipY1};
    } else {
      // Cut to the clip and, since this picture is written, to the picture itself.
      d.x0 = std::max({d.x0, clipX0, int64_t{0}});
      d.y0 = std::max({d.y0, clipY0, int64_t{0}});
      d.x1 = std::min({d.x1, clipX1, int64_t{r->mWidth} - 1});
      d.y1 = std::min({d.y1, clipY1, int64_t{r->mHeight} - 1});
    }
    UnionDirtyRect(*r);
    rd = d;
  }

  // Occlusion: the topmost child that covers the whole dirty rectangle opaquely is the first one drawn.
  ObjectNode* first = node->mFirstChild;
  bool covered = false;
  if (!direct) {
    for (ObjectNode* c = node->mLastChild; c; c = c->mPrev) {
      const LayerRecord* l = LayerOf(c);
      if (l && Covers(c, *l, rd, window)) {
        first = c;
        covered = true;
        break;
      }
    }
  }
  if (!covered && !direct && !windowNested && ZeroRect(*r, rd) != 0) return -1;

  for (ObjectNode* c = first; c; c = c->mNext) {
    LayerRecord* l = LayerOf(c);
    if (!l) continue;
    if (c->mGroup) {
      // The clip handed down is in the child's own coordinates.
      Rect64 clip{0, 0, int64_t{l->mWidth} - 1, int64_t{l->mHeight} - 1};
      if (!direct) {
        const BlitRect b = Clipped(SourceRect(*l, 0, 0), rd);
        clip = b.width > 0 && b.height > 0
                   ? Rect64{b.offsetX, b.offsetY, b.offsetX + b.width - 1, b.offsetY + b.height - 1}
                   : Rect64{0, 0, -1, -1};
      }
      Placement child;
      child.depth = at.depth + 1;
      child.nested = true;
      child.offsetX = SatAdd(offsetX, l->mX);
      child.offsetY = SatAdd(offsetY, l->mY);
      child.clip = clip;
      if (ComposeNode(c, target, child) != 0) return -1;
      if (window) continue;  // off-screen, its own picture is drawn next like a leaf
    }
    if (!l->mVisible || ClampOpacity(l->mOpacity) == 0) continue;
    if (l->mMaskName[0] != '\0' && l->mMaskThreshold == 0) continue;
    if (l->mSkipDirty) continue;
    if (!direct &&
        (l->mX > rd.x1 || l->mY > rd.y1 || SatAdd(l->mX, l->mWidth) <= rd.x0 || SatAdd(l->mY, l->mHeight) <= rd.y0))
      continue;
    BlitRect blit;
    if (!window) {
      blit = Clipped(SourceRect(*l, 0, 0), rd);
    } else if (direct) {
      blit = Clipped(SourceRect(*l, offsetX, offsetY), t->mDirtyRect);
    } else {
      const BlitRect inGroup = Clipped(SourceRect(*l, 0, 0), rd);
      if (inGroup.width < 1 || inGroup.height < 1) continue;
      BlitRect moved;
      moved.srcX = SatAdd(inGroup.startX, offsetX);
      moved.srcY = SatAdd(inGroup.startY, offsetY);
      moved.srcWidth = inGroup.width;
      moved.srcHeight = inGroup.height;
      blit = Clipped(moved, t->mDirtyRect);
      blit.offsetX += inGroup.offsetX;
      blit.offsetY += inGroup.offsetY;
    }
    if (blit.width < 1 || blit.height < 1) continue;
    if (DrawLayer(c, *l, window ? *t : *r, blit) != 0) return -1;
  }
  // The window's draws run when the whole scene is gathered; an off-screen group's before its picture is used.
  if (windowNested) return 0;
  return FlushDraws() == 0 ? 0 : -1;
}

}  // namespace

int ComposeLayerTree(ObjectNode* node, const ComposeTarget& target, const Rect64& clip) {
  BuildBlendTables();
  // A picture being composed may be one that a window presents (a scene group composed off-screen, too).
  std::lock_guard<std::recursive_mutex> lock(FrameHandOverLock());
  Placement top;
  // The node composed off-screen is nested in the sense that its own picture is not a window's.
  top.nested = target.mode == ComposeMode::kOffscreen;
  top.clip = clip;
  return ComposeNode(node, target, top);
}

int RenderWindowFrame(int window) {
  if (window < 0 || window >= kWindowCount) return GoOn();
  // A window that is not shown and has nothing on show has nothing to compose or withdraw: it leaves the lock alone.
  const WindowRecord* shown = g_Windows[window];
  if ((!shown || !shown->mShowAtStart) && !g_scenePublished[static_cast<size_t>(window)]) return GoOn();
  // Composition and presentation never touch the frame buffer at the same time; nothing below waits for the UI
  // thread, which may be waiting for this lock.
  std::lock_guard<std::recursive_mutex> lock(FrameHandOverLock());
  WindowRecord* w = g_Windows[window];
  LayerRecord* scene = SceneOf(window);
  if (!w || !w->mShowAtStart || !scene || !scene->mVisible) {
    PublishScene(window);
    return GoOn();
  }
  // Window 0's GPU frame: drawn whole; with GPU layer drawing on it is the frame, else the CPU composes too (a
  // read-back layer's new pixels are nowhere marked, hence the whole screen). A frame with no GPU work keeps the
  // CPU's dirty rectangles. With GPU layer drawing on, any change of the scene is drawn by the GPU: the CPU would
  // leave the textured layers out of the picture.
  const bool gpuWork = g_RedrawNeeded || (g_GpuLayerDrawing && scene->mChangedThisFrame);
  if (window == 0 && g_UseD3D && g_GpuDevice && gpuWork && (g_GpuLayerDrawing || g_OffscreenLayerNode)) {
    g_RedrawNeeded = 0;
    scene->mFullRedraw = 1;
    scene->mDirtyPresent = 1;
    scene->mDirtyRect = Rect64{0, 0, int64_t{scene->mWidth} - 1, int64_t{scene->mHeight} - 1};
    scene->mChangedThisFrame = 1;
    DrawFrameD3D();
    // The whole picture is new: presentation copies what the dirty region names.
    if (g_GpuLayerDrawing && g_GpuDevice) UnionDirtyRect(*scene);
  }
  if (window == 0 && g_UseD3D && g_GpuDevice && g_GpuLayerDrawing) {
    PublishScene(window);
    return GoOn();
  }
  if (!scene->mChangedThisFrame) {
    PublishScene(window);  // the picture may have moved to a new block since the last frame
    return GoOn();
  }
  ++g_RenderCount;
  const int result = ComposeLayerTree(w->mSceneNode, ComposeTarget{ComposeMode::kWindow, window},
                                      Rect64{0, 0, int64_t{scene->mWidth} - 1, int64_t{scene->mHeight} - 1});
  PublishScene(window);
  return result != 0 ? -1 : GoOn();
}

bool WindowShowsScene(const WindowRecord& record) {
  if (!record.mSceneNode) return record.mShowAtStart && WindowHasFrame(record);
  const LayerRecord* scene = LayerOf(record.mSceneNode);
  return record.mShowAtStart && scene && scene->mVisible;
}

bool WindowSceneChanged(const WindowRecord& record) {
  const bool published = TakeWindowFrameChanged(record);
  if (!record.mSceneNode) return published;
  const LayerRecord* scene = LayerOf(record.mSceneNode);
  return scene && scene->mChangedThisFrame;
}
