// The frame tick's view of a window's scene: the hooks reach the compositor, and what it composes is what the
// window presents.
#include <gtest/gtest.h>

#include "app/display_modes.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "render/compositor.h"
#include "render/present.h"
#include "tests/render/compositor_fixture.h"

namespace {

class ScenePresentTest : public ct::CompositorTest {
 protected:
  void SetUp() override {
    ct::CompositorTest::SetUp();
    backend_ = static_cast<plat::HeadlessBackend*>(&plat::GetBackend());
    plat::ResetWindowsForTests();
    w0_ = g_Windows[0];
    InitWindowRecord(*w0_, "main");
    w0_->mShowAtStart = 1;
    g_ClientWidth = g_ViewWidth = kW;
    g_ClientHeight = g_ViewHeight = kH;
    ASSERT_EQ(CreateMainWindow(*w0_, "scene-present-test", "main"), 1);
  }
  void TearDown() override {
    DestroyMainWindow();
    FreeViewBuffer();
    ct::CompositorTest::TearDown();
  }
  uint32_t Shown(int x, int y) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(backend_->ReadPixel(w0_->mWindow, x, y, v)) << x << "," << y;
    return v;
  }

  plat::HeadlessBackend* backend_ = nullptr;
  WindowRecord* w0_ = nullptr;
};

TEST_F(ScenePresentTest, WindowZeroShowsTheLayersOfW0ThroughTheFrameTickHooks) {
  AddFlatLeaf("W0/red", 5, 4, 10, 8, 0xFFFF0000u);
  ASSERT_EQ(RenderWindowFrame(0), 0);
  EXPECT_TRUE(WindowShowsScene(*w0_));
  EXPECT_TRUE(WindowSceneChanged(*w0_));
  ASSERT_EQ(RequestWindowPaint(*w0_), 0);
  EXPECT_EQ(w0_->mPresented, 1);
  DrainMessages();
  EXPECT_EQ(Shown(5, 4), 0xFFFF0000u);
  EXPECT_EQ(Shown(14, 11), 0xFFFF0000u);
  EXPECT_EQ(Shown(4, 4) & 0xFFFFFFu, 0u);  // zeroed, outside the layer
  ResetSceneDirtyRegions();

  // Nothing changed: not composed, nothing requested.
  const uint64_t renders = g_RenderCount;
  const size_t blits = backend_->blits.size();
  ASSERT_EQ(RenderWindowFrame(0), 0);
  EXPECT_EQ(g_RenderCount, renders);
  EXPECT_FALSE(WindowSceneChanged(*w0_));
  ASSERT_EQ(RequestWindowPaint(*w0_), 0);
  DrainMessages();
  EXPECT_EQ(backend_->blits.size(), blits);

  // A paint message presents the last composed frame again.
  backend_->InjectMessage(w0_->mWindow, plat::WM_PAINT);
  DrainMessages();
  EXPECT_EQ(Shown(6, 5), 0xFFFF0000u);

  // The scene goes away: its frame is withdrawn with it and the window is painted black.
  ReleaseObjectNode(Node("W0", 1));
  EXPECT_EQ(w0_->mSceneNode, nullptr);
  EXPECT_FALSE(WindowHasFrame(*w0_));
  EXPECT_FALSE(WindowShowsScene(*w0_));
  ASSERT_EQ(RenderWindowFrame(0), 0);
  ASSERT_EQ(RequestWindowPaint(*w0_), 0);
  EXPECT_EQ(w0_->mPresented, 0);
  EXPECT_EQ(Shown(6, 5), 0u);
}

// Renders are skipped while a frame is late, but a paint may come at any time: once the scene's picture has
// changed hands, a paint before the next render must not present the freed one.
TEST_F(ScenePresentTest, APaintBeforeTheNextRenderNeverReadsTheScenesOldPicture) {
  AddFlatLeaf("W0/red", 5, 4, 10, 8, 0xFFFF0000u);
  ASSERT_EQ(RenderWindowFrame(0), 0);
  ASSERT_TRUE(WindowHasFrame(*w0_));
  uint8_t* block = AllocPixelBlock(kW, kH);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(AttachCgPixels(scene_, block, kW, kH), 0);  // the old picture is freed here
  EXPECT_FALSE(WindowHasFrame(*w0_));
  PresentWindow(*w0_);
  EXPECT_EQ(Shown(6, 5), 0u);  // black until the next render
  MarkScreenChanged();
  ASSERT_EQ(RenderWindowFrame(0), 0);
  PresentWindow(*w0_);
  EXPECT_EQ(Shown(6, 5), 0xFFFF0000u);
}

}  // namespace
