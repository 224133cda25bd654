/*
 * Tests cover how dirty rectangles are kept on CG layers. Rectangles are clipped to a group's size
 * and merged into it. MarkNodeDirty climbs from a leaf through its groups, adding each group's
 * offset, and stops below the CG root. MarkLayerDirty gathers a group's visible leaves. Pending
 * visibility and opacity changes are applied and marked once per frame, and ResetDirtyRegions
 * clears groups and window screen layers, keeping the old change count. The fixture writes size
 * and position straight into each node's record, so every expected rectangle follows from those
 * numbers.
 */
#include "graphics/dirty_regions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/main_loop.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

class DirtyTest : public GraphicsTest {
 protected:
  // A group with a record of w x h at (x, y) under `parentPath`.
  ObjectNode* Group(const std::string& path, int32_t w, int32_t h, int64_t x = 0, int64_t y = 0) {
    // Group and Leaf differ only in the third argument to CreateObjectNode: 1 here, 0 in Leaf.
    ObjectNode* n = CreateObjectNode(CgRoot(), path, 1, 1);
    LayerRecord* r = GetLayerRecord(n);
    r->mWidth = w, r->mHeight = h, r->mX = x, r->mY = y;
    return n;
  }
  ObjectNode* Leaf(const std::string& path, int32_t w, int32_t h, int64_t x, int64_t y) {
    ObjectNode* n = CreateObjectNode(CgRoot(), path, 0, 1);
    LayerRecord* r = GetLayerRecord(n);
    r->mWidth = w, r->mHeight = h, r->mX = x, r->mY = y;
    return n;
  }
  // Rectangles are inclusive: a 10 x 10 leaf at (5, 6) spans 5..14 and 6..15.
  static void ExpectRect(const LayerRecord* r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    EXPECT_EQ(r->mDirtyPresent, 1);
    EXPECT_EQ(r->mDirtyRect.x0, x0);
    EXPECT_EQ(r->mDirtyRect.y0, y0);
    EXPECT_EQ(r->mDirtyRect.x1, x1);
    EXPECT_EQ(r->mDirtyRect.y1, y1);
  }
  // Every fixture path starts at "W0", so this is the top group that each climb reaches last.
  LayerRecord* W0() { return LayerOf(FindObjectNode(CgRoot(), "W0", 1)); }
};

TEST_F(DirtyTest, AddDirtyRectClipsMergesAndRefusesWhatLiesOutside) {
  LayerRecord* g = LayerOf(Group("W0/g", 100, 50));
  struct Case {
    Rect64 in;
    int result;
    Rect64 clamped;  // the caller's rectangle afterwards
  };
  // A refused rectangle has all four sides overwritten with this value.
  const int64_t out = -kDirtyNone;
  // The group is 100 x 50, so its inclusive edges are 99 and 49: a rectangle starting at x = 100
  // or y = 50 lies wholly outside it.
  const Case cases[] = {
      {{10, 10, 20, 20}, 0, {10, 10, 20, 20}},
      {{-5, -5, 200, 200}, 0, {0, 0, 99, 49}},
      {{100, 0, 120, 10}, -1, {out, out, out, out}},  // wholly to the right
      {{0, 50, 10, 60}, -1, {out, out, out, out}},    // wholly below
      {{-20, 0, -1, 10}, -1, {out, out, out, out}},   // wholly to the left
      {{0, -9, 10, -1}, -1, {out, out, out, out}},    // wholly above
  };
  for (const Case& c : cases) {
    // The record is copied before each case so that a refused rectangle can be shown to change
    // nothing.
    LayerRecord before = *g;
    Rect64 r = c.in;
    EXPECT_EQ(AddDirtyRect(g, r), c.result);
    EXPECT_EQ(r.x0, c.clamped.x0);
    EXPECT_EQ(r.y0, c.clamped.y0);
    EXPECT_EQ(r.x1, c.clamped.x1);
    EXPECT_EQ(r.y1, c.clamped.y1);
    if (c.result < 0) {
      // The group's dirty state is untouched.
      EXPECT_EQ(g->mChangeCount, before.mChangeCount);
      EXPECT_EQ(g->mDirtyRect.x1, before.mDirtyRect.x1);
      EXPECT_EQ(g->mChangedThisFrame, before.mChangedThisFrame);
    }
  }
  // The first rectangle starts the frame's change, the second widened it.
  ExpectRect(g, 0, 0, 99, 49);
  // The two accepted rectangles make one change, not two: the count rises once per frame.
  EXPECT_EQ(g->mChangeCount, 1);
  EXPECT_EQ(g->mChangedThisFrame, 1);
  // A group without a size takes a rectangle unclipped.
  LayerRecord* plain = LayerOf(Group("W0/plain", 0, 0));
  Rect64 r{-50, -50, 5000, 5000};
  EXPECT_EQ(AddDirtyRect(plain, r), 0);
  ExpectRect(plain, -50, -50, 5000, 5000);
}

