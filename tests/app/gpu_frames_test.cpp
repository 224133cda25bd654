// A game that draws its layers on the GPU (OpenGL on Mesa's llvmpipe through EGL) shows every frame: each picture
// that reaches the window is the CPU compositor's picture of the same scene, also after the window was minimised
// and activated again and after the device was made anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "files/file_access.h"
#include "graphics/gpu_renderer.h"
#include "graphics/dirty_regions.h"
#include "graphics/gpu_state.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_tree.h"
#include "platform/headless/headless.h"
#include "platform/sdl/gl_device.h"
#include "platform/window.h"
#include "render/compositor.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "script/script_system.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/assembler.h"
#include "tools/qvmake/image_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kW = 320, kH = 240, kSide = 64;
// The sprite walks for this many frames, then stays and only turns (its pivot is set while it walks) up to frame
// 17, then nothing changes.
constexpr int kWalkFrames = 8;

// The sprite moves and turns a quarter each frame about its own middle, so that the CPU, which cannot turn a
// picture, shows the same scene with a picture turned beforehand.
constexpr char kScript[] =
    "global int t = 0\n"
    "global int x = 20\n"
    "global int y = 10\n"
    "SYSTEM_START:\n"
    "system func=80\n"
    "cg name=\"bg\", num=1, file=\"bg\", texture=1\n"
    "cg name=\"sp\", num=2, file=\"sp\", texture=1, x=20, y=10, pivotx=5200, pivoty=4200, rotz=9000\n"
    "loop\n"
    "  wait frames=1\n"
    "  t += 1\n"
    "  if t <= 8\n"
    "    x = 20 + t * 23\n"
    "    y = 10 + t * 13\n"
    "    cg name=\"sp\", num=2, x=x, y=y, pivotx=(x + 32) * 100, pivoty=(y + 32) * 100, rotz=((t + 1) % 4) * 9000\n"
    "  elif t <= 17\n"
    "    cg name=\"sp\", num=2, rotz=((t + 1) % 4) * 9000\n"
    "  endif\n"
    "endloop\n";

