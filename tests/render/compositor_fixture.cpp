/*
 * Implements the compositor fixture. Picture wraps a pixel block, RefDraw is a row-at-a-time
 * reference compositor built on the scalar spans, and CompositorTest runs a headless engine whose
 * window 0 shows the scene of W0. Tests add layers with AddLeaf, AddFlatLeaf or AddGroup, which
 * also mark them dirty, and then call Frame. Frame renders window 0 and then resets dirty regions
 * and advances g_FrameCounter. ScreenBytes reads the scene's pixels back for comparison with
 * RefDraw. SetUp also loads a small error-text table, so fatal reports carry formatted text.
 */
#include "tests/render/compositor_fixture.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "app/main_loop.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/pixel_block.h"
#include "graphics/system_objects.h"
#include "pixels/alpha_ramp.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_workers.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "render/compositor.h"
#include "render/present.h"

namespace ct {

Picture::Picture(int32_t w, int32_t h) : w_(w), h_(h), p_(AllocPixelBlock(w, h)) {}
Picture::~Picture() { FreePixelBlock(p_); }
// Copies w*h*4 bytes, so the source must hold at least that many.
void Picture::Load(const uint8_t* pixels) { std::memcpy(p_, pixels, static_cast<size_t>(w_) * h_ * 4); }
Bytes Picture::Copy() const { return Bytes(p_, p_ + static_cast<size_t>(w_) * h_ * 4); }

// memcpy reads the four bytes in memory order without an aligned load, so on a little-endian host
// B is the lowest byte.
uint32_t PixelAt(const uint8_t* p, int32_t width, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, p + (static_cast<size_t>(y) * width + x) * 4, 4);
  return v;
}

// For each layer the drawn area is the inclusive intersection of clip, the layer at (r.x, r.y) and
// the target. For example, a 20-wide layer at x = -4 with clip 0..39 gives x0 = 0 and x1 = min(39,
// 15, 39) = 15, and reading starts at source column x0 - r.x = 4.
void RefDraw(uint8_t* target, int32_t targetWidth, int32_t targetHeight, const Rect64& clip,
             const std::vector<RefLayer>& layers) {
  const BlendSpanSet& spans = ScalarBlendSpans();
  for (const RefLayer& r : layers) {
    const LayerRecord& l = *r.layer;
    const int64_t x0 = std::max<int64_t>({clip.x0, r.x, 0}), y0 = std::max<int64_t>({clip.y0, r.y, 0});
    const int64_t x1 = std::min<int64_t>({clip.x1, r.x + l.mWidth - 1, targetWidth - 1});
    const int64_t y1 = std::min<int64_t>({clip.y1, r.y + l.mHeight - 1, targetHeight - 1});
    if (x1 < x0 || y1 < y0) continue;
    const int mode = l.mBlendMode >= 0 && l.mBlendMode < kBlendModeCount ? int{l.mBlendMode} : int{kBlendNormal};
    const int32_t opacity = std::clamp<int32_t>(l.mOpacity, 0, 256);
    // A threshold above 255 draws unmasked. The ramp is rebuilt per masked layer because it comes
    // from that layer's threshold and softness, and it must be rebuilt before any of the layer's
    // rows.
    const bool masked = r.mask && l.mMaskThreshold <= 255;
    if (masked) BuildAlphaRamp(l);
    // Byte count of one clipped row, four bytes per pixel.
    const int32_t n = static_cast<int32_t>((x1 - x0 + 1) * 4);
    for (int64_t y = y0; y <= y1; ++y) {
      uint8_t* d = target + (static_cast<size_t>(y) * targetWidth + static_cast<size_t>(x0)) * 4;
      // The same offset indexes the mask, so the mask picture is read as if it had the layer's
      // width and height.
      const size_t at = (static_cast<size_t>(y - r.y) * l.mWidth + static_cast<size_t>(x0 - r.x)) * 4;
      const uint8_t* s = l.mPixels + at;
      if (masked) {
        const uint8_t* m = r.mask->mPixels + at;
        // Transparent layers take the masked source-alpha span, faded Normal takes
        // normalMaskedPlain, and all others take the masked span of their mode. Opacity is not
        // passed to any masked span.
        MaskedBlendSpanFn span = l.mTransparent                            ? spans.maskedSrcAlpha[mode]
                                 : (mode == kBlendNormal && opacity < 256) ? spans.normalMaskedPlain
                                                                           : spans.masked[mode];
        span(d, s, m, l.mMaskThreshold, l.mMaskSoftness, n);
      } else if (l.mTransparent) {
        (opacity == 256 ? spans.srcAlpha[mode] : spans.srcAlphaFaded[mode])(d, s, opacity, n);
      } else {
        (opacity == 256 ? spans.opaque[mode] : spans.faded[mode])(d, s, opacity, n);
      }
    }
  }
}

