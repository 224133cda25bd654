// The GPU path on the recording device: which calls a frame makes, what tiling makes, and what injected faults do
// to start-up, resets and the frames after them.
#include <gtest/gtest.h>

#include <cstring>

#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "pixels/blend_modes.h"
#include "render/compositor.h"
#include "render/present.h"
#include "tests/render/gpu_fixture.h"

namespace gt {
namespace {

using plat::g_GpuCounters;
using plat::g_GpuFaults;

// The recording device counts every call in g_GpuCounters and fails where g_GpuFaults says;
// StartEngine zeroes both, so each test's counts start from its own set-up.
class GpuRecordingTest : public GpuTest {
 protected:
  void SetUp() override {
    StartEngine(&plat::MakeRecordingGpuDevice);
    ASSERT_EQ(StartDevice(), kDeviceReady);
  }
};

struct TilingCase {
  // deviceCap 0 stands for the 8192 limit; layerMaxWidth goes to the tiler as its third argument.
  int32_t width, height, layerMaxWidth, deviceCap;
  std::vector<int32_t> columns, rows;
};

TEST_F(GpuRecordingTest, TilesArePowersOfTwoWithinEveryLimit) {
  // 600 wide splits into 512 and 128 for the 88 left over, and 300 high into 256 and 64 for the 44
  // left; a cap of 256 gives 256, 256 and 128 instead, and a limit of 64 cuts 300 into five 64s.
  const TilingCase cases[] = {
      {600, 300, 0, 0, {512, 128}, {256, 64}},      {100, 10, 0, 0, {512}, {16}},
      {1000, 100, 0, 0, {512, 512}, {128}},         {600, 300, 0, 256, {256, 256, 128}, {256, 64}},
      {300, 40, 64, 0, {64, 64, 64, 64, 64}, {64}},
  };
  for (const TilingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " limit " << c.layerMaxWidth << " cap "
                                    << c.deviceCap);
    g_MaxTextureWidth = g_MaxTextureHeight = c.deviceCap > 0 ? c.deviceCap : 8192;
    LayerRecord* r = AddLeaf("W0/t", 0, 0, c.width, c.height, RandomPicture(c.width, c.height, 1), 1);
    ASSERT_EQ(PasteLayerSprite(*r, 0, c.layerMaxWidth, 0), 0);
    ASSERT_EQ(r->mTileColumns, c.columns.size());
    ASSERT_EQ(r->mTileRows, c.rows.size());
    for (size_t i = 0; i < c.columns.size(); ++i) EXPECT_EQ(r->mTileWidths[i], c.columns[i]);
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(r->mTileHeights[i], c.rows[i]);
    EXPECT_EQ(r->mGpuKind, 1);
    // The pivot is the picture's centre in 1/100 pixel.
    EXPECT_EQ(r->mPivotX, c.width * 50);
    EXPECT_EQ(r->mPivotY, c.height * 50);
    const size_t tiles = c.columns.size() * c.rows.size();
    // Tiles fill the first slots in order and every slot after them stays empty.
    for (size_t i = 0; i < kTextureSlots; ++i) EXPECT_EQ(r->mTextures[i] != nullptr, i < tiles) << i;
    // Released so the next case tiles a new W0/t.
    ReleaseObjectNode(Node("W0/t"));
  }
}

TEST_F(GpuRecordingTest, TooManyTilesAreRefusedBeforeAnyIsMade) {
  struct Case {
    int32_t width, height, layerMaxWidth;
  } cases[] = {{8192, 4352, 0}, {8192, 16, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // Boxes are cleared so each case sees only its own.
    engine_.backend().messageBoxes.clear();
    LayerRecord* r = AddLeaf("W0/big", 0, 0, c.width, c.height, Bytes(), 1);
    // The texture count before the attempt; the refusal must leave it unchanged, so the check
    // comes before any tile is made.
    const int64_t made = g_GpuCounters.texturesMade;
    EXPECT_EQ(PasteLayerSprite(*r, 0, c.layerMaxWidth, 0), -1);
    EXPECT_EQ(g_GpuCounters.texturesMade, made);
    EXPECT_EQ(r->mGpuKind, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"TXNUM Overflow Error."});
    ReleaseObjectNode(Node("W0/big"));
  }
}

TEST_F(GpuRecordingTest, RetilingReleasesTheTexturesItReplaces) {
  LayerRecord* r = AddLeaf("W0/t", 0, 0, 600, 300, Bytes(), 1);
  LayerRecord* other = AddLeaf("W0/u", 0, 0, 100, 100, Bytes(), 2);
  ASSERT_EQ(PasteLayerSprite(*r, 0, 512, 256), 0);
  const int64_t alive = g_GpuCounters.texturesAlive;
  // Pasting the same layer again a thousand times: each pass releases what it replaces, so the
  // live count holds.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(PasteLayerSprite(*r, 0, 512, 256), 0);
  EXPECT_EQ(g_GpuCounters.texturesAlive, alive);
  // PasteSpriteTextures between the two layers ten times also leaves the count where it was.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(PasteSpriteTextures(*other, *r), 0);
  EXPECT_EQ(g_GpuCounters.texturesAlive, alive);
  // Releasing the layer releases its textures.
  ReleaseObjectNode(Node("W0/t"));
  // The 600 x 300 layer held four tiles, 512 + 128 by 256 + 64.
  EXPECT_EQ(g_GpuCounters.texturesAlive, alive - 4);
}

TEST_F(GpuRecordingTest, AFrameWithoutLayerDrawingOrReadBackCallsNothing) {
  AddTiled("W0/a", 0, 0, 64, 64, Bytes(), 1);
  // Without a read-back layer or layer drawing, neither the GPU frame nor the CPU render of window
  // 0 may make a single device call.
  const int64_t calls = g_GpuCounters.calls;
  EXPECT_EQ(DrawFrameD3D(), 0);
  EXPECT_EQ(g_GpuCounters.calls, calls);
  g_RedrawNeeded = 1;
  scene_->mChangedThisFrame = 1;
  RenderWindowFrame(0);
  EXPECT_EQ(g_GpuCounters.calls, calls);
}

TEST_F(GpuRecordingTest, AReadBackLayerOfAnotherSizeReceivesNothing) {
  AddTiled("W0/a", 0, 0, 64, 64, Bytes(), 1);
  // One pixel narrower than the window.
  AddLeaf("RB", 0, 0, kW - 1, kH, Bytes(), 1);
  g_OffscreenLayerNode = Node("RB");
  DrawFrameD3D();
  // The layer is still drawn; only the read-back is skipped.
  EXPECT_EQ(g_GpuCounters.quads, 1);
  EXPECT_EQ(g_GpuCounters.readBacks, 0);
  MakeReadBackLayer();
  DrawFrameD3D();
  // Counters add up across frames: one read-back now, from the second frame.
  EXPECT_EQ(g_GpuCounters.readBacks, 1);
}

TEST_F(GpuRecordingTest, AModeWithoutAStateSetKeepsTheLastOne) {
  LayerRecord* add = AddTiled("W0/a", 0, 0, 64, 64, Bytes(), 1);
  LayerRecord* divide = AddTiled("W0/b", 0, 0, 64, 64, Bytes(), 2);
  add->mBlendMode = kBlendAdd;
  divide->mBlendMode = kBlendDivide;
  GpuFrame();
  EXPECT_EQ(g_GpuCounters.quads, 2);
  // Divide has no state set, so only Add's was set, and both layers were still drawn.
  EXPECT_EQ(g_GpuCounters.stateSets, 1);
  EXPECT_EQ(g_GpuCounters.lastStateSet, plat::GpuStateSet::kAdd);
  EXPECT_EQ(LayerVertexColour(kBlendDivide, 200), 0xFF000000u);
  EXPECT_EQ(LayerVertexColour(kBlendNormal, 255), 0xFFFFFFFFu);
}

TEST_F(GpuRecordingTest, HiddenAndUntexturedLayersDrawNothingButTheirGroupsChildrenDo) {
  LayerRecord* hidden = AddTiled("W0/h", 0, 0, 64, 64, Bytes(), 1);
  hidden->mVisible = 0;
  LayerRecord* clear = AddTiled("W0/o", 0, 0, 64, 64, Bytes(), 2);
  clear->mOpacity = 0;
  AddLeaf("W0/plain", 0, 0, 64, 64, Bytes(), 3);
  // A group buffer; the group itself draws no quad, its 600 x 300 child draws four.
  ASSERT_NE(MakeCgBuffer("W0/g", 64, 64, 4), nullptr);
  AddTiled("W0/g/child", 0, 0, 600, 300, Bytes(), 1);
  GpuFrame();
  EXPECT_EQ(g_GpuCounters.quads, 4);  // the child's four tiles only
}

TEST_F(GpuRecordingTest, MaskAndCrossFadeNamesChooseThePass) {
  struct Case {
    const char* mask;
    const char* second;
    int64_t quads, passQuads;
  } cases[] = {
      {":W0/m", "", 2, 1},     // the mask pass
      {"", ":W0/m", 2, 1},     // the cross-fade pass
      {":W0/none", "", 2, 0},  // no such node: drawn without a pass
      {":a b", "", 0, 0},      // not a path: the walk ends before the layer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << " / " << c.second);
    // Zeroed per case, so the counts below are this case's frame only; the hidden mask layer draws
    // no quad of its own, leaving a and b.
    plat::g_GpuCounters = plat::GpuCounters{};
    LayerRecord* m = AddTiled("W0/m", 0, 0, 64, 64, Bytes(), 1);
    m->mVisible = 0;
    LayerRecord* r = AddTiled("W0/a", 0, 0, 64, 64, Bytes(), 2);
    AddTiled("W0/b", 0, 0, 64, 64, Bytes(), 3);
    std::strcpy(r->mMaskName, c.mask);
    std::strcpy(r->mCrossFadeName, c.second);
    r->mMaskThreshold = 128;
    r->mMaskSoftness = 2;
    GpuFrame();
    EXPECT_EQ(plat::g_GpuCounters.quads, c.quads);
    EXPECT_EQ(plat::g_GpuCounters.passQuads, c.passQuads);
    // All three are released so the next case makes them afresh.
    for (const char* n : {"W0/m", "W0/a", "W0/b"}) ReleaseObjectNode(Node(n));
  }
}

TEST_F(GpuRecordingTest, AMovingLayerUploadsNothing) {
  LayerRecord* r = AddTiled("W0/a", 0, 0, 600, 300, Bytes(), 1);
  MakeReadBackLayer();
  GpuFrame();
  // Bytes uploaded by the first frame; moving by 100 hundredths (one pixel) five times must add
  // none.
  const int64_t bytes = g_GpuCounters.uploadedBytes;
  for (int i = 0; i < 5; ++i) {
    r->mX100 += 100;
    GpuFrame();
  }
  EXPECT_EQ(g_GpuCounters.uploadedBytes, bytes);
}

TEST_F(GpuRecordingTest, AResetRequestRetilesWindowZerosLayersOnly) {
  LayerRecord* inScene = AddTiled("W0/a", 0, 0, 600, 300, Bytes(), 1);
  LayerRecord* outside = AddTiled("Xb", 0, 0, 64, 64, Bytes(), 1);
  MakeReadBackLayer();
  const int64_t devices = g_GpuCounters.devicesMade;
  g_DeviceResetRequested = 1;
  GpuFrame();
  EXPECT_EQ(g_GpuCounters.devicesMade, devices + 1);
  EXPECT_EQ(g_DeviceResetRequested, 0);
  // Window 0's layer is tiled again: its fourth tile slot is filled.
  EXPECT_NE(inScene->mTextures[3], nullptr);
  // The layer outside the scene keeps no texture and is not drawn: the four quads are all the
  // scene layer's.
  EXPECT_EQ(outside->mTextures[0], nullptr);
  EXPECT_EQ(g_GpuCounters.texturesAlive, 2 + 4);  // the two work targets and the scene layer's tiles
  EXPECT_EQ(g_GpuCounters.quads, 4);
}

TEST_F(GpuRecordingTest, NeedsResetForEverResetsOnceAFrameAndStillDraws) {
  AddTiled("W0/a", 0, 0, 64, 64, Bytes(), 1);
  MakeReadBackLayer();
  // The fault stays set, so the device asks for a reset at every frame.
  g_GpuFaults.status = plat::GpuStatus::kNeedsReset;
  const int64_t devices = g_GpuCounters.devicesMade;
  for (int i = 0; i < 3; ++i) GpuFrame();
  // One new device per frame, and a quad each frame after its reset.
  EXPECT_EQ(g_GpuCounters.devicesMade, devices + 3);
  EXPECT_EQ(g_GpuCounters.quads, 3);
  EXPECT_EQ(g_UseD3D, 1);
}

TEST_F(GpuRecordingTest, ALostDeviceIsDrawnOnWithoutAReset) {
  AddTiled("W0/a", 0, 0, 64, 64, Bytes(), 1);
  MakeReadBackLayer();
  // A lost device is neither reset nor abandoned: no new device, and the quad is still drawn.
  g_GpuFaults.status = plat::GpuStatus::kLost;
  const int64_t devices = g_GpuCounters.devicesMade;
  GpuFrame();
  EXPECT_EQ(g_GpuCounters.devicesMade, devices);
  EXPECT_EQ(g_GpuCounters.quads, 1);
}

TEST_F(GpuRecordingTest, AFailedResetFallsBackToTheCpuForGood) {
  LayerRecord* a = AddTiled("W0/a", 0, 0, 64, 64, RandomPicture(64, 64, 3), 1);
  MakeReadBackLayer();
  g_GpuFaults.status = plat::GpuStatus::kNeedsReset;
  // The reset's device creation fails.
  g_GpuFaults.failStep = plat::GpuStep::kCreate;
  GpuFrame();
  // The fall-back switches the GPU off, the draw level to 0 and smooth scaling on, releases every
  // texture, and the frame draws no quad.
  EXPECT_EQ(g_GpuDevice, nullptr);
  EXPECT_EQ(g_UseD3D, 0);
  EXPECT_EQ(g_DrawLevel, 0);
  EXPECT_EQ(g_SmoothScaling, 1);
  EXPECT_EQ(a->mTextures[0], nullptr);
  EXPECT_EQ(g_GpuCounters.texturesAlive, 0);
  EXPECT_EQ(g_GpuCounters.quads, 0);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 2u);  // the device's own box, then the one fall-back box
  EXPECT_EQ(boxes[1], "GPU描画が出来ませんでした。CPU描画に移行します。");
  // Later frames ask nothing of the released device and show no further box.
  const int64_t calls = g_GpuCounters.calls;
  GpuFrame();
  g_RedrawNeeded = 1;
  scene_->mChangedThisFrame = 1;
  RenderWindowFrame(0);
  EXPECT_EQ(g_GpuCounters.calls, calls);
  EXPECT_EQ(BoxTexts().size(), 2u);
}

