// E-mote players on the GPU path with a stand-in driver: loading the bridge, the driver object per device, what a
// drawn frame hands each player, the pending steps of the frame pacing, releases (layer, reset, image effects),
// and on Mesa's llvmpipe where the driver's square lands in the frame.
#include "graphics/emote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "graphics/cg_effects.h"
#include "graphics/emote_matrices.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "graphics/layer_hooks.h"
#include "platform/sdl/gl_device.h"
#include "plugins/providers.h"
#include "tests/render/gpu_fixture.h"
#include "tests/support/emote_provider.h"

namespace gt {
namespace {

using emote_test::Calls;
using emote_test::Ordinals;
using emote_test::Player;
using plat::g_GpuCounters;
using Ords = std::vector<uint16_t>;

class EmoteTest : public GpuTest {
 protected:
  void Start(plat::GpuDeviceFactory factory) {
    emote_test::RegisterProvider();
    ASSERT_EQ(LoadEmoteDriver(), 0);
    ASSERT_EQ(g_EmoteAvailable, 1);
    StartEngine(factory);
    ASSERT_EQ(StartDevice(), kDeviceReady);
  }
  void SetUp() override { Start(&plat::MakeRecordingGpuDevice); }
  void TearDown() override {
    GpuTest::TearDown();
    FreeEmoteBridge();
    ResetPluginProvidersForTests();
  }