TEST_F(DirtyTest, MarkNodeDirtyClimbsInParentCoordinates) {
  Group("W0/g", 200, 100, 30, 40);
  ObjectNode* leaf = Leaf("W0/g/a", 10, 10, 5, 6);
  EXPECT_EQ(MarkNodeDirty(leaf), 0);
  // The leaf's 5..14 x 6..15 inside g, shifted by g's offset (30, 40), becomes 35..44 x 46..55 in
  // W0.
  ExpectRect(LayerOf(FindObjectNode(CgRoot(), "W0/g", 1)), 5, 6, 14, 15);
  ExpectRect(W0(), 35, 46, 44, 55);
  EXPECT_EQ(LayerOf(CgRoot())->mDirtyPresent, 0);  // the climb stops below the root
  EXPECT_EQ(MarkNodeDirty(nullptr), -1);
  // A leaf left as created, without the size and position the fixture sets, is refused.
  EXPECT_EQ(MarkNodeDirty(CreateObjectNode(CgRoot(), "W0/bare", 0, 1)), -1);
}

// A layer wholly outside its group marks nothing there, and nothing further up either: the group's offset would
// move the "outside" rectangle (-999999999 on every side) to (1, 1, 1, 1), inside W0.
TEST_F(DirtyTest, WhollyOutsideStopsTheClimb) {
  // The leaf starts at x = 150 inside a 100-wide group, so the climb must stop at g. The call
  // still returns 0.
  Group("W0/g", 100, 100, 1000000000, 1000000000);
  ObjectNode* leaf = Leaf("W0/g/far", 10, 10, 150, 0);
  LayerRecord* g = LayerOf(FindObjectNode(CgRoot(), "W0/g", 1));
  EXPECT_EQ(MarkNodeDirty(leaf), 0);
  EXPECT_EQ(g->mDirtyPresent, 0);
  EXPECT_EQ(g->mChangeCount, 0);
  EXPECT_EQ(W0()->mDirtyPresent, 0);
  EXPECT_EQ(W0()->mChangedThisFrame, 0);
}

// The leaf's right edge would pass INT64_MAX, and later its left edge is INT64_MIN. Both calls
// succeed and mark nothing in W0.
TEST_F(DirtyTest, FarPositionsDoNotOverflow) {
  ObjectNode* leaf = Leaf("W0/huge", 8192, 8192, INT64_MAX - 10, INT64_MIN + 3);
  EXPECT_EQ(MarkNodeDirty(leaf), 0);
  EXPECT_EQ(W0()->mDirtyPresent, 0);
  LayerRecord* r = LayerOf(leaf);
  r->mX = INT64_MIN;
  r->mY = 0;
  EXPECT_EQ(MarkNodeDirty(leaf), 0);
  EXPECT_EQ(W0()->mDirtyPresent, 0);
}

TEST_F(DirtyTest, MarkLayerDirtyCollectsVisibleLeaves) {
  ObjectNode* g = Group("W0/g", 300, 300, 10, 20);
  Leaf("W0/g/a", 10, 10, 0, 0);
  Leaf("W0/g/b", 10, 10, 50, 60);
  // The hidden, fully transparent, skip-flagged and masked leaves all sit at (200, 200). Counting
  // any of them would widen g's rectangle to 209.
  LayerOf(Leaf("W0/g/hidden", 10, 10, 200, 200))->mVisible = 0;
  LayerOf(Leaf("W0/g/clear", 10, 10, 200, 200))->mOpacity = 0;
  LayerOf(Leaf("W0/g/skip", 10, 10, 200, 200))->mSkipDirty = 1;
  LayerRecord* masked = LayerOf(Leaf("W0/g/masked", 10, 10, 200, 200));
  std::strcpy(masked->mMaskName, "m");
  masked->mMaskThreshold = 0;
  ObjectNode* inner = Group("W0/g/inner", 100, 100, 250, 250);
  Leaf("W0/g/inner/c", 5, 5, 1, 1);
  EXPECT_EQ(MarkLayerDirty(g), 0);
  // Only "a" (0..9) and "b" (50..59 x 60..69) count. The inner group's leaf goes into the inner
  // group's rectangle and does not widen g's.
  ExpectRect(LayerOf(g), 0, 0, 59, 69);
  ExpectRect(LayerOf(inner), 1, 1, 5, 5);  // a child group collects into its own rectangle
  // g's rectangle plus g's offset (10, 20) gives W0's rectangle.
  ExpectRect(W0(), 10, 20, 69, 89);
  EXPECT_EQ(MarkLayerDirty(nullptr), -1);
}