struct StartCase {
  const char* name;
  plat::GpuStep step;
  // -1 in every case but Caps, which sets 14.
  int32_t shaderLevel;
  int result;
  // The box texts expected, in order; empty when start-up shows none.
  std::vector<std::string> boxes;
};

class GpuStartTest : public GpuTest, public testing::WithParamInterface<StartCase> {};

struct ProbeCase {
  const char* name;
  int32_t widthChange;
  int64_t devicesMade;
};
class GpuProbeTest : public GpuTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(GpuStartTest, EachFailingStepGivesItsResultAndBoxAndKeepsNothing) {
  const StartCase& c = GetParam();
  StartEngine(&plat::MakeRecordingGpuDevice);
  g_GpuFaults.failStep = c.step;
  g_GpuFaults.shaderLevel = c.shaderLevel;
  EXPECT_EQ(StartDevice(), c.result);
  EXPECT_EQ(BoxTexts(), c.boxes);
  // VertexLayout takes the else branch too: its step fails with a box, yet the device starts
  // ready.
  if (c.result != kDeviceReady) {
    EXPECT_EQ(g_GpuDevice, nullptr);
    EXPECT_EQ(g_WorkTextureA, nullptr);
    EXPECT_EQ(g_WorkTextureB, nullptr);
    EXPECT_EQ(plat::g_GpuCounters.texturesAlive, 0);
    // The tiler and the read-back then take their no-device paths.
    LayerRecord* r = AddLeaf("W0/t", 0, 0, 64, 64, Bytes(), 1);
    EXPECT_EQ(PasteLayerSprite(*r, 0, 512, 256), -1);
    MakeReadBackLayer();
    EXPECT_EQ(DrawFrameD3D(), 0);
  } else {
    EXPECT_NE(g_GpuDevice, nullptr);
  }
}

