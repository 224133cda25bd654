// Shared set-up of the GPU path's tests: a headless engine whose window 0 shows W0 (kW x kH), a device factory
// (the recording device, or OpenGL on Mesa's llvmpipe through EGL), and helpers that put layers into the tree as
// GPU tiles or as untiled twins for the CPU compositor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/layer_record.h"
#include "platform/gpu_device.h"
#include "tests/support/headless_engine.h"

namespace gt {

using Bytes = std::vector<uint8_t>;

class GpuTest : public ::testing::Test {
 public:
  static constexpr int32_t kW = 640, kH = 360;

 protected:
  // Starts the engine with the given device factory; the device itself is started by StartDevice.
  void StartEngine(plat::GpuDeviceFactory factory);
  void TearDown() override;
  // InitDirect3D's result.
  int StartDevice();

  // A leaf at `path` (under the CG root) with the given pixels (w * h B, G, R, A), at (x, y).
  LayerRecord* AddLeaf(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, const Bytes& pixels,
                       DrawOrderKey key);
  // The same leaf tiled for the GPU (kept out of CPU drawing).
  LayerRecord* AddTiled(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, const Bytes& pixels,
                        DrawOrderKey key);
  ObjectNode* Node(const std::string& path) { return FindObjectNode(CgRoot(), path, 2); }
  // A window-size layer outside window 0's scene that receives the GPU frame.
  LayerRecord* MakeReadBackLayer();
  // One GPU frame read back; the read-back layer's pixels.
  Bytes GpuFrame();
  // One CPU frame of window 0; its screen.
  Bytes CpuFrame();
  std::vector<std::string> BoxTexts();

  HeadlessEngine engine_;
  LayerRecord* scene_ = nullptr;
  LayerRecord* readBack_ = nullptr;
};

// A picture of w x h: random bytes from `seed`, alpha forced to `alpha` unless it is negative.
Bytes RandomPicture(int32_t w, int32_t h, uint32_t seed, int alpha = 255);
Bytes FlatPicture(int32_t w, int32_t h, uint32_t bgra);
// The largest difference of B, G, R (alpha not compared) between two frames over a rectangle, with where it is.
struct Difference {
  int most = 0;
  int x = -1, y = -1;
};
Difference CompareBgr(const Bytes& a, const Bytes& b, int32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Sets up Mesa's software rasteriser for the EGL device and says whether a 3.3 core context can be had here.
bool EglAvailable();

}  // namespace gt
