// The CG commands' GPU parts through scripts, on the recording device: tiling a layer, drawing a frame at once,
// uploading another layer's pixels and grabbing a layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings_values.h"
#include "core/window_record.h"
#include "graphics/gpu_renderer.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_tree.h"
#include "platform/gpu_device.h"
#include "tests/script/script_fixture.h"

namespace {

class GpuCommandTest : public ScriptTest {
 protected:
  // The device is released while its factory is still the recording one, and only then is the
  // script fixture torn down.
  void TearDown() override {
    ReleaseDirect3D();
    plat::SetGpuDeviceFactory(nullptr);
    ScriptTest::TearDown();
  }
  // Runs `line` in the first frame, with a device and the pictures a (600 x 300) and b (40 x 30) made first.
  uint32_t Run(const std::string& line) {
    EXPECT_EQ(Start("SYSTEM_START:\n" + line + "\nloop\n  wait frames=1\nendloop\n"), 0);
    // The factory is installed after Start and before InitDirect3D, so the device made is the
    // recording one. g_UseD3D selects the GPU path.
    plat::SetGpuDeviceFactory(&plat::MakeRecordingGpuDevice);
    g_UseD3D = 1;
    EXPECT_EQ(InitDirect3D(), kDeviceReady);
    // The pictures are made before the first frame, so the SYSTEM_START line finds them.
    Make("a", 600, 300);
    Make("b", 40, 30);
    // One frame runs the line; its result code is returned.
    Frame();
    return LastCode();
  }
  void Make(const std::string& name, int32_t w, int32_t h) {
    LayerRecord* r = GetLayerRecord(CreateObjectNode(CgRoot(), "W0/" + name, 0, 1));
    AttachCgPixels(r, AllocPixelBlock(w, h), w, h);
  }
  LayerRecord* Rec(const std::string& name) { return LayerOf(FindObjectNode(CgRoot(), "W0/" + name, 0)); }
};

TEST_F(GpuCommandTest, TextureTilesTheLayerAndKeepsItOutOfDirtyMarking) {
  ASSERT_EQ(Run("cg name=\"a\", texture=1, texmode=1"), 0u);
  const LayerRecord* a = Rec("a");
  EXPECT_EQ(a->mGpuKind, 1);
  EXPECT_EQ(a->mSkipDirty, 1);
  // 600 x 300 is covered by tiles 512 + 128 wide and 256 + 64 high, so 2 x 2 tiles.
  EXPECT_EQ(a->mTileColumns, 2);
  EXPECT_EQ(a->mTileRows, 2);
  EXPECT_NE(a->mTextures[3], nullptr);
  // Every tile is uploaded whole at 4 bytes a pixel: 640 * 320 * 4.
  EXPECT_EQ(plat::g_GpuCounters.uploadedBytes, (512 + 128) * (256 + 64) * 4);
}

TEST_F(GpuCommandTest, GpuFrameDrawsAtOnceIntoTheReadBackLayer) {
  ASSERT_EQ(Run("cg name=\"a\", texture=1\ncg name=\"rb\", file=\"\", order=2, readback=1\n"
                "cg name=\"a\", d3dframe=1"),
            0u);
  // One quad for each of a's four tiles.
  EXPECT_EQ(plat::g_GpuCounters.quads, 4);
  EXPECT_GE(plat::g_GpuCounters.clears, 1);
}

TEST_F(GpuCommandTest, UploadTilesAnotherLayersPixelsAtTheDestinationsSize) {
  ASSERT_EQ(Run("cg name=\"a\", texture=1\ncgproc src=\"b\", dst=\"a\", texupload=1"), 0u);
  const LayerRecord* a = Rec("a");
  EXPECT_EQ(a->mWidth, 600);
  EXPECT_EQ(a->mHeight, 300);
  EXPECT_EQ(a->mPivotX, 30000);
  EXPECT_EQ(plat::g_GpuCounters.texturesAlive, 2 + 4);
  // Two full tilings at a's size: one for texture=1, one for the upload of the 40 x 30 b.
  EXPECT_EQ(plat::g_GpuCounters.uploadedBytes, 2 * (512 + 128) * (256 + 64) * 4);
}

TEST_F(GpuCommandTest, GrabGivesTheDestinationAWindowSizePicture) {
  ASSERT_EQ(Run("cg name=\"a\", texture=1\ncgproc src=\"a\", dst=\"g\", grab=1"), 0u);
  const LayerRecord* g = Rec("g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->mWidth, g_Windows[0]->mWidth);
  EXPECT_EQ(g->mHeight, g_Windows[0]->mHeight);
  EXPECT_NE(g->mPixels, nullptr);
  EXPECT_EQ(plat::g_GpuCounters.readBacks, 1);
}

}  // namespace
