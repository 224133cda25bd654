// Shared set-up of the compositor tests: a headless engine with window 0 showing the default group W0 (a screen of
// kW x kH), helpers that put small layers and groups into the CG tree, and a reference compositor that draws a
// list of layers with the plain spans (pixels/blend_modes.h) one row at a time, for the expected pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/layer_record.h"
#include "tests/support/headless_engine.h"

namespace ct {

using Bytes = std::vector<uint8_t>;

// A picture in a pixel block (the alignment of the engine's blocks, so that the kernels split rows alike).
class Picture {
 public:
  Picture(int32_t w, int32_t h);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  uint8_t* data() { return p_; }
  const uint8_t* data() const { return p_; }
  int32_t width() const { return w_; }
  int32_t height() const { return h_; }
  // Takes the pixels of a picture of the same size.
  void Load(const uint8_t* pixels);
  Bytes Copy() const;

 private:
  int32_t w_, h_;
  uint8_t* p_;
};

// What the reference draws: a layer record (its blend mode, opacity, transparency flag, mask values and picture),
// placed at (x, y) of the target, the optional mask picture, all clipped to `clip` (inclusive, target coordinates).
struct RefLayer {
  const LayerRecord* layer;
  int64_t x, y;
  const LayerRecord* mask = nullptr;
};

// Draws the layers in order onto `target` (rows of targetWidth pixels) within clip, as the span rules say: the
// variant from the transparency flag, the opacity (256 or below) and the mask (a threshold above 255 draws as no
// mask); opacity clamped to 0..256 and a blend mode outside 0..18 taken as Normal.
void RefDraw(uint8_t* target, int32_t targetWidth, int32_t targetHeight, const Rect64& clip,
             const std::vector<RefLayer>& layers);

// B, G, R, A of pixel (x, y) of a picture with rows of `width` pixels, as one 32-bit value.
uint32_t PixelAt(const uint8_t* p, int32_t width, int32_t x, int32_t y);

class CompositorTest : public ::testing::Test {
 public:
  static constexpr int32_t kW = 40, kH = 30;

 protected:
  void SetUp() override;
  void TearDown() override;

  // A leaf under `path` (relative to the CG root) with a random picture (or a flat colour when `colour` is given),
  // at (x, y), made visible and marked dirty.
  LayerRecord* AddLeaf(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, uint32_t seed,
                       DrawOrderKey key = 0);
  LayerRecord* AddFlatLeaf(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, uint32_t bgra,
                           DrawOrderKey key = 0);
  // A canvas group with a transparent picture of w x h at (x, y).
  LayerRecord* AddGroup(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h, DrawOrderKey key = 0);
  ObjectNode* Node(const std::string& path, int mode = 2);

  // The whole screen changed (as the window command marks a scene).
  void MarkScreenChanged();
  // One frame: render window 0, then the frame's end (dirty state reset, frame counter + 1). Returns the render
  // result.
  int Frame();

  uint8_t* Screen() { return scene_->mPixels; }
  Bytes ScreenBytes() const;
  void FillScreen(uint8_t byte);

  std::string LastReport() const;
  bool Aborted() const;

  HeadlessEngine engine_;
  LayerRecord* scene_ = nullptr;
};

}  // namespace ct
