/*
 * Draws window 0's layer tree with the GPU device and reads the finished frame back into a layer's
 * pixels. DrawFrameD3D first resets a device that asks for it, at most once a frame, then clears
 * the target and walks the tree through DrawLayerTreeD3D. DrawLayerTreeD3D finds each visible
 * layer's mask or cross-fade partner and hands the layer to DrawLayerD3D. DrawLayerD3D sets the
 * blend state for the layer's mode and draws one textured quad per tile, turned about the pivot
 * when the layer is rotated. g_EffectBegun is set only around a drawing, and only then can mask
 * and cross-fade passes be chosen; GrabLayerGpu draws one layer into the work texture and reads it
 * into another node.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/emote.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "graphics/layer_hooks.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_path.h"
#include "pixels/alpha_ramp.h"

namespace {

// Rotations are stored in hundredths of a degree, so 9000 becomes 90 degrees and then about pi/2
// radians.
constexpr double kRadiansPerDegree = 0.01745329238474369;

// Turns (x, y, 0) by yaw, pitch and roll (roll first, then pitch, then yaw) and drops the depth: corners are
// projected flat.
void Turn(float& x, float& y, double yaw, double pitch, double roll) {
  // Roll turns in the x-y plane, pitch moves y into depth, and yaw mixes that depth back into x.
  // Because z starts at 0, pitch alone only shortens y: a 60-degree pitch halves it.
  double px = x, py = y, pz = 0;
  const double cr = std::cos(roll), sr = std::sin(roll);
  double nx = px * cr - py * sr, ny = px * sr + py * cr;
  px = nx;
  py = ny;
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  ny = py * cp - pz * sp;
  double nz = py * sp + pz * cp;
  py = ny;
  pz = nz;
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  nx = px * cy + pz * sy;
  px = nx;
  x = static_cast<float>(px);
  y = static_cast<float>(py);
}

// The layer named by a mask or cross-fade name: null when none is named or found; false when the name is no path.
bool NamedLayer(const char* name, const LayerRecord*& out) {
  out = nullptr;
  // An empty name is not an error: the layer is drawn without that partner.
  if (!name[0]) return true;
  std::string path;
  if (ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false) < 0) return false;
  out = LayerOf(FindObjectNode(CgRoot(), path, 2));
  return true;
}

// Null when window 0 does not exist; under GPU layer drawing this is the frame's read-back target.
LayerRecord* SceneLayer() {
  const WindowRecord* w = g_Windows[0];
  return w ? LayerOf(w->mSceneNode) : nullptr;
}

}  // namespace

// The listed modes repeat a in all four bytes, so a = 128 gives 0x80808080. Every other mode gets
// 0xFF000000 whatever a is.
uint32_t LayerVertexColour(int mode, int32_t a) {
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 9:
    case 98:
    case 100: return static_cast<uint32_t>(a) * 0x01010101u;
    default: return 0xFF000000u;
  }
}

// Modes 98 and 100 have a vertex colour but fall to false here, so they draw with the state the
// last mapped mode left.
bool StateSetOfMode(int mode, plat::GpuStateSet& set) {
  switch (mode) {
    case 0: set = plat::GpuStateSet::kNormal; return true;
    case 1: set = plat::GpuStateSet::kAdd; return true;
    case 2: set = plat::GpuStateSet::kSubtract; return true;
    case 3: set = plat::GpuStateSet::kMultiply; return true;
    case 5: set = plat::GpuStateSet::kScreen; return true;
    case 6: set = plat::GpuStateSet::kLighten; return true;
    case 7: set = plat::GpuStateSet::kDarken; return true;
    case 9: set = plat::GpuStateSet::kExclusion; return true;
    default: return false;
  }
}

int DrawLayerD3D(LayerRecord& layer, const LayerRecord* mask, const LayerRecord* second, int drawFlag, int mode) {
  // A layer without its first tile's texture, or a missing device, draws nothing and still returns
  // success.
  if (!layer.mTextures[0] || !g_GpuDevice) return 0;
  // A player's layer holds one back-buffer-sized tile that the player draws into, so it is placed
  // at the origin, unscaled and unturned.
  const bool emote = layer.mGpuKind == 2;
  const double x = emote ? 0 : layer.mX100 / 100.0, y = emote ? 0 : layer.mY100 / 100.0;
  // Scale is stored in 1/10000 steps: 15000 gives 1.5.
  const double sx = emote ? 1 : layer.mScaleX / 10000.0, sy = emote ? 1 : layer.mScaleY / 10000.0;
  const double pivotX = layer.mPivotX / 100.0, pivotY = layer.mPivotY / 100.0;
  const double yaw = emote ? 0 : layer.mRotation[0] / 100.0 * kRadiansPerDegree;
  const double pitch = emote ? 0 : layer.mRotation[1] / 100.0 * kRadiansPerDegree;
  const double roll = emote ? 0 : layer.mRotation[2] / 100.0 * kRadiansPerDegree;
  const bool turned = yaw != 0 || pitch != 0 || roll != 0;
  // Opacity is clamped to 0..255 for the vertex colour, so 300 becomes 255. drawFlag 0 makes the
  // vertices fully transparent but still sets the blend state.
  int32_t a = layer.mOpacity < 0 ? 0 : (layer.mOpacity > 255 ? 255 : layer.mOpacity);
  if (!drawFlag) a = 0;
  const uint32_t colour = LayerVertexColour(mode, a);

  plat::GpuQuad quad;
  const LayerRecord* partner = nullptr;
  // The quad points at this local copy of the shared ramp table, and the copy lives until every
  // tile is drawn below.
  int32_t ramp[256];
  // A mask with softness below 1 is ignored here, which lets a cross-fade partner apply instead.
  // Outside the effect, neither pass is used.
  if (g_EffectBegun && mask && layer.mMaskSoftness >= 1) {
    quad.pass = plat::GpuPass::kMask;
    partner = mask;
    // The mask weighs pixels as the CPU path does, so both paths show the same picture.
    BuildAlphaRamp(layer);
    std::memcpy(ramp, g_AlphaRamp, sizeof ramp);
    quad.ramp = ramp;
  } else if (g_EffectBegun && second) {
    quad.pass = plat::GpuPass::kCrossFade;
    partner = second;
  }
  // Shader values go in 1/256 steps: opacity 128 gives 0.5.
  quad.alphaVal = static_cast<float>(layer.mOpacity / 256.0);
  quad.fadeVal = static_cast<float>(layer.mCrossFade / 256.0);

  plat::GpuStateSet set;
  // Normal puts a in the factor's top byte (a = 255 gives 0xFF000000), multiply and darken use all
  // ones, and the other sets get 0.
  if (StateSetOfMode(mode, set)) {
    uint32_t factor = 0;
    if (set == plat::GpuStateSet::kNormal) factor = static_cast<uint32_t>(a) << 24;
    if (set == plat::GpuStateSet::kMultiply || set == plat::GpuStateSet::kDarken) factor = 0xFFFFFFFFu;
    if (g_GpuDevice->SetStateSet(set, factor) != 0) {
      LogEngineLine("SetRenderState Error.");
      return -1;
    }
  }

  // Tiles are laid out row by row from the layer's position, each sized by sx and sy. A missing
  // tile texture leaves a gap but still moves the next tile along.
  const int cols = layer.mTileColumns, rows = layer.mTileRows;
  double top = y;
  for (int r = 0; r < rows; ++r) {
    const double h = layer.mTileHeights[r] * sy;
    double left = x;
    for (int c = 0; c < cols; ++c) {
      const double w = layer.mTileWidths[c] * sx;
      // The slot numbering matches PasteSprite: with 3 columns, row 1 column 2 is slot 5.
      const int slot = r * cols + c;
      GpuTexture* tex = layer.mTextures[slot];
      if (tex) {
        // Bottom-left, bottom-right, top-left, top-right.
        const double xs[4] = {left, left + w, left, left + w};
        const double ys[4] = {top + h, top + h, top, top};
        // Each texture spans its whole tile, with v = 0 on the top edge.
        const float us[4] = {0, 1, 0, 1}, vs[4] = {1, 1, 0, 0};
        for (int i = 0; i < 4; ++i) {
          plat::QuadVertex& v = quad.v[i];
          v.x = static_cast<float>(xs[i]);
          v.y = static_cast<float>(ys[i]);
          // Each corner is moved so the pivot (unscaled, in hundredths of a pixel) is the origin,
          // turned, then moved back.
          if (turned) {
            v.x = static_cast<float>(xs[i] - pivotX);
            v.y = static_cast<float>(ys[i] - pivotY);
            Turn(v.x, v.y, yaw, pitch, roll);
            v.x = static_cast<float>(v.x + pivotX);
            v.y = static_cast<float>(v.y + pivotY);
          }
          v.z = 0;
          v.rhw = 1;
          v.colour = colour;
          v.uv[0][0] = us[i];
          v.uv[0][1] = vs[i];
        }
        quad.tex0 = tex;
        // The partner is read by this layer's slot number, so its tiles line up only when it was
        // cut into the same grid.
        quad.tex1 = partner ? partner->mTextures[slot] : nullptr;
        if (g_GpuDevice->DrawQuad(quad) != 0) {
          LogEngineLine("DrawPrimitiveUP E2.");
          return -1;
        }
      }
      left += w;
    }
    top += h;
  }
  return 0;
}

int DrawLayerTreeD3D(ObjectNode* group) {
  const LayerRecord* own = LayerOf(group);
  // A group without a layer, or whose layer has no pixels, draws nothing.
  if (!own || !own->mPixels) return 0;
  const int32_t count = group->mChildCount;
  int32_t visited = 0;
  // mChildCount bounds the walk as well as the end of the list.
  for (ObjectNode* c = group->mFirstChild; c && visited < count; c = c->mNext, ++visited) {
    // A child's subtree is drawn before the child's own layer, so its contents lie beneath that
    // layer.
    if (c->mGroup && DrawLayerTreeD3D(c) != 0) return -1;
    LayerRecord* layer = LayerOf(c);
    // A child without a layer, or a drawable one without pixels, ends this group's drawing early
    // with success.
    if (!layer) return 0;
    if (layer->mGpuKind == 0 || !layer->mVisible || layer->mOpacity <= 0) continue;
    if (!layer->mPixels) return 0;
    const LayerRecord* mask = nullptr;
    const LayerRecord* second = nullptr;
    // A player first draws itself into the layer's own texture.
    if (layer->mGpuKind == 2 && HookEmoteDriverLoaded()) DrawEmoteLayer(*layer);
    if (!NamedLayer(layer->mMaskName, mask) || !NamedLayer(layer->mCrossFadeName, second)) return -1;
    DrawLayerD3D(*layer, mask, second, 1, layer->mBlendMode);
  }
  return 0;
}

void TransOffscreen(GpuTexture* source, int32_t width, uint8_t* dst, int32_t height) {
  if (!g_GpuDevice) {
    LogEngineLine("QV_D3DDevice Error.");
    return;
  }
  if (g_GpuDevice->ReadBack(source, dst, width, height) != 0) LogEngineLine("GetRenderTargetData Error.");
}

int DrawFrameD3D() {
  if (!g_GpuLayerDrawing && !g_OffscreenLayerNode) return 0;
  if (!g_GpuDevice) return 0;
  // A reset is made at most once a frame: a device that keeps asking for one is drawn on as it is.
  for (bool resetDone = false;;) {
    const plat::GpuStatus status = g_GpuDevice->Status();
    const bool due = status == plat::GpuStatus::kNeedsReset || g_DeviceResetRequested;
    if (!due || resetDone) break;
    g_DeviceResetRequested = 0;
    // The reset request is already cleared here, so a device not meant to run on the GPU skips
    // this frame without drawing.
    if (g_UseD3D != 1) return 0;
    // The players and the driver object belong to the old device.
    if (HookEmoteDriverLoaded()) ReleaseAllEmotePlayers();
    // A failed reset released the device: the CPU composes this frame and every later one.
    if (ResetD3DDevice() != 0) return 0;
    if (HookEmoteDriverLoaded()) {
      UpdateEmoteView();
      g_RedrawNeeded = 1;
    }
    resetDone = true;
  }
  // The target is set back to null every frame, so the work texture a grab left set does not stay
  // in use.
  g_GpuDevice->SetRenderTarget(nullptr);
  g_GpuDevice->Clear();
  // Effect passes are open only when the CPU path still composes layers. Under GPU layer drawing,
  // masks and cross-fades draw as plain quads.
  g_EffectBegun = g_GpuLayerDrawing ? 0 : 1;
  if (g_EffectBegun) g_GpuDevice->SetLinearFilter(true);
  const WindowRecord* w = g_Windows[0];
  DrawLayerTreeD3D(w ? w->mSceneNode : nullptr);
  g_EffectBegun = 0;
  LayerRecord* target = nullptr;
  if (g_GpuLayerDrawing) {
    // The frame reaches the screen through window 0's own picture.
    target = SceneLayer();
  } else {
    target = LayerOf(g_OffscreenLayerNode);
  }
  // The read-back only happens when the target's size equals window 0's: a 640x480 layer under an
  // 800x600 window keeps its old pixels.
  if (target && target->mPixels && w && target->mWidth == w->mWidth && target->mHeight == w->mHeight)
    TransOffscreen(nullptr, target->mWidth, target->mPixels, target->mHeight);
  return 0;
}

int GrabLayerGpu(LayerRecord& source, ObjectNode* destNode) {
  if (!g_GpuDevice) {
    LogEngineLine("QV_D3DDevice Error.");
    return 0;
  }
  LayerRecord* dest = LayerOf(destNode);
  const WindowRecord* w = g_Windows[0];
  if (!dest || !w) return 0;
  // The work texture stays the render target after this call until the next DrawFrameD3D sets it
  // back.
  if (g_GpuDevice->SetRenderTarget(g_WorkTextureA) != 0) {
    LogEngineLine("GETSS SetRenderTarget Error 1.");
    return 0;
  }
  g_GpuDevice->Clear();
  g_EffectBegun = 1;
  g_GpuDevice->SetLinearFilter(true);
  // The source is drawn alone, with no mask or cross-fade, at its own place, scale and rotation.
  DrawLayerD3D(source, nullptr, nullptr, 1, source.mBlendMode);
  g_EffectBegun = 0;
  const int32_t width = w->mWidth, height = w->mHeight;
  // A new block of window 0's size becomes dest's pixels before the read-back fills it. Every path
  // returns 0; failures are only logged.
  uint8_t* block = AllocPixelBlock(width, height, true);
  if (!block) return 0;
  AttachCgPixels(dest, block, width, height);
  MarkNodeDirty(destNode);
  TransOffscreen(g_WorkTextureA, width, dest->mPixels, height);
  return 0;
}