void CompositorTest::SetUp() {
  ResetPresentationForTests();
  // The table is a 16-byte zero header followed by rows. Each row is a 4-byte code written lowest
  // byte first, then the text and a NUL. Header byte 8 counts the rows and reaches 3 here.
  std::vector<uint8_t> f(16, 0);
  auto row = [&f](uint32_t code, const std::string& text) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(code >> (8 * i)));
    f.insert(f.end(), text.begin(), text.end());
    f.push_back(0);
    ++f[8];
  };
  row(100310, "E100310 [%s] %d %d [%s] %d %d");
  row(100242, "E100242 [%s]");
  row(104030, "E104030 %s");
  ParseErrorTextTable(f);
  InitPixelKernels();
  BuildBlendTables();
  EngineParts parts;
  parts.windows = true;
  parts.systemObjects = true;
  parts.screenWidth = kW;
  parts.screenHeight = kH;
  // Starts the headless engine with windows and system objects on a kW x kH screen, after which W0
  // must be window 0's scene node.
  ASSERT_TRUE(engine_.Start(parts));
  g_Windows[0]->mShowAtStart = 1;
  ASSERT_EQ(g_Windows[0]->mSceneNode, FindObjectNode(CgRoot(), "W0", 1));
  scene_ = LayerOf(g_Windows[0]->mSceneNode);
  ASSERT_NE(scene_, nullptr);
  // Clears the dirty state left by start-up before any test layer is added.
  ResetDirtyRegions(CgRoot()->mFirstChild);
  g_FrameCounter = 1;
  // Tests change this value, so each test starts at the default.
  g_InlineDrawPixels = kDefaultInlineDrawPixels;
}

void CompositorTest::TearDown() {
  // Workers are stopped before the engine, so none are still running when the engine stops.
  StopPixelWorkers();
  ResetPresentationForTests();
  engine_.Stop();
  ResetAbortForTests();
}

LayerRecord* CompositorTest::AddLeaf(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, uint32_t seed,
                                     DrawOrderKey key) {
  // Returns nullptr when the node has no layer record. The position is set before MarkNodeDirty,
  // so the dirty area is the new place.
  ObjectNode* node = CreateObjectNode(CgRoot(), path, 0, key);
  LayerRecord* r = GetLayerRecord(node);
  if (!r) return nullptr;
  uint8_t* block = AllocPixelBlock(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i) block[i] = static_cast<uint8_t>(rng());
  AttachCgPixels(r, block, w, h);
  r->mX = x;
  r->mY = y;
  MarkNodeDirty(node);
  return r;
}

LayerRecord* CompositorTest::AddFlatLeaf(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h,
                                         uint32_t bgra, DrawOrderKey key) {
  LayerRecord* r = AddLeaf(path, x, y, w, h, 0, key);
  // Overwrites the seed-0 picture with one colour across all w*h*4 bytes.
  if (r) g_PixelKernels.fillPixels(r->mPixels, w * h * 4, bgra);
  return r;
}

LayerRecord* CompositorTest::AddGroup(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h,
                                      DrawOrderKey key) {
  LayerRecord* r = MakeCgBuffer(path, w, h, key);
  if (!r) return nullptr;
  r->mX = x;
  r->mY = y;
  // The group's node is found with mode 1 to mark it dirty.
  MarkNodeDirty(Node(path, 1));
  return r;
}

ObjectNode* CompositorTest::Node(const std::string& path, int mode) { return FindObjectNode(CgRoot(), path, mode); }

void CompositorTest::MarkScreenChanged() {
  scene_->mChangedThisFrame = 1;
  scene_->mDirtyPresent = 1;
  scene_->mFullRedraw = 1;
  // The whole screen, inclusive: (0, 0)-(39, 29).
  scene_->mDirtyRect = Rect64{0, 0, kW - 1, kH - 1};
}

int CompositorTest::Frame() {
  // The dirty regions are reset before returning, so tests that inspect mDirtyRegion call
  // RenderWindowFrame directly.
  const int result = RenderWindowFrame(0);
  ResetDirtyRegions(CgRoot()->mFirstChild);
  ++g_FrameCounter;
  return result;
}

Bytes CompositorTest::ScreenBytes() const {
  return Bytes(scene_->mPixels, scene_->mPixels + static_cast<size_t>(kW) * kH * 4);
}

void CompositorTest::FillScreen(uint8_t byte) { std::memset(scene_->mPixels, byte, static_cast<size_t>(kW) * kH * 4); }

std::string CompositorTest::LastReport() const { return g_ErrorReportText; }
bool CompositorTest::Aborted() const { return g_AbortAll.load() != 0; }

}  // namespace ct
