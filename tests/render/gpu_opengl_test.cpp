// The OpenGL device on Mesa's llvmpipe: GPU frames against the CPU compositor's frames of untiled twins, against
// the blend state sets' own arithmetic, and the geometry of tiles, offsets, scaling and turning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/settings_values.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "pixels/blend_modes.h"
#include "platform/sdl/gl_device.h"
#include "tests/render/gpu_fixture.h"

namespace gt {
namespace {

// Every test here needs an OpenGL 3.3 core context through EGL and is skipped without one; the
// device must then start ready.
class GpuOpenGlTest : public GpuTest {
 protected:
  void SetUp() override {
    if (!EglAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context through EGL here";
    StartEngine(&plat::MakeEglGpuDevice);
    ASSERT_EQ(StartDevice(), kDeviceReady);
  }

  // The same picture as a GPU layer (W0/gN) and as its untiled CPU twin (W0/cN).
  std::pair<LayerRecord*, LayerRecord*> AddTwins(int n, int64_t x, int64_t y, int32_t w, int32_t h,
                                                 const Bytes& pixels) {
    // Draw-order keys 2n and 2n + 1 keep each pair together and the pairs in order: pair 1 gets 2
    // and 3, pair 2 gets 4 and 5. Only the tiled layer reaches the GPU frame and only the untiled
    // one the CPU frame.
    LayerRecord* g = AddTiled("W0/g" + std::to_string(n), x, y, w, h, pixels, n * 2);
    LayerRecord* c = AddLeaf("W0/c" + std::to_string(n), x, y, w, h, pixels, n * 2 + 1);
    return {g, c};
  }
};

// An odd offset, fully inside the 640 x 360 window.
constexpr int32_t kLayerX = 37, kLayerY = 21, kLayerW = 200, kLayerH = 150;

struct SceneCase {
  const char* name;
  int8_t mode;
  int16_t opacity;
  bool alpha;                                    // the layer's picture has random alpha (and the transparency flag)
  int16_t maskThreshold = -1, maskSoftness = 0;  // no mask when the threshold is negative
};

class GpuAgainstCpuTest : public GpuOpenGlTest, public testing::WithParamInterface<SceneCase> {};

TEST_P(GpuAgainstCpuTest, FrameMatchesTheCpuCompositorWithinTwo) {
  const SceneCase& c = GetParam();
  // A full-window opaque background pair under the layer pair, so every blend mode has a
  // destination to work on.
  AddTwins(1, 0, 0, kW, kH, RandomPicture(kW, kH, 11));
  auto [g, cpu] =
      AddTwins(2, kLayerX, kLayerY, kLayerW, kLayerH, RandomPicture(kLayerW, kLayerH, 12, c.alpha ? -1 : 255));
  for (LayerRecord* r : {g, cpu}) {
    r->mBlendMode = c.mode;
    r->mOpacity = c.opacity;
    r->mTransparent = c.alpha ? 1 : 0;
  }
  if (c.maskThreshold >= 0) {
    // A grey mask, as masks are drawn: the CPU's vector kernels weigh each channel by its own mask byte.
    Bytes mask = RandomPicture(kLayerW, kLayerH, 13);
    // Copies B into G and R, so each pixel is grey.
    for (size_t i = 0; i < mask.size(); i += 4) mask[i + 1] = mask[i + 2] = mask[i];
    LayerRecord* m = AddTiled("W0/m", kLayerX, kLayerY, kLayerW, kLayerH, mask, 100);
    // Hidden, so it counts only as the layers' mask; key 100 puts it after both pairs.
    m->mVisible = 0;
    for (LayerRecord* r : {g, cpu}) {
      // Both twins name the mask by path, with the leading colon that every such name in these
      // tests carries.
      std::strcpy(r->mMaskName, ":W0/m");
      r->mMaskThreshold = c.maskThreshold;
      r->mMaskSoftness = c.maskSoftness;
    }
  }
  // GpuFrame makes its read-back layer at the root, outside window 0's scene that CpuFrame
  // renders.
  const Bytes gpu = GpuFrame();
  const Bytes cpuFrame = CpuFrame();
  // Every pixel of the window is compared, the untouched background included.
  const Difference d = CompareBgr(gpu, cpuFrame, kW, 0, 0, kW - 1, kH - 1);
  EXPECT_LE(d.most, 2) << "at " << d.x << ", " << d.y;
  // Thresholds 0 to 255 are also checked for an effect; MaskFull at 256 is compared with the CPU
  // only.
  if (c.maskThreshold >= 0 && c.maskThreshold < 256) {
    // The mask made a difference: the same frame without it is another picture.
    for (LayerRecord* r : {g, cpu}) r->mMaskName[0] = '\0';
    // The CPU frame again without the mask must differ somewhere by more than the tolerance of 2.
    EXPECT_GT(CompareBgr(CpuFrame(), cpuFrame, kW, 0, 0, kW - 1, kH - 1).most, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, GpuAgainstCpuTest,
    testing::Values(SceneCase{"Opaque", kBlendNormal, 256, false}, SceneCase{"NormalAlpha", kBlendNormal, 256, true},
                    SceneCase{"NormalAlphaHalf", kBlendNormal, 128, true},
                    SceneCase{"MaskSoft", kBlendNormal, 256, false, 128, 2},
                    SceneCase{"MaskNone", kBlendNormal, 256, false, 0, 256},
                    SceneCase{"MaskFull", kBlendNormal, 256, false, 256, 256},
                    SceneCase{"Multiply", kBlendMultiply, 256, false}, SceneCase{"Screen", kBlendScreen, 256, false},
                    SceneCase{"Add", kBlendAdd, 256, false}, SceneCase{"Lighten", kBlendLighten, 256, false},
                    SceneCase{"Darken", kBlendDarken, 256, false}, SceneCase{"Exclusion", kBlendExclusion, 256, false}),
    [](const testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// What a state set does to one pixel: the texture stages, then the blend, in floating point, rounded.
void StateSetPixel(int mode, const uint8_t* dst, const uint8_t* tex, int32_t opacity, uint8_t* out) {
  // Opacity is clamped to 0..255 before scaling, so 256 and 255 both give a = 1.0 and 128 gives
  // about 0.502.
  const double a = std::clamp(opacity, 0, 255) / 255.0;
  double d[4], t[4], s[4];
  for (int i = 0; i < 4; ++i) {
    d[i] = dst[i] / 255.0;
    t[i] = tex[i] / 255.0;
  }
  // The effective alpha is the texel's alpha times the opacity factor, and c below is the texel
  // colour scaled by that factor alone.
  const double alpha = t[3] * a;
  for (int i = 0; i < 3; ++i) {
    const double c = t[i] * a;
    switch (mode) {
      case kBlendAdd: s[i] = d[i] + t[i] * t[3] * a; break;
      case kBlendSubtract: s[i] = d[i] - c * alpha; break;
      case kBlendMultiply: s[i] = d[i] * (c * alpha + (1 - alpha)); break;
      case kBlendScreen: s[i] = c * alpha * (1 - d[i]) + d[i]; break;
      case kBlendLighten: s[i] = std::max(c, d[i]); break;
      case kBlendDarken: s[i] = std::min(c * alpha + (1 - alpha), d[i]); break;
      case kBlendExclusion: s[i] = c * (1 - d[i]) + d[i] * (1 - c); break;
      // Every other mode, Normal among them, mixes texel and destination by alpha: t = 1.0, d = 0,
      // alpha = 0.5 gives 0.5, and 0.5 * 255 = 127.5 rounds to 128.
      default: s[i] = t[i] * alpha + d[i] * (1 - alpha); break;
    }
    // Only B, G and R are written; out[3] keeps whatever it held, the destination's alpha when out
    // is dst.
    out[i] = static_cast<uint8_t>(std::lround(std::clamp(s[i], 0.0, 1.0) * 255));
  }
}

struct ArithmeticCase {
  const char* name;
  int8_t mode;
  int16_t opacity;
};

class GpuStateSetTest : public GpuOpenGlTest, public testing::WithParamInterface<ArithmeticCase> {};

TEST_P(GpuStateSetTest, FrameFollowsTheStateSetArithmeticWithinTwo) {
  const ArithmeticCase& c = GetParam();
  const Bytes bg = RandomPicture(kW, kH, 21);
  // Random alpha on the top layer, so alpha takes part in every mode.
  const Bytes top = RandomPicture(kLayerW, kLayerH, 22, -1);
  AddTiled("W0/bg", 0, 0, kW, kH, bg, 1);
  LayerRecord* r = AddTiled("W0/top", kLayerX, kLayerY, kLayerW, kLayerH, top, 2);
  r->mBlendMode = c.mode;
  r->mOpacity = c.opacity;
  // Outside the layer's rectangle the expected frame is the background itself, which is drawn as
  // an opaque tiled layer.
  Bytes expected = bg;
  for (int32_t y = 0; y < kLayerH; ++y)
    for (int32_t x = 0; x < kLayerW; ++x) {
      uint8_t* d = &expected[(static_cast<size_t>(y + kLayerY) * kW + x + kLayerX) * 4];
      // Works in place: all four destination bytes are read into d before out is written.
      StateSetPixel(c.mode, d, &top[(static_cast<size_t>(y) * kLayerW + x) * 4], c.opacity, d);
    }
  const Difference d = CompareBgr(GpuFrame(), expected, kW, 0, 0, kW - 1, kH - 1);
  EXPECT_LE(d.most, 2) << "at " << d.x << ", " << d.y;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, GpuStateSetTest,
    testing::Values(ArithmeticCase{"Subtract", kBlendSubtract, 256},
                    ArithmeticCase{"SubtractHalf", kBlendSubtract, 128}, ArithmeticCase{"AddAlpha", kBlendAdd, 256},
                    ArithmeticCase{"MultiplyHalf", kBlendMultiply, 128},
                    ArithmeticCase{"ScreenHalf", kBlendScreen, 128}, ArithmeticCase{"LightenHalf", kBlendLighten, 128},
                    ArithmeticCase{"DarkenAlpha", kBlendDarken, 200},
                    ArithmeticCase{"ExclusionHalf", kBlendExclusion, 128},
                    ArithmeticCase{"NormalAlpha", kBlendNormal, 77}),
    [](const testing::TestParamInfo<ArithmeticCase>& info) { return std::string(info.param.name); });

// The four bytes in host order; on a little-endian host the low three are B, G, R, so the tests' &
// 0xFFFFFF leaves alpha out.
uint32_t At(const Bytes& p, int32_t width, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, &p[(static_cast<size_t>(y) * width + x) * 4], 4);
  return v;
}

TEST_F(GpuOpenGlTest, ATiledLayerAtFullSizeIsItsPicture) {
  const Bytes pic = RandomPicture(600, 300, 31);
  // 600 wide needs tiles of 512 and 128, so the comparison crosses a tile seam at screen x = 532.
  AddTiled("W0/a", 20, 30, 600, 300, pic, 1);
  const Bytes frame = GpuFrame();
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 600; ++x)
      ASSERT_EQ(At(frame, kW, x + 20, y + 30) & 0xFFFFFF, At(pic, 600, x, y) & 0xFFFFFF) << x << ", " << y;
  // The picture spans x = 20 to 619; the pixels just outside on either side stay 0.
  EXPECT_EQ(At(frame, kW, 19, 30), 0u);
  EXPECT_EQ(At(frame, kW, 620, 30), 0u);
}

TEST_F(GpuOpenGlTest, HundredthsOfAPixelBlendNeighbours) {
  const Bytes pic = RandomPicture(64, 8, 32);
  LayerRecord* r = AddTiled("W0/a", 10, 10, 64, 8, pic, 1);
  r->mX100 = 1050;  // 10.5 pixels: every pixel is half of two neighbours
  const Bytes frame = GpuFrame();
  for (int32_t x = 0; x < 63; ++x)
    for (int c = 0; c < 3; ++c) {
      // Pixel 0 starts at 10.5, so screen column 11 + x samples texels x and x + 1 equally; want
      // is their rounded mean, e.g. 10 and 13 give (10 + 13 + 1) / 2 = 12.
      const int want = (pic[x * 4 + c] + pic[(x + 1) * 4 + c] + 1) / 2;
      // Row 10 of the frame, the layer's first row; x stops at 62 so x + 1 stays inside the
      // picture.
      EXPECT_NEAR(frame[(10 * kW + 11 + x) * 4 + c], want, 1) << x;
    }
}

TEST_F(GpuOpenGlTest, DoubleScaleDoublesEachPixel) {
  // Blocks of 2 x 2 equal texels: wherever linear sampling falls inside a block, it gives the block's colour.
  Bytes pic(16 * 8 * 4);
  // A fixed opaque colour for each block index.
  auto blockColour = [](int32_t bx, int32_t by) {
    return 0xFF000000u | ((bx * 2654435761u + by * 40503u) >> 8 & 0xFFFFFF);
  };
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint32_t v = blockColour(x / 2, y / 2);
      std::memcpy(&pic[(y * 16 + x) * 4], &v, 4);
    }
  LayerRecord* r = AddTiled("W0/a", 100, 50, 16, 8, pic, 1);
  // 20000 is the double scale the test's name states, turning 16 x 8 texels into 32 x 16 pixels.
  r->mScaleX = r->mScaleY = 20000;
  const Bytes frame = GpuFrame();
  // Each block covers 4 x 4 pixels. Pixel 4bx + 1 samples texel coordinate 2bx + 0.75 and 4bx + 2
  // samples 2bx + 1.25, both between the block's own texel centres 2bx + 0.5 and 2bx + 1.5; offset
  // 0 would reach 2bx + 0.25 and mix in the block before.
  for (int32_t by = 0; by < 4; ++by)
    for (int32_t bx = 0; bx < 8; ++bx)
      for (int32_t d : {1, 2})
        EXPECT_EQ(At(frame, kW, 100 + 4 * bx + d, 50 + 4 * by + d) & 0xFFFFFF, blockColour(bx, by) & 0xFFFFFF)
            << bx << ", " << by;
  // The picture covers 32 x 16 pixels and no more.
  EXPECT_NE(At(frame, kW, 100 + 31, 50 + 15), 0u);
  // (The padding of the tile is transparent; the edge pixel just outside is half of it.)
  EXPECT_EQ(At(frame, kW, 100 + 33, 50), 0u);
  EXPECT_EQ(At(frame, kW, 100, 50 + 17), 0u);
}

TEST_F(GpuOpenGlTest, RollTurnsAboutThePivotPixelForPixel) {
  const Bytes pic = RandomPicture(64, 32, 33);
  struct Case {
    float roll;
    int32_t (*mapX)(int32_t, int32_t);
    int32_t (*mapY)(int32_t, int32_t);
  } cases[] = {
      // About (232, 116): (dx, dy) goes to (-dy, dx) and to (-dx, -dy).
      {9000, [](int32_t, int32_t y) { return 232 + 16 - 1 - y; }, [](int32_t x, int32_t) { return 116 - 32 + x; }},
      {18000, [](int32_t x, int32_t) { return 232 + 32 - 1 - x; }, [](int32_t, int32_t y) { return 116 + 16 - 1 - y; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roll);
    LayerRecord* r = AddTiled("W0/a", 200, 100, 64, 32, pic, 1);
    // Hundredths of a pixel: (232, 116), the centre of the 64 x 32 picture placed at (200, 100).
    r->mPivotX = 23200;
    r->mPivotY = 11600;
    // 9000 and 18000 are the two turns the maps above describe.
    r->mRotation[2] = c.roll;
    const Bytes frame = GpuFrame();
    int wrong = 0;
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        // In the 9000 case pixel (0, 0), centred 31.5 left of and 15.5 above the pivot, lands
        // centred 15.5 right of and 31.5 above it, at column 247 and row 84.
        const uint32_t want = At(pic, 64, x, y), got = At(frame, kW, c.mapX(x, y), c.mapY(x, y));
        for (int ch = 0; ch < 3; ++ch)
          if (std::abs(int(want >> (8 * ch) & 255) - int(got >> (8 * ch) & 255)) > 1) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    // Released so the next case makes W0/a afresh.
    ReleaseObjectNode(Node("W0/a"));
  }
}

TEST_F(GpuOpenGlTest, CrossFadeMixesTheSecondLayer) {
  for (int16_t fade : {0, 128, 256}) {
    SCOPED_TRACE(fade);
    // The second picture is hidden, so it shows only through the cross-fade.
    LayerRecord* second = AddTiled("W0/b", 0, 0, 32, 32, FlatPicture(32, 32, 0xFF20E060), 1);
    second->mVisible = 0;
    LayerRecord* r = AddTiled("W0/a", 0, 0, 32, 32, FlatPicture(32, 32, 0xFFC04010), 2);
    std::strcpy(r->mCrossFadeName, ":W0/b");
    r->mCrossFade = fade;
    const Bytes frame = GpuFrame();
    const uint8_t from[3] = {0x10, 0x40, 0xC0}, to[3] = {0x60, 0xE0, 0x20};
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(frame[(5 * kW + 5) * 4 + ch], from[ch] + (to[ch] - from[ch]) * fade / 256.0, 1.0) << ch;
    ReleaseObjectNode(Node("W0/a"));
    ReleaseObjectNode(Node("W0/b"));
  }
}

TEST_F(GpuOpenGlTest, SixteenBitTexturesKeepTheUpperFourBits) {
  ReleaseDirect3D();
  // The depth is set between release and start, so the device starts with it.
  g_TextureBits = 16;
  ASSERT_EQ(StartDevice(), kDeviceReady);
  const Bytes pic = RandomPicture(32, 4, 34);
  AddTiled("W0/a", 0, 0, 32, 4, pic, 1);
  const Bytes frame = GpuFrame();
  for (int32_t x = 0; x < 32; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(frame[x * 4 + c], (pic[x * 4 + c] >> 4) * 17) << x;
  // g_TextureBits is a global, so it goes back to 32 for later tests.
  g_TextureBits = 32;
}

TEST_F(GpuOpenGlTest, TheGrabDrawsOneLayerIntoAnotherAtWindowSize) {
  const Bytes pic = RandomPicture(50, 40, 35);
  AddTiled("W0/a", 5, 6, 50, 40, pic, 1);
  ObjectNode* dest = CreateObjectNode(CgRoot(), "G", 0, 1);
  ASSERT_NE(GetLayerRecord(dest), nullptr);
  EXPECT_EQ(GrabLayerGpu(*LayerOf(Node("W0/a")), dest), 0);
  const LayerRecord* d = LayerOf(dest);
  // The grab gives the destination the window's size, whatever the source's size.
  ASSERT_EQ(d->mWidth, kW);
  ASSERT_EQ(d->mHeight, kH);
  const Bytes got(d->mPixels, d->mPixels + static_cast<size_t>(kW) * kH * 4);
  // The picture's corners land at its position: (5, 6) and (5 + 49, 6 + 39).
  EXPECT_EQ(At(got, kW, 5, 6) & 0xFFFFFF, At(pic, 50, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(At(got, kW, 54, 45) & 0xFFFFFF, At(pic, 50, 49, 39) & 0xFFFFFF);
  EXPECT_EQ(At(got, kW, 4, 6), 0u);
}

TEST_F(GpuOpenGlTest, TheDeviceMovesToTheFrameThreadAndIsReleasedAfterIt) {
  const Bytes pic = RandomPicture(40, 30, 36);
  AddTiled("W0/a", 3, 4, 40, 30, pic, 1);
  MakeReadBackLayer();
  // Start-up lets go of the context; the frame thread takes it and keeps it until it ends.
  g_GpuDevice->Detach();
  std::thread frame([] { DrawFrameD3D(); });
  frame.join();
  EXPECT_EQ(At(Bytes(readBack_->mPixels, readBack_->mPixels + kW * kH * 4), kW, 3, 4) & 0xFFFFFF,
            At(pic, 40, 0, 0) & 0xFFFFFF);
  // Shutdown on this thread releases everything without the context.
  ReleaseDirect3D();
  // Released tiles leave null slots, and the counter shows no texture left alive.
  EXPECT_EQ(LayerOf(Node("W0/a"))->mTextures[0], nullptr);
  EXPECT_EQ(plat::g_GpuCounters.texturesAlive, 0);
}

}  // namespace
}  // namespace gt