TEST_F(DirtyTest, PendingChangesApplyOnceAndMark) {
  ObjectNode* g = Group("W0/g", 100, 100);
  ObjectNode* leaf = Leaf("W0/g/a", 10, 10, 1, 2);
  LayerRecord* r = LayerOf(leaf);
  // A pending value equal to the current one changes nothing.
  r->mPendingVisibleFlag = 1;
  r->mPendingVisible = 1;
  // Cleared first so the test can see whether applying sets it.
  g_RedrawNeeded = 0;
  ApplyPendingNodeChanges(CgRoot()->mFirstChild);
  EXPECT_EQ(r->mPendingVisibleFlag, 0);
  EXPECT_EQ(g_RedrawNeeded, 0);
  EXPECT_EQ(LayerOf(g)->mDirtyPresent, 0);
  // Differing values are taken over, marked, and flagged for the renderer.
  r->mPendingVisibleFlag = 1;
  r->mPendingVisible = 0;
  r->mPendingOpacityFlag = 1;
  r->mPendingOpacity = 128;
  ApplyPendingNodeChanges(CgRoot()->mFirstChild);
  EXPECT_EQ(r->mVisible, 0);
  EXPECT_EQ(r->mOpacity, 128);
  EXPECT_EQ(r->mPendingOpacityFlag, 0);
  EXPECT_EQ(g_RedrawNeeded, 1);
  // The leaf at (1, 2) of size 10 x 10 marks 1..10 x 2..11 in g.
  ExpectRect(LayerOf(g), 1, 2, 10, 11);
}

TEST_F(DirtyTest, ResetClearsGroupsAndScreens) {
  ObjectNode* g = Group("W0/g", 100, 100);
  Group("W0/g/inner", 10, 10);
  ObjectNode* leaf = Leaf("W0/g/inner/a", 4, 4, 0, 0);
  MarkLayerDirty(g);
  MarkNodeDirty(leaf);
  // A stack record hooked in as window 1's screen layer shows that the reset reaches screens too.
  // It is unhooked at the end, before it goes out of scope.
  LayerRecord screen;
  screen.mChangeCount = 3;
  screen.mDirtyPresent = 1;
  g_Windows[1]->mScreenLayer = &screen;
  ResetDirtyRegions(CgRoot()->mFirstChild);
  for (LayerRecord* r : {W0(), LayerOf(g), LayerOf(FindObjectNode(CgRoot(), "W0/g/inner", 1)), &screen}) {
    EXPECT_EQ(r->mChangeCount, 0);
    EXPECT_EQ(r->mDirtyPresent, 0);
    EXPECT_EQ(r->mChangedThisFrame, 0);
    EXPECT_EQ(r->mDirtyRegion.minX, kDirtyNone);
    EXPECT_EQ(r->mDirtyRegion.maxY, -kDirtyNone);
  }
  EXPECT_EQ(screen.mPrevChangeCount, 3);
  // Both marks fell in the same frame, so g's count was 1 when it was saved.
  EXPECT_EQ(LayerOf(g)->mPrevChangeCount, 1);
  g_Windows[1]->mScreenLayer = nullptr;
}

}  // namespace

namespace {

// The frame tick reaches the CG tree through its two hooks.
TEST_F(DirtyTest, FrameTickHooksWalkTheCgTree) {
  // A pending opacity of 0 still marks the leaf's whole rectangle, 3..10 on each axis.
  ObjectNode* leaf = Leaf("W0/a", 8, 8, 3, 3);
  LayerRecord* r = LayerOf(leaf);
  r->mPendingOpacityFlag = 1;
  r->mPendingOpacity = 0;
  ApplyPendingSceneChanges();
  EXPECT_EQ(r->mOpacity, 0);
  ExpectRect(W0(), 3, 3, 10, 10);
  ResetSceneDirtyRegions();
  EXPECT_EQ(W0()->mDirtyPresent, 0);
  EXPECT_EQ(W0()->mPrevChangeCount, 1);
}

// A plain test without the fixture, so it installs the headless backend itself and frees the trees
// and windows at the end. A width of 8193 makes CreateSystemObjects fail with one message box and
// sets the abort flag.
TEST(SystemObjects, ScreenSizeIsChecked) {
  plat::HeadlessBackend& backend = plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  ASSERT_EQ(CreateWindowRecords(), 0);
  g_Windows[0]->mWidth = 8193;
  g_Windows[0]->mHeight = 600;
  EXPECT_EQ(CreateSystemObjects(), -1);
  ASSERT_EQ(backend.messageBoxes.size(), 1u);
  EXPECT_EQ(backend.messageBoxes[0].text, "ＣＧサイズが大きすぎます。X=8193, Y=600");
  EXPECT_NE(g_AbortAll.load(), 0);
  FreeObjectTreesForTests();
  FreeWindowRecords();
}

}  // namespace
