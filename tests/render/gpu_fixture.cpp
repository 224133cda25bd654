/*
 * Builds the pictures and the comparison the GPU tests use, and a fixture that runs a headless
 * engine whose window 0 scene is the CPU compositor's target. StartEngine zeroes the shared fault
 * and counter globals and installs the device factory before the engine starts; StartDevice must
 * follow before any tiling, since AddTiled pastes tiles onto the device at once. GpuFrame draws
 * through the device into a window-size read-back layer, while CpuFrame renders window 0 with the
 * GPU switched off, so one test can hold both frames of one tree.
 */
#include "tests/render/gpu_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "graphics/pixel_block.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_workers.h"
#include "platform/headless/headless.h"
#include "platform/sdl/gl_device.h"
#include "render/compositor.h"
#include "render/present.h"

namespace gt {

// Each byte is the low eight bits of its own draw from the seeded generator, so a seed always
// gives the same picture; a non-negative alpha then overwrites every fourth byte from index 3, the
// A of B, G, R, A.
Bytes RandomPicture(int32_t w, int32_t h, uint32_t seed, int alpha) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(rng());
  if (alpha >= 0)
    for (size_t i = 3; i < p.size(); i += 4) p[i] = static_cast<uint8_t>(alpha);
  return p;
}

Bytes FlatPicture(int32_t w, int32_t h, uint32_t bgra) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  // Copies the word in host byte order: on a little-endian host 0xFFC04010 lays down 0x10, 0x40,
  // 0xC0, 0xFF, that is B, G, R, A.
  for (size_t i = 0; i < p.size(); i += 4) std::memcpy(&p[i], &bgra, 4);
  return p;
}

// Both corners are inclusive; with no difference at all the result stays most 0 at (-1, -1).
Difference CompareBgr(const Bytes& a, const Bytes& b, int32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Difference d;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(y) * width + x) * 4 + c;
        const int diff = std::abs(int{a[i]} - int{b[i]});
        if (diff > d.most) d = Difference{diff, x, y};
      }
  return d;
}

bool EglAvailable() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  std::unique_ptr<plat::GpuDevice> probe = plat::MakeEglGpuDevice();
  return probe->Make(4, 4) == 0;
}

void GpuTest::StartEngine(plat::GpuDeviceFactory factory) {
  ResetPresentationForTests();
  // These globals outlive a test, so each start begins with no injected faults and zero counts.
  plat::g_GpuFaults = plat::GpuFaults{};
  plat::g_GpuCounters = plat::GpuCounters{};
  plat::SetGpuDeviceFactory(factory);
  InitPixelKernels();
  BuildBlendTables();
  EngineParts parts;
  parts.windows = true;
  parts.systemObjects = true;
  parts.screenWidth = kW;
  parts.screenHeight = kH;
  ASSERT_TRUE(engine_.Start(parts));
  g_Windows[0]->mShowAtStart = 1;
  scene_ = LayerOf(g_Windows[0]->mSceneNode);
  ASSERT_NE(scene_, nullptr);
  ResetDirtyRegions(CgRoot()->mFirstChild);
  g_FrameCounter = 1;
  g_UseD3D = 1;
}

void GpuTest::TearDown() {
  // The device goes first, while the layer records that hold its textures still exist.
  ReleaseDirect3D();
  g_OffscreenLayerNode = nullptr;
  g_GpuLayerDrawing = 0;
  plat::SetGpuDeviceFactory(nullptr);
  StopPixelWorkers();
  ResetPresentationForTests();
  engine_.Stop();
  ResetAbortForTests();
}

int GpuTest::StartDevice() { return InitDirect3D(); }

LayerRecord* GpuTest::AddLeaf(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, const Bytes& pixels,
                              DrawOrderKey key) {
  ObjectNode* node = CreateObjectNode(CgRoot(), path, 0, key);
  LayerRecord* r = GetLayerRecord(node);
  if (!r) return nullptr;
  uint8_t* block = AllocPixelBlock(w, h);
  // A picture shorter than w * h * 4 bytes fills only the start of the block, and an empty one
  // copies nothing.
  if (!pixels.empty()) std::memcpy(block, pixels.data(), std::min(pixels.size(), static_cast<size_t>(w) * h * 4));
  AttachCgPixels(r, block, w, h);
  r->mX = x;
  r->mY = y;
  // Position is kept in whole pixels and in hundredths: x = 37 gives mX100 = 3700; tests move
  // layers by changing mX100 alone.
  r->mX100 = x * 100;
  r->mY100 = y * 100;
  MarkNodeDirty(node);
  return r;
}

LayerRecord* GpuTest::AddTiled(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, const Bytes& pixels,
                               DrawOrderKey key) {
  LayerRecord* r = AddLeaf(path, x, y, w, h, pixels, key);
  if (!r) return nullptr;
  // Skipping dirty drawing keeps the tiled copy out of the CPU compositor's frames.
  r->mSkipDirty = 1;
  // With these limits a 600 x 300 picture becomes four tiles, which the retiling test counts.
  EXPECT_EQ(PasteLayerSprite(*r, 0, 512, 256), 0);
  return r;
}

LayerRecord* GpuTest::MakeReadBackLayer() {
  readBack_ = AddLeaf("RB", 0, 0, kW, kH, Bytes(), 1);
  // The path is at the root, not under W0, so the layer lies outside window 0's scene.
  g_OffscreenLayerNode = FindObjectNode(CgRoot(), "RB", 0);
  return readBack_;
}

Bytes GpuTest::GpuFrame() {
  if (!readBack_) MakeReadBackLayer();
  DrawFrameD3D();
  return Bytes(readBack_->mPixels, readBack_->mPixels + static_cast<size_t>(kW) * kH * 4);
}

Bytes GpuTest::CpuFrame() {
  // Marks the whole window changed and dirty, corner to corner inclusive, so the CPU redraws every
  // pixel and not only dirty rectangles.
  scene_->mChangedThisFrame = 1;
  scene_->mDirtyPresent = 1;
  scene_->mFullRedraw = 1;
  scene_->mDirtyRect = Rect64{0, 0, kW - 1, kH - 1};
  // The CPU alone: the GPU frame of the same render step is not wanted here.
  const uint8_t use = g_UseD3D;
  g_UseD3D = 0;
  RenderWindowFrame(0);
  g_UseD3D = use;
  // Clears the marks and advances the frame count, so the next call starts as a new frame.
  ResetDirtyRegions(CgRoot()->mFirstChild);
  ++g_FrameCounter;
  return Bytes(scene_->mPixels, scene_->mPixels + static_cast<size_t>(kW) * kH * 4);
}

std::vector<std::string> GpuTest::BoxTexts() {
  std::vector<std::string> out;
  for (const auto& b : engine_.backend().messageBoxes) out.push_back(b.text);
  return out;
}

}  // namespace gt