// Compared whole, with its \r\n line breaks, against the one box the Caps case shows.
const std::string kCapsText =
    "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0 "
    "に対応したAGP/"
    "PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。\r\n\r\n[エンジン設"
    "定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n起動し直していただければ動"
    "作いたします。";

// Create, Caps and Effect make the device unusable, and either work texture failing is fatal.
INSTANTIATE_TEST_SUITE_P(
    Steps, GpuStartTest,
    testing::Values(
        StartCase{"Ready", plat::GpuStep::kNone, -1, kDeviceReady, {}},
        StartCase{"Create",
                  plat::GpuStep::kCreate,
                  -1,
                  kDeviceUnusable,
                  {"[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"}},
        StartCase{"Caps", plat::GpuStep::kNone, 14, kDeviceUnusable, {kCapsText}},
        StartCase{"WorkTextureB",
                  plat::GpuStep::kWorkTextureB,
                  -1,
                  kDeviceFatal,
                  {"Render テクスチャを生成できませんでした。"}},
        StartCase{"WorkTextureA",
                  plat::GpuStep::kWorkTextureA,
                  -1,
                  kDeviceFatal,
                  {"GetSS テクスチャを生成できませんでした。"}},
        StartCase{"VertexLayout", plat::GpuStep::kVertexLayout, -1, kDeviceReady, {"CreateVertexDeclaration エラー."}},
        StartCase{"Effect", plat::GpuStep::kEffect, -1, kDeviceUnusable, {"[エラー] Shader Init Error."}}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(GpuRecordingTest, ATileThatCannotBeMadeFailsTheTilingWithItsBox) {
  LayerRecord* r = AddLeaf("W0/t", 0, 0, 600, 300, Bytes(), 1);
  g_GpuFaults.failStep = plat::GpuStep::kTexture;
  // Two textures are made, then the third fails.
  g_GpuFaults.failAfter = 2;
  EXPECT_EQ(PasteLayerSprite(*r, 0, 512, 256), -1);
  EXPECT_NE(r->mTextures[1], nullptr);  // the tiles made so far stay
  EXPECT_EQ(r->mTextures[2], nullptr);
  ASSERT_EQ(BoxTexts().size(), 1u);
  // rfind from position 0 matches only at the start, so this checks that the box begins with the
  // text.
  EXPECT_EQ(BoxTexts()[0].rfind("テクスチャを生成できませんでした。", 0), 0u);
}

// The availability check makes the device the start then uses; only a window size that changed in between makes
// another. Either way one device is left and it has the window's size.
TEST_P(GpuProbeTest, TheStartUsesTheCheckedDevice) {
  const ProbeCase& c = GetParam();
  StartEngine(&plat::MakeRecordingGpuDevice);
  const int64_t before = g_GpuCounters.devicesMade;
  // The check makes the first device.
  ASSERT_EQ(ProbeGpuDevice(), 1);
  // Growing by 16 after the check makes the start build a second device; 0 reuses the first.
  g_Windows[0]->mWidth += c.widthChange;
  ASSERT_EQ(StartDevice(), kDeviceReady);
  EXPECT_EQ(g_GpuCounters.devicesMade - before, c.devicesMade);
  ASSERT_NE(g_GpuDevice, nullptr);
  EXPECT_EQ(g_GpuDevice->Width(), g_Windows[0]->mWidth);
  EXPECT_EQ(g_GpuDevice->Height(), g_Windows[0]->mHeight);
  // The back buffer follows the window's width too.
  EXPECT_EQ(g_BackBufferWidth, g_Windows[0]->mWidth);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GpuProbeTest,
                         testing::Values(ProbeCase{"SameSize", 0, 1}, ProbeCase{"WindowGrewInBetween", 16, 2}),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gt