Bytes Png(int32_t w, int32_t h, uint32_t seed, bool alpha) {
  RgbaImage img(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(rng());
  if (!alpha)
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  std::string error;
  Bytes png = EncodePng(img, PngColour::kRgba, error);
  EXPECT_FALSE(png.empty()) << error;
  return png;
}

// The square picture turned by `quarters` quarter turns the way the GPU turns it.
Bytes Turned(const uint8_t* p, int quarters) {
  Bytes out(static_cast<size_t>(kSide) * kSide * 4);
  const int32_t n = kSide - 1;
  for (int32_t v = 0; v < kSide; ++v)
    for (int32_t u = 0; u < kSide; ++u) {
      int32_t x = u, y = v;
      switch (quarters & 3) {
        case 1: x = v, y = n - u; break;
        case 2: x = n - u, y = n - v; break;
        case 3: x = n - v, y = u; break;
        default: break;
      }
      std::memcpy(&out[(static_cast<size_t>(v) * kSide + u) * 4], p + (static_cast<size_t>(y) * kSide + x) * 4, 4);
    }
  return out;
}

class GpuFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    if (plat::MakeEglGpuDevice()->Make(4, 4) != 0) GTEST_SKIP() << "no OpenGL 3.3 core context through EGL here";
    std::string error;
    AssembledGame game;
    ASSERT_TRUE(AssembleScripts({{"main.qvs", kScript}}, game, error)) << error;
    AssembleOptions options;
    options.config.width = kW;
    options.config.height = kH;
    for (const auto& f : WriteGameFiles(game, options).files) dir_.Write(f.first, f.second);
    dir_.Write("bg.png", Png(kW, kH, 1, false));
    dir_.Write("sp.png", Png(kSide, kSide, 2, true));
    dir_.Write("qvcfg.dat", Bytes(128, 0));  // the default settings want GPU drawing
    plat::ResetWindowsForTests();
    g_LinkFileCount = 0;  // the scripts come from the folder, not from a compiler link an earlier test made
    ASSERT_TRUE(engine_.Locate(dir_.path(), {}, true));
    plat::SetGpuDeviceFactory(&plat::MakeEglGpuDevice);
    ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
    g_FrameSkipOn = 0;  // a slow frame must still be drawn
    window_ = g_Windows[0]->mWindow;
    Activate(true);
  }
  void TearDown() override {
    ShutDownEngine();
    // What this run put into the layer tree goes with it (the tree outlives the run).
    for (const char* path : {"CPU", "W0/bg.1", "W0/sp.2"})
      if (ObjectNode* n = CgRoot() ? FindObjectNode(CgRoot(), path, 2) : nullptr) ReleaseObjectNode(n);
    FreeScriptSystemForTests();
    ResetPresentationForTests();
    ResetMainLoopForTests();
    g_GpuLayerDrawing = 0;
    g_UseD3D = 1;
    plat::g_GpuCounters = plat::GpuCounters{};
    plat::SetGpuDeviceFactory(nullptr);
  }

  void Inject(uint32_t message, uint64_t wParam, int64_t lParam = 0) {
    engine_.backend().InjectMessage(window_, message, wParam, lParam);
    plat::GetBackend().PumpEvents();
    DrainMessages();
  }
  void Activate(bool on) { Inject(plat::WM_ACTIVATE, on ? plat::WA_ACTIVE : plat::WA_INACTIVE); }

  // One frame as the main loop runs it: the tick, then the paint it asked for.
  void Tick() {
    ASSERT_EQ(RunFrameTick(), 0) << g_ErrorReportText;
    DrainMessages();
    if (g_FirstFrameDone) StartPendingGpuDrawing();
  }

  // What the window shows.
  Bytes Shown() {
    const auto& s = engine_.backend().windows.at(window_);
    EXPECT_EQ(s.client.width, kW);
    EXPECT_EQ(s.client.height, kH);
    return s.surface;
  }

  // The CPU compositor's picture of the scene: untiled twins of the two layers in a group of their own, the
  // sprite's picture turned as the GPU turns it.
  Bytes CpuPicture() {
    const LayerRecord* bg = LayerOf(FindObjectNode(CgRoot(), "W0/bg.1", 0));
    const LayerRecord* sp = LayerOf(FindObjectNode(CgRoot(), "W0/sp.2", 0));
    EXPECT_TRUE(bg && sp && bg->mPixels && sp->mPixels);
    if (!bg || !sp || !bg->mPixels || !sp->mPixels) return {};
    const int quarters = static_cast<int>(sp->mRotation[2] / 9000.0f);
    EXPECT_EQ(sp->mRotation[2], quarters * 9000.0f);
    // The turn is about the sprite's middle.
    EXPECT_EQ(sp->mPivotX, (sp->mX + kSide / 2) * 100);
    EXPECT_EQ(sp->mPivotY, (sp->mY + kSide / 2) * 100);
    if (!cpu_) {
      cpu_ = MakeCgBuffer("CPU", kW, kH, 90);
      EXPECT_NE(cpu_, nullptr);
      twinBg_ = Twin("CPU/bg", 1, bg->mPixels, kW, kH);
      twinSp_ = Twin("CPU/sp", 2, nullptr, kSide, kSide);
      twinSp_->mTransparent = 1;
    }
    const Bytes turned = Turned(sp->mPixels, quarters);
    std::memcpy(twinSp_->mPixels, turned.data(), turned.size());
    twinSp_->mX = sp->mX;
    twinSp_->mY = sp->mY;
    cpu_->mDirtyPresent = 1;
    cpu_->mFullRedraw = 1;
    cpu_->mDirtyRect = Rect64{0, 0, kW - 1, kH - 1};
    EXPECT_EQ(ComposeLayerTree(FindObjectNode(CgRoot(), "CPU", 1), ComposeTarget{ComposeMode::kOffscreen, -1},
                               Rect64{0, 0, kW - 1, kH - 1}),
              0);
    return Bytes(cpu_->mPixels, cpu_->mPixels + static_cast<size_t>(kW) * kH * 4);
  }

  LayerRecord* Twin(const std::string& path, DrawOrderKey key, const uint8_t* pixels, int32_t w, int32_t h) {
    LayerRecord* r = GetLayerRecord(CreateObjectNode(CgRoot(), path, 0, key));
    uint8_t* block = AllocPixelBlock(w, h);
    if (pixels) std::memcpy(block, pixels, static_cast<size_t>(w) * h * 4);
    AttachCgPixels(r, block, w, h);
    return r;
  }

  // Ticks `frames` frames; each picture shown must be the CPU's picture within the GPU tests' tolerance.
  void ExpectFramesMatch(int frames, const char* when) {
    for (int i = 0; i < frames; ++i) {
      SCOPED_TRACE(std::string(when) + ", frame " + std::to_string(i));
      Tick();
      const Bytes shown = Shown(), cpu = CpuPicture();
      ASSERT_EQ(shown.size(), cpu.size());
      int most = 0, at = -1;
      for (size_t p = 0; p < shown.size(); p += 4)
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(int{shown[p + c]} - int{cpu[p + c]});
          if (d > most) most = d, at = static_cast<int>(p / 4);
        }
      EXPECT_LE(most, 2) << "at " << at % kW << ", " << at / kW;
      if (most > 2) return;
    }
  }

  HeadlessEngine engine_;
  TempDir dir_;
  plat::WindowHandle window_ = 0;
  LayerRecord* cpu_ = nullptr;
  LayerRecord* twinBg_ = nullptr;
  LayerRecord* twinSp_ = nullptr;
};

TEST_F(GpuFramesTest, EveryFrameOfAMovingTurningSpriteReachesTheWindow) {
  ExpectFramesMatch(kWalkFrames + 4, "walking");
  EXPECT_NE(g_GpuDevice, nullptr);
  EXPECT_EQ(g_GpuLayerDrawing, 1);
}

TEST_F(GpuFramesTest, TheSpriteStaysAfterMinimiseActivationAndANewDevice) {
  ExpectFramesMatch(kWalkFrames + 1, "walking");
  // Minimised and given back: the window loses the focus and gets it again.
  Activate(false);
  Inject(plat::WM_SIZE, plat::SIZE_MINIMIZED);
  Inject(plat::WM_SIZE, plat::SIZE_RESTORED, static_cast<int64_t>(kH) << 16 | kW);
  Activate(true);
  ExpectFramesMatch(3, "after the activation");
  // A focus change alone.
  Activate(false);
  Activate(true);
  ExpectFramesMatch(2, "after a focus change");
  // The device is made anew, as a change of the window's size asks.
  const int64_t devices = plat::g_GpuCounters.devicesMade;
  g_DeviceResetRequested = 1;
  ExpectFramesMatch(3, "after a new device");
  EXPECT_EQ(plat::g_GpuCounters.devicesMade, devices + 1);
  // The script changes nothing now; the scene is still marked changed, as the tray icon's menu marks it.
  ExpectFramesMatch(1, "standing");
  MarkLayerDirty(g_Windows[0]->mSceneNode);
  ExpectFramesMatch(2, "a scene marked changed");
}

}  // namespace