  // A window-size layer of window 0's scene holding player n, tiled as a player's layer and put into a slot.
  LayerRecord* AddPlayer(const std::string& path, int n, int64_t x, int64_t y, DrawOrderKey key) {
    LayerRecord* r = AddLeaf(path, x, y, kW, kH, Bytes(), key);
    r->mEmotePlayer = Player(n);
    r->mGpuKind = 2;
    r->mSkipDirty = 1;
    EXPECT_EQ(PasteLayerSprite(*r, 0, 0, 0), 0);
    EXPECT_GE(RegisterEmotePlayer(*r), 0);
    return r;
  }
  int Slot(const LayerRecord* r) {
    for (int i = 0; i < kEmotePlayerSlots; ++i)
      if (g_EmotePlayers[i] == r) return i;
    return -1;
  }
};

TEST_F(EmoteTest, TheBridgeLoadsOnlyBesideTheDriverAndGoesLast) {
  // With both modules: the driver is only looked at (freed at once) and every ordinal of the table is fetched.
  EXPECT_EQ(FreedPluginModules(), std::vector<std::string>{"emotedriver.dll"});
  for (uint16_t o : {1, 2, 3, 101, 121, 201, 256}) EXPECT_NE(g_EmoteEntries.At(o), nullptr) << o;
  for (uint16_t o : {0, 4, 100, 122, 200, 257}) EXPECT_EQ(g_EmoteEntries.At(o), nullptr) << o;
  EXPECT_TRUE(HookEmoteDriverLoaded());

  // Without the driver the bridge is not loaded even though it is there.
  FreeEmoteBridge();
  emote_test::RegisterProvider(false);
  EXPECT_EQ(LoadEmoteDriver(), 0);
  EXPECT_EQ(g_EmoteAvailable, 0);
  EXPECT_EQ(g_EmoteEntries.At(2), nullptr);
  EXPECT_FALSE(HookEmoteDriverLoaded());

  // Through the module loading of start-up: E-mote switches GPU drawing on; the bridge is freed after every other
  // module.
  emote_test::RegisterProvider();
  g_UseD3D = 0;
  g_DrawModeFlag = 3;
  g_DisplayOption6 = 1;
  LoadPluginDlls();
  EXPECT_EQ(g_EmoteAvailable, 1);
  EXPECT_EQ(g_UseD3D, 1);
  EXPECT_EQ(g_DrawModeFlag, 1);
  EXPECT_EQ(g_DisplayOption6, 0);
  FreePluginDlls();
  ASSERT_FALSE(FreedPluginModules().empty());
  EXPECT_EQ(FreedPluginModules().back(), "ZEZuduv.dll");
  EXPECT_EQ(g_EmoteAvailable, 0);
}

TEST_F(EmoteTest, TheDeviceStartMakesTheDriverObjectOnce) {
  // Start-up made it with {device, 0, 0} and started it with 0.
  ASSERT_EQ(Ordinals(), (Ords{2, 110}));
  EXPECT_EQ(Calls()[0].handle, g_GpuDevice);
  EXPECT_EQ(Calls()[0].ints, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(Calls()[1].handle, emote_test::DriverObject());
  EXPECT_EQ(Calls()[1].ints, (std::vector<int32_t>{0}));
  EXPECT_EQ(g_EmoteDriver, emote_test::DriverObject());
  // The players' view of start-up: a 1 x 1 target.
  EXPECT_FLOAT_EQ(g_GpuCounters.transforms[2].m[0][0], 1.0f);
  // Starting again lets the players and the old driver object go first.
  AddPlayer("W0/e", 1, 0, 0, 1);
  Calls().clear();
  EXPECT_EQ(InitEmoteDevice(g_GpuDevice), 0);
  EXPECT_EQ(Ordinals(), (Ords{202, 102, 2, 110}));
}

TEST_F(EmoteTest, AWithdrawnOrdinalIsNeverCalled) {
  ReleaseAllEmotePlayers();
  FreeEmoteBridge();
  emote_test::RegisterProvider();
  WithdrawPluginEntry("ZEZuduv.dll", 2);
  WithdrawPluginEntry("ZEZuduv.dll", 254);
  ASSERT_EQ(LoadEmoteDriver(), 0);
  EXPECT_EQ(g_EmoteEntries.At(2), nullptr);
  // No driver object can be made, so none is started either.
  EXPECT_EQ(InitEmoteDevice(g_GpuDevice), 1);
  LayerRecord* r = AddPlayer("W0/e", 1, 0, 0, 1);
  g_EmotePendingSteps[Slot(r)] = 16;
  MakeReadBackLayer();
  GpuFrame();
  // The frame's calls go on without the step.
  EXPECT_EQ(Ordinals(), (Ords{220, 222, 224, 256}));
  EXPECT_EQ(g_EmotePendingSteps[Slot(r)], 0);
}

TEST_F(EmoteTest, AFrameHandsEachPlayerItsPlaceThenStepsAndDrawsIt) {
  LayerRecord* r = AddPlayer("W0/e", 1, 0, 0, 1);
  r->mEmoteOffsetX100 = 2000;  // a = 10
  r->mEmoteOffsetY100 = 1000;  // b = 5
  r->mScaleX = 15000;
  r->mRotation[2] = 9000;
  g_EmotePendingSteps[Slot(r)] = 16;
  MakeReadBackLayer();
  Calls().clear();
  const int64_t clears = g_GpuCounters.clears;
  GpuFrame();
  ASSERT_EQ(Ordinals(), (Ords{220, 222, 224, 254, 256}));
  for (const auto& c : Calls()) EXPECT_EQ(c.handle, Player(1));
  EXPECT_EQ(Calls()[0].floats, (std::vector<float>{-10, 5, 0, 0}));
  EXPECT_EQ(Calls()[1].floats, (std::vector<float>{1.5f, 0, 0}));
  EXPECT_FLOAT_EQ(Calls()[2].floats[0], -1.5707964f);
  EXPECT_FLOAT_EQ(Calls()[3].floats[0], 0.96f);  // 16 ms in 60-per-second frames
  EXPECT_EQ(g_EmotePendingSteps[Slot(r)], 0);
  // The player's target was cleared to grey (the back buffer to transparent black).
  EXPECT_EQ(g_GpuCounters.clears, clears + 2);
  EXPECT_EQ(g_GpuCounters.lastClearColour, 0x808080u);
  // The layer is drawn like any other, once, at the origin and at its full size.
  EXPECT_EQ(g_GpuCounters.quads, 1);
  // A step taken is not taken again.
  Calls().clear();
  GpuFrame();
  EXPECT_EQ(Ordinals(), (Ords{220, 222, 224, 256}));
  // A layer without a player, or hidden, calls nothing.
  r->mVisible = 0;
  Calls().clear();
  GpuFrame();
  EXPECT_EQ(Ordinals(), Ords{});
  r->mVisible = 1;
  ReleaseEmotePlayer(*r);
  r->mGpuKind = 2;
  Calls().clear();
  GpuFrame();
  EXPECT_EQ(Ordinals(), Ords{});
}

TEST_F(EmoteTest, TheTransformsOfAPlayerAtTheOriginOfA1280By720Frame) {
  LayerRecord* r = AddPlayer("W0/e", 1, 0, 0, 1);
  g_BackBufferWidth = 1280;
  g_BackBufferHeight = 720;
  ASSERT_EQ(DrawEmoteLayer(*r), 0);
  // Camera (-640, -360): the eye at (639.5, 360.5, 360) looking down z with y down, x mirrored.
  const plat::GpuMatrix& world = g_GpuCounters.transforms[0];
  const plat::GpuMatrix& view = g_GpuCounters.transforms[1];
  const plat::GpuMatrix& proj = g_GpuCounters.transforms[2];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(world.m[i][j], i == j ? 1.0f : 0.0f);
  const float wantView[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {-639.5f, 360.5f, 360, 1}};
  const float wantProj[4][4] = {{0.5625f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_FLOAT_EQ(view.m[i][j], wantView[i][j]) << i << j;
      EXPECT_FLOAT_EQ(proj.m[i][j], wantProj[i][j]) << i << j;
    }
  // A height of 0 makes a 1 x 1 target; an angle turns the world about z, clockwise on the screen.
  SetEmoteTransforms(500, 0, 0, 0, 90);
  EXPECT_FLOAT_EQ(g_GpuCounters.transforms[2].m[0][0], 1.0f);
  EXPECT_NEAR(g_GpuCounters.transforms[0].m[0][0], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(g_GpuCounters.transforms[0].m[0][1], -1.0f);
}

TEST_F(EmoteTest, ThePacingGivesEveryLivePlayerTheElapsedTime) {
  LayerRecord* a = AddPlayer("W0/a", 1, 0, 0, 1);
  LayerRecord* b = AddPlayer("W0/b", 2, 0, 0, 2);
  EXPECT_TRUE(EmotePlayerAnimating());
  Calls().clear();
  AdvanceEmotePlayers(20);
  EXPECT_EQ(Ordinals(), Ords{});
  EXPECT_EQ(g_EmotePendingSteps[Slot(a)], 20.0f);
  // A step not taken by a drawn frame is taken by the next pacing, before the new one is given.
  AdvanceEmotePlayers(10001);
  ASSERT_EQ(Ordinals(), (Ords{254, 254}));
  EXPECT_FLOAT_EQ(Calls()[0].floats[0], 1.2f);
  EXPECT_EQ(g_EmotePendingSteps[Slot(b)], 16.0f);  // a long pause counts as one frame
  ReleaseEmotePlayer(*a);
  ReleaseEmotePlayer(*b);
  EXPECT_FALSE(EmotePlayerAnimating());
  AdvanceEmotePlayers(20);
  for (float s : g_EmotePendingSteps) EXPECT_EQ(s, 0.0f);
}

TEST_F(EmoteTest, AResetReleasesEveryPlayerAndTheDriverThenMakesANewOne) {
  LayerRecord* a = AddPlayer("W0/a", 1, 0, 0, 1);
  LayerRecord* b = AddPlayer("W0/b", 2, 0, 0, 2);
  MakeReadBackLayer();
  Calls().clear();
  g_RedrawNeeded = 0;
  g_DeviceResetRequested = 1;
  GpuFrame();
  ASSERT_GE(Calls().size(), 5u);
  const Ords ords = Ordinals();
  EXPECT_EQ(Ords(ords.begin(), ords.begin() + 5), (Ords{202, 202, 102, 2, 110}));
  EXPECT_EQ(Calls()[0].handle, Player(1));
  EXPECT_EQ(Calls()[1].handle, Player(2));
  EXPECT_EQ(Calls()[2].handle, emote_test::DriverObject());
  // The new driver draws with the new device.
  EXPECT_EQ(Calls()[3].handle, g_GpuDevice);
  EXPECT_EQ(Calls().size(), 5u);  // the layers hold no player any more
  EXPECT_EQ(a->mEmotePlayer, nullptr);
  EXPECT_EQ(b->mGpuKind, 0);
  EXPECT_FALSE(EmotePlayerAnimating());
  EXPECT_EQ(g_RedrawNeeded, 1);
  // The device's release lets the driver object go with it.
  Calls().clear();
  ReleaseDirect3D();
  EXPECT_EQ(Ordinals(), (Ords{102}));
  EXPECT_EQ(g_EmoteDriver, nullptr);
}

TEST_F(EmoteTest, ReleasingALayerReleasesItsPlayerOnly) {
  LayerRecord* a = AddPlayer("W0/a", 1, 0, 0, 1);
  AddPlayer("W0/b", 2, 0, 0, 2);
  LayerRecord* plain = AddTiled("W0/c", 0, 0, 64, 64, Bytes(), 3);
  Calls().clear();
  ReleaseEmotePlayer(*plain);
  EXPECT_EQ(Ordinals(), Ords{});
  const int slot = Slot(a);
  ReleaseObjectNode(Node("W0/a"));
  ASSERT_EQ(Ordinals(), (Ords{202}));
  EXPECT_EQ(Calls()[0].handle, Player(1));
  EXPECT_EQ(g_EmotePlayers[slot], nullptr);
  EXPECT_TRUE(EmotePlayerAnimating());
}

// Effects 8 and 9 to a destination move the source's player with the picture; other effects leave it.
struct HandOverCase {
  int effect;
  bool moves;
};
class EmoteHandOverTest : public EmoteTest, public testing::WithParamInterface<HandOverCase> {};

TEST_P(EmoteHandOverTest, ThePlayerGoesWithThePicture) {
  const HandOverCase& c = GetParam();
  LayerRecord* src = AddPlayer("W0/s", 1, 0, 0, 1);
  LayerRecord* dst = AddPlayer("W0/d", 2, 0, 0, 2);
  const int srcSlot = Slot(src), dstSlot = Slot(dst);
  Calls().clear();
  ASSERT_EQ(ApplyCgEffect(c.effect, Node("W0/s"), Node("W0/d"), 0, 0, 15, 15, 1, 0, true, 0), 0);
  if (!c.moves) {
    EXPECT_EQ(Ordinals(), Ords{});
    EXPECT_EQ(src->mEmotePlayer, Player(1));
    EXPECT_EQ(dst->mEmotePlayer, Player(2));
    return;
  }
  // The destination's own player is released first.
  ASSERT_EQ(Ordinals(), (Ords{202}));
  EXPECT_EQ(Calls()[0].handle, Player(2));
  EXPECT_EQ(dst->mEmotePlayer, Player(1));
  EXPECT_EQ(dst->mGpuKind, 2);
  EXPECT_EQ(src->mEmotePlayer, nullptr);
  EXPECT_EQ(g_EmotePlayers[srcSlot], dst);
  EXPECT_EQ(g_EmotePlayers[dstSlot], nullptr);
  // Later steps and releases reach the player through its new layer.
  Calls().clear();
  ReleaseObjectNode(Node("W0/s"));
  EXPECT_EQ(Ordinals(), Ords{});
  ReleaseObjectNode(Node("W0/d"));
  ASSERT_EQ(Ordinals(), (Ords{202}));
  EXPECT_EQ(Calls()[0].handle, Player(1));
  EXPECT_FALSE(EmotePlayerAnimating());
}

TEST_F(EmoteTest, AnEffectOntoItsOwnLayerKeepsThePlayer) {
  LayerRecord* r = AddPlayer("W0/s", 1, 0, 0, 1);
  const int slot = Slot(r);
  Calls().clear();
  ASSERT_EQ(ApplyCgEffect(8, Node("W0/s"), Node("W0/s"), 0, 0, 15, 15, 1, 0, true, 0), 0);
  EXPECT_EQ(Ordinals(), Ords{});
  EXPECT_EQ(r->mEmotePlayer, Player(1));
  EXPECT_EQ(g_EmotePlayers[slot], r);
}

INSTANTIATE_TEST_SUITE_P(Effects, EmoteHandOverTest,
                         testing::Values(HandOverCase{8, true}, HandOverCase{9, true}, HandOverCase{2, false}),
                         [](const auto& info) { return "Effect" + std::to_string(info.param.effect); });

class EmoteOpenGlTest : public EmoteTest {
 protected:
  void SetUp() override {
    if (!EglAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context through EGL here";
    Start(&plat::MakeEglGpuDevice);
  }
};

// The pixels whose colour is the driver's square: the smallest rectangle holding them, and how many there are.
struct Found {
  int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int64_t count = 0;
};
Found FindSquare(const Bytes& frame) {
  Found f;
  const uint32_t c = emote_test::kSquareColour;
  for (int32_t y = 0; y < GpuTest::kH; ++y)
    for (int32_t x = 0; x < GpuTest::kW; ++x) {
      const uint8_t* p = &frame[(static_cast<size_t>(y) * GpuTest::kW + x) * 4];
      if (p[0] == (c & 255) && p[1] == ((c >> 8) & 255) && p[2] == ((c >> 16) & 255)) {
        f.x0 = std::min(f.x0, x);
        f.y0 = std::min(f.y0, y);
        f.x1 = std::max(f.x1, x);
        f.y1 = std::max(f.y1, y);
        ++f.count;
      }
    }
  return f;
}

TEST_F(EmoteOpenGlTest, TheSquareLandsWhereTheMatricesPutIt) {
  // A white backdrop under the player's layer: the player's grey clear is transparent, the square opaque.
  AddTiled("W0/bg", 0, 0, kW, kH, FlatPicture(kW, kH, 0xFFFFFFFF), 1);
  LayerRecord* r = AddPlayer("W0/e", 1, 100, 50, 2);
  r->mEmoteOffsetX100 = 1000;  // a = 5
  r->mEmoteOffsetY100 = 600;   // b = 3
  const Bytes frame = GpuFrame();
  // By hand: camera (100 - 5 - 320, 50 - 3 - 180) = (-225, -133); the eye at (224.5, 133.5, 180), x mirrored,
  // x scaled by 360 / 640 and divided by the depth 180. A model point (x, y) lands at D3D screen (95.5 - x,
  // 46.5 + y), pixel centres on whole coordinates: the square (-8..8) spans x 87.5..103.5 and y 38.5..54.5, the
  // pixels 88..103 and 39..54.
  float probe[4];
  const plat::GpuMatrix wvp = emote::Multiply(emote::Multiply(g_GpuCounters.transforms[0], g_GpuCounters.transforms[1]),
                                              g_GpuCounters.transforms[2]);
  emote::Transform(wvp, 0, 0, 0, probe);
  EXPECT_NEAR((probe[0] / probe[3] + 1) * kW / 2, 95.5, 1e-3);
  EXPECT_NEAR((1 - probe[1] / probe[3]) * kH / 2, 46.5, 1e-3);
  const Found f = FindSquare(frame);
  EXPECT_EQ(f.x0, 88);
  EXPECT_EQ(f.x1, 103);
  EXPECT_EQ(f.y0, 39);
  EXPECT_EQ(f.y1, 54);
  EXPECT_EQ(f.count, 16 * 16);
  // Around it the backdrop shows through the player's clear.
  const uint8_t* outside = &frame[(static_cast<size_t>(60) * kW + 120) * 4];
  EXPECT_EQ(outside[0], 255);
  EXPECT_EQ(outside[1], 255);
  EXPECT_EQ(outside[2], 255);
}

}  // namespace
}  // namespace gt
