#include "render/compositor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/pixel_block.h"
#include "pixels/blend_modes.h"
#include "pixels/color_passes.h"
#include "pixels/pixel_workers.h"
#include "platform/sync.h"
#include "tests/render/compositor_fixture.h"

namespace {

using ct::Bytes;
using ct::CompositorTest;
using ct::Picture;
using ct::RefDraw;
using ct::RefLayer;

constexpr int32_t kW = CompositorTest::kW, kH = CompositorTest::kH;
const Rect64 kWhole{0, 0, kW - 1, kH - 1};

// The first pixel where two screens differ, for the failure message ("" when none).
std::string FirstDifference(const Bytes& got, const Bytes& want) {
  for (size_t i = 0; i < got.size() && i < want.size(); i += 4) {
    if (std::memcmp(&got[i], &want[i], 4) == 0) continue;
    char text[128];
    std::snprintf(text, sizeof text, "pixel (%zu, %zu): %02X %02X %02X %02X, expected %02X %02X %02X %02X",
                  (i / 4) % kW, (i / 4) / kW, got[i], got[i + 1], got[i + 2], got[i + 3], want[i], want[i + 1],
                  want[i + 2], want[i + 3]);
    return text;
  }
  return got.size() == want.size() ? "" : "sizes differ";
}
#define EXPECT_SCREEN(got, want) EXPECT_EQ(FirstDifference(got, want), "")

// The previous screen with `dirty` redrawn: zeroed (unless a layer covers it), then the layers clipped to it. The
// rows of each layer start where the dirty rectangle cuts them, as in the compositor: the kernels' 8-byte groups,
// and with them their rounding, fall from there.
Bytes Redrawn(const Bytes& before, const Rect64& dirty, const std::vector<RefLayer>& layers, bool zero = true) {
  Picture p(kW, kH);
  p.Load(before.data());
  if (zero)
    for (int64_t y = dirty.y0; y <= dirty.y1; ++y)
      std::memset(p.data() + (y * kW + dirty.x0) * 4, 0, static_cast<size_t>(dirty.x1 - dirty.x0 + 1) * 4);
  RefDraw(p.data(), kW, kH, dirty, layers);
  return p.Copy();
}

void SetMask(LayerRecord* l, const char* name, int16_t threshold, int16_t softness) {
  std::strncpy(l->mMaskName, name, sizeof l->mMaskName - 1);
  l->mMaskThreshold = threshold;
  l->mMaskSoftness = softness;
}

// Moves a layer the way a command does: its old and its new place are marked dirty.
void MoveLayer(ObjectNode* node, int64_t x, int64_t y) {
  MarkNodeDirty(node);
  LayerOf(node)->mX = x;
  LayerOf(node)->mY = y;
  MarkNodeDirty(node);
}

class SceneTest : public CompositorTest, public ::testing::WithParamInterface<int> {
 protected:
  // Five layers over an opaque background: a faded source-alpha Multiply, an opaque Screen running off the left
  // edge, a masked Add, a faded source-alpha Normal running off the bottom right, and a masked source-alpha Overlay.
  void BuildScene() {
    m1_ = AddLeaf("W0/m1", 0, 0, 15, 12, 9, -1);
    m1_->mVisible = 0;  // a mask only
    bg_ = AddLeaf("W0/bg", 0, 0, kW, kH, 1, 0);
    a_ = AddLeaf("W0/a", 5, 3, 17, 11, 2, 1);
    a_->mBlendMode = kBlendMultiply;
    a_->mTransparent = 1;
    a_->mOpacity = 200;
    b_ = AddLeaf("W0/b", -4, 10, 20, 9, 3, 2);
    b_->mBlendMode = kBlendScreen;
    c_ = AddLeaf("W0/c", 20, 15, 15, 12, 4, 3);
    c_->mBlendMode = kBlendAdd;
    SetMask(c_, "m1", 100, 3);
    d_ = AddLeaf("W0/d", 30, 20, 14, 14, 5, 4);
    d_->mTransparent = 1;
    d_->mOpacity = 128;
    e_ = AddLeaf("W0/e", 2, 18, 15, 12, 6, 5);
    e_->mBlendMode = kBlendOverlay;
    e_->mTransparent = 1;
    SetMask(e_, "m1", 200, 256);
  }
  std::vector<RefLayer> Layers() const {
    return {{bg_, bg_->mX, bg_->mY},   {a_, a_->mX, a_->mY}, {b_, b_->mX, b_->mY},
            {c_, c_->mX, c_->mY, m1_}, {d_, d_->mX, d_->mY}, {e_, e_->mX, e_->mY, m1_}};
  }
  Bytes Expected() const {
    Picture p(kW, kH);
    RefDraw(p.data(), kW, kH, kWhole, Layers());
    return p.Copy();
  }
  LayerRecord *m1_ = nullptr, *bg_ = nullptr, *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *d_ = nullptr, *e_ = nullptr;
};

TEST_P(SceneTest, SceneMatchesTheReferenceSpansAndChangedAreasRedrawAsAWhole) {
  if (GetParam() > 0) {
    ASSERT_EQ(StartPixelWorkers(GetParam()), 0);
    g_InlineDrawPixels = 0;  // every composition goes to the workers
  }
  BuildScene();
  const uint64_t renders = g_RenderCount;
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(g_RenderCount, renders + 1);
  EXPECT_SCREEN(ScreenBytes(), Expected());
  EXPECT_EQ(scene_->mTransparent, 1);

  // Frame 2: a moves and d changes its blend mode; only the bounding rectangle of their areas is redrawn.
  const Bytes before = ScreenBytes();
  MoveLayer(Node("W0/a", 0), 9, 1);
  d_->mBlendMode = kBlendDifference;
  MarkNodeDirty(Node("W0/d", 0));
  const Rect64 dirty = scene_->mDirtyRect;
  EXPECT_EQ((std::vector<int64_t>{dirty.x0, dirty.y0, dirty.x1, dirty.y1}),
            (std::vector<int64_t>{5, 1, kW - 1, kH - 1}));
  ASSERT_EQ(RenderWindowFrame(0), 0);
  // The area presentation copies: the union of both places of a and of d.
  EXPECT_EQ(scene_->mDirtyRegion.minX, 5);
  EXPECT_EQ(scene_->mDirtyRegion.minY, 1);
  EXPECT_EQ(scene_->mDirtyRegion.maxX, kW - 1);
  EXPECT_EQ(scene_->mDirtyRegion.maxY, kH - 1);
  ResetDirtyRegions(CgRoot()->mFirstChild);
  EXPECT_SCREEN(ScreenBytes(), Redrawn(before, dirty, Layers(), false));  // the background covers it: no zeroing
}

INSTANTIATE_TEST_SUITE_P(Workers, SceneTest, ::testing::Values(0, 3),
                         [](const auto& info) { return std::to_string(info.param) + "workers"; });

// More layers than one gathered job holds, masked by three different ramps in turn, over the workers.
TEST_F(CompositorTest, ManyLayersWithChangingRampsMatchTheReference) {
  ASSERT_EQ(StartPixelWorkers(3), 0);
  g_InlineDrawPixels = 0;
  AddLeaf("W0/m", 0, 0, 9, 7, 1, -1)->mVisible = 0;
  std::vector<RefLayer> layers;
  for (int i = 0; i < 150; ++i) {
    LayerRecord* l =
        AddLeaf("W0/l" + std::to_string(i), (i * 7) % kW - 4, (i * 5) % kH - 3, 9, 7, static_cast<uint32_t>(i + 10), i);
    l->mBlendMode = static_cast<int8_t>(i % kBlendModeCount);
    l->mTransparent = static_cast<uint8_t>(i % 2);
    l->mOpacity = static_cast<int16_t>(i % 3 == 0 ? 256 : 40 + i);
    if (i % 4 == 1)
      SetMask(l, "m", static_cast<int16_t>(60 + 50 * (i % 3)), static_cast<int16_t>(i % 5 == 0 ? 256 : 3));
    layers.push_back({l, l->mX, l->mY, i % 4 == 1 ? LayerOf(Node("W0/m", 0)) : nullptr});
  }
  ASSERT_EQ(Frame(), 0);
  Picture want(kW, kH);
  RefDraw(want.data(), kW, kH, kWhole, layers);
  EXPECT_SCREEN(ScreenBytes(), want.Copy());
}

// Where a composition runs never changes a pixel: the same frames of an off-screen group, large enough for its
// compositions to fall on both sides of the default inline threshold, composed with the threshold at 0 (all on
// the workers), at its default and infinite (all on the calling thread).
TEST_F(CompositorTest, InlineThresholdChangesNoPixel) {
  ASSERT_EQ(StartPixelWorkers(3), 0);
  constexpr int32_t gw = 640, gh = 400;
  LayerRecord* o = AddGroup("W0/o", 0, 0, gw, gh, 1);
  o->mVisible = 0;
  AddLeaf("W0/o/m", 0, 0, gw, gh, 7, -1)->mVisible = 0;
  AddLeaf("W0/o/bg", 0, 0, gw, gh, 1, 0);
  for (int i = 1; i <= 3; ++i) {
    LayerRecord* l = AddLeaf("W0/o/l" + std::to_string(i), 0, 0, gw, gh, static_cast<uint32_t>(i + 1), i);
    l->mTransparent = 1;
    l->mOpacity = static_cast<int16_t>(i == 2 ? 128 : 256);
    l->mBlendMode = static_cast<int8_t>(i == 3 ? kBlendScreen : kBlendNormal);
    if (i == 1) SetMask(l, "m", 120, 3);
  }
  LayerRecord* big = AddLeaf("W0/o/big", 50, 40, 400, 300, 8, 10);
  big->mTransparent = 1;
  AddLeaf("W0/o/small", 5, 6, 24, 20, 9, 11)->mOpacity = 200;
  // Moves of the big and the small layer, and a change of the whole group; each frame composes what changed.
  const struct {
    const char* path;
    int64_t x, y;
  } moves[] = {{"W0/o/big", 70, 50}, {"W0/o/small", 9, 3},     {"W0/o/big", 240, 90},
               {"W0/o/bg", 0, 0},    {"W0/o/small", 600, 380}, {"W0/o/big", 50, 40}};
  auto frames = [&](int64_t threshold) {
    g_InlineDrawPixels = threshold;
    MoveLayer(Node("W0/o/big", 0), 50, 40);
    MoveLayer(Node("W0/o/small", 0), 5, 6);
    MarkNodeDirty(Node("W0/o/bg", 0));  // the first frame composes the whole group
    std::vector<Bytes> out;
    std::vector<uint64_t> posts;
    for (size_t f = 0; f <= std::size(moves); ++f) {
      if (f > 0) MoveLayer(Node(moves[f - 1].path, 0), moves[f - 1].x, moves[f - 1].y);
      const uint64_t started = GetPixelWorkerStats().started;
      EXPECT_EQ(ComposeNodeFull(Node("W0/o", 1)), 0);
      posts.push_back(GetPixelWorkerStats().started - started);
      ResetDirtyRegions(CgRoot()->mFirstChild);
      out.emplace_back(o->mPixels, o->mPixels + size_t{gw} * gh * 4);
    }
    return std::make_pair(out, posts);
  };
  const auto [onWorkers, postsAtZero] = frames(0);
  const auto [atDefault, postsAtDefault] = frames(kDefaultInlineDrawPixels);
  const auto [onCaller, postsAtInfinity] = frames(std::numeric_limits<int64_t>::max());
  ASSERT_EQ(onWorkers.size(), std::size(moves) + 1);
  for (size_t f = 0; f < onWorkers.size(); ++f) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(onWorkers[f] == atDefault[f]);
    EXPECT_TRUE(onWorkers[f] == onCaller[f]);
    EXPECT_GT(postsAtZero[f], 0u);
    EXPECT_EQ(postsAtInfinity[f], 0u);
  }
  // At the default the full compositions go to the workers and the small moves stay on the calling thread.
  EXPECT_GT(postsAtDefault[0], 0u);
  EXPECT_EQ(postsAtDefault[2], 0u);
}

TEST_F(CompositorTest, UncoveredDirtyRectangleIsZeroedAndNothingOutsideItChanges) {
  LayerRecord* a = AddLeaf("W0/a", 3, 2, 12, 9, 1);
  a->mTransparent = 1;
  LayerRecord* b = AddLeaf("W0/b", 8, 6, 20, 10, 2);
  b->mBlendMode = kBlendSubtract;
  b->mOpacity = 90;
  ASSERT_EQ(Frame(), 0);
  FillScreen(0xCC);
  MarkNodeDirty(Node("W0/a", 0));  // only a's rectangle: (3, 2)-(14, 10)
  ASSERT_EQ(Frame(), 0);
  Picture want(kW, kH);
  std::memset(want.data(), 0xCC, static_cast<size_t>(kW) * kH * 4);
  const Rect64 dirty{3, 2, 14, 10};
  for (int64_t y = dirty.y0; y <= dirty.y1; ++y)
    std::memset(want.data() + (y * kW + dirty.x0) * 4, 0, static_cast<size_t>(dirty.x1 - dirty.x0 + 1) * 4);
  RefDraw(want.data(), kW, kH, dirty, {{a, 3, 2}, {b, 8, 6}});
  EXPECT_SCREEN(ScreenBytes(), want.Copy());
}

TEST_F(CompositorTest, UnchangedOrHiddenScreenIsNotComposed) {
  AddLeaf("W0/a", 0, 0, 10, 10, 1);
  ASSERT_EQ(Frame(), 0);
  const uint64_t renders = g_RenderCount;
  const Bytes before = ScreenBytes();
  ASSERT_EQ(RenderWindowFrame(0), 0);  // nothing changed this frame
  EXPECT_EQ(g_RenderCount, renders);
  EXPECT_EQ(scene_->mDirtyRegion.minX, kDirtyNone);
  EXPECT_EQ(scene_->mDirtyRegion.maxX, -kDirtyNone);
  EXPECT_SCREEN(ScreenBytes(), before);
  // Changed, but the window is hidden or its scene invisible: still nothing.
  MarkScreenChanged();
  g_Windows[0]->mShowAtStart = 0;
  EXPECT_EQ(RenderWindowFrame(0), 0);
  g_Windows[0]->mShowAtStart = 1;
  scene_->mVisible = 0;
  EXPECT_EQ(RenderWindowFrame(0), 0);
  EXPECT_EQ(g_RenderCount, renders);
  // Windows without a scene, and numbers outside 0..3.
  for (int w : {1, 2, 3, -1, 4}) EXPECT_EQ(RenderWindowFrame(w), 0);
  EXPECT_EQ(g_RenderCount, renders);
}

TEST_F(CompositorTest, OpaqueCoveringLayerHidesEveryLayerBelowIt) {
  // Below: a layer that would be a fatal error if drawn (a mask of another size) and would get a toned copy.
  LayerRecord* bad = AddLeaf("W0/bad", 0, 0, 10, 8, 1);
  AddLeaf("W0/m", 0, 0, 9, 8, 2)->mVisible = 0;
  SetMask(bad, "m", 50, 0);
  bad->mColorTone = 0x00FF40;
  LayerRecord* low = AddLeaf("W0/low", 0, 0, kW, kH, 3);
  low->mBlendMode = kBlendAdd;
  LayerRecord* top = AddLeaf("W0/top", -2, -1, kW + 4, kH + 2, 4);
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(LastReport(), "");
  EXPECT_EQ(bad->mProcessedBlock, nullptr);
  Picture want(kW, kH);
  RefDraw(want.data(), kW, kH, kWhole, {{top, -2, -1}});
  EXPECT_SCREEN(ScreenBytes(), want.Copy());
  // A covering layer with a mask at threshold 256 draws unmasked, so it hides what is below as well.
  SetMask(top, "m", 256, 0);
  MarkScreenChanged();
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(LastReport(), "");
  EXPECT_SCREEN(ScreenBytes(), want.Copy());
}

// Layers that cover the dirty rectangle but are not drawn as an opaque copy must not hide the ones below.
TEST_F(CompositorTest, LayersThatAreNotOpaqueCopiesDoNotHideTheOnesBelow) {
  enum Kind { kNoPixels, kSkipped, kGroup, kTransparent, kFaded, kAddMode, kMaskedBelow256, kOnePixelShort };
  for (Kind kind : {kNoPixels, kSkipped, kGroup, kTransparent, kFaded, kAddMode, kMaskedBelow256, kOnePixelShort}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TearDown();
    SetUp();
    LayerRecord* low = AddLeaf("W0/low", 0, 0, kW, kH, 1, 0);
    low->mTransparent = 1;  // drawn with its alpha; never a cover itself
    AddLeaf("W0/m", 0, 0, kW, kH, 2, -1)->mVisible = 0;
    std::vector<RefLayer> drawn = {{low, 0, 0}};
    LayerRecord* top = nullptr;
    if (kind == kGroup) {
      top = AddGroup("W0/top", 0, 0, kW, kH, 5);  // transparency flag 0, opacity 256, Normal, covering
      LayerRecord* k = AddLeaf("W0/top/k", 3, 3, 5, 5, 3);
      drawn.push_back({k, 3, 3});
    } else {
      top = AddLeaf("W0/top", 0, 0, kW, kH, 3, 5);
      switch (kind) {
        case kNoPixels:
          FreePixelBlock(top->mOwnedBlock);
          top->mOwnedBlock = top->mPixels = nullptr;
          break;
        case kSkipped: top->mSkipDirty = 1; break;
        case kTransparent: top->mTransparent = 1; break;
        case kFaded: top->mOpacity = 255; break;
        case kAddMode: top->mBlendMode = kBlendAdd; break;
        case kMaskedBelow256: SetMask(top, "m", 255, 256); break;
        case kOnePixelShort: top->mWidth = kW - 1; break;  // the picture stays as wide; only the record shrinks
        default: break;
      }
      if (kind != kNoPixels && kind != kSkipped)
        drawn.push_back({top, 0, 0, kind == kMaskedBelow256 ? LayerOf(Node("W0/m", 0)) : nullptr});
    }
    MarkScreenChanged();
    ASSERT_EQ(Frame(), 0);
    Picture want(kW, kH);
    RefDraw(want.data(), kW, kH, kWhole, drawn);
    EXPECT_SCREEN(ScreenBytes(), want.Copy());
  }
}

TEST_F(CompositorTest, MaskThresholdZeroDrawsNothingAndThreshold256DrawsUnmasked) {
  AddLeaf("W0/m", 0, 0, 7, 7, 1)->mVisible = 0;  // another size than the layers below: never read
  LayerRecord* off = AddLeaf("W0/off", 2, 2, 10, 10, 2);
  SetMask(off, "m", 0, 256);
  LayerRecord* full = AddLeaf("W0/full", 20, 5, 10, 10, 3);
  SetMask(full, "m", 256, 0);
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(LastReport(), "");
  Picture want(kW, kH);
  RefDraw(want.data(), kW, kH, kWhole, {{full, 20, 5}});  // an opaque copy, alpha included
  EXPECT_SCREEN(ScreenBytes(), want.Copy());
}

TEST_F(CompositorTest, MaskOfAnotherSizeIsFatalAndNamesBothLayers) {
  AddLeaf("W0/m", 0, 0, 9, 8, 1)->mVisible = 0;
  LayerRecord* a = AddLeaf("W0/a", 1, 1, 10, 8, 2);
  SetMask(a, "m", 100, 0);
  EXPECT_EQ(Frame(), -1);
  EXPECT_NE(LastReport().find("E100310 [a] 10 8 [m] 9 8"), std::string::npos) << LastReport();
  EXPECT_TRUE(Aborted());
}

TEST_F(CompositorTest, ColourToneAndGreyDrawAProcessedCopyOfTheLoadedPicture) {
  const struct {
    int32_t tone, grey;
  } cases[] = {{0x808080, 128}, {0x808080, 0}, {0x00FF40, 128}, {0x00FF40, 0}, {0x20A0E0, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tone);
    SCOPED_TRACE(c.grey);
    TearDown();
    SetUp();
    LayerRecord* l = AddLeaf("W0/l", 4, 3, 11, 7, 5);
    l->mColorTone = c.tone;
    l->mGrey = c.grey;
    const Bytes loaded(l->mOwnedBlock, l->mOwnedBlock + 11 * 7 * 4);
    ASSERT_EQ(Frame(), 0);
    Picture processed(11, 7);
    processed.Load(loaded.data());
    if (c.tone != 0x808080) ApplyColorToneRows(processed.data(), processed.data(), 0, 0, 10, 6, 11, 7, 11, 7, c.tone);
    if (c.grey != 128) ApplySaturationRows(processed.data(), processed.data(), 0, 0, 10, 6, 11, 7, 11, 7, c.grey);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 11; ++x)
        ASSERT_EQ(ct::PixelAt(Screen(), kW, 4 + x, 3 + y), ct::PixelAt(processed.data(), 11, x, y)) << x << "," << y;
    EXPECT_EQ(Bytes(l->mOwnedBlock, l->mOwnedBlock + 11 * 7 * 4), loaded);  // the loaded picture stays
    if (c.tone == 0x808080 && c.grey == 128) {
      EXPECT_EQ(l->mProcessedBlock, nullptr);
      EXPECT_EQ(l->mPixels, l->mOwnedBlock);
    }
  }
}

TEST_F(CompositorTest, ToneCopyIsMadeOncePerFrameAndReused) {
  // One record drawn by two nodes in one frame (a shared record), and the same frame composed twice.
  LayerRecord* l = AddLeaf("W0/t1", 0, 0, 8, 6, 7, 1);
  ObjectNode* t2 = CreateObjectNode(CgRoot(), "W0/t2", 0, 2);
  ShareLayerRecord(t2, l);
  l->mColorTone = 0x00FF40;
  const Bytes loaded(l->mOwnedBlock, l->mOwnedBlock + 8 * 6 * 4);
  Picture toned(8, 6);
  ApplyColorToneRows(toned.data(), loaded.data(), 0, 0, 7, 5, 8, 6, 8, 6, l->mColorTone);
  auto shownIsTonedOnce = [&] {
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        if (ct::PixelAt(Screen(), kW, x, y) != ct::PixelAt(toned.data(), 8, x, y)) return false;
    return true;
  };
  ASSERT_EQ(RenderWindowFrame(0), 0);
  EXPECT_TRUE(shownIsTonedOnce());
  uint8_t* copy = l->mProcessedBlock;
  ASSERT_NE(copy, nullptr);
  MarkScreenChanged();
  ASSERT_EQ(RenderWindowFrame(0), 0);  // same frame: the copy is reused as it is
  EXPECT_EQ(l->mProcessedBlock, copy);
  EXPECT_TRUE(shownIsTonedOnce());
  ResetDirtyRegions(CgRoot()->mFirstChild);
  ++g_FrameCounter;
  MarkScreenChanged();
  ASSERT_EQ(Frame(), 0);  // a new frame: made again from the loaded picture
  EXPECT_TRUE(shownIsTonedOnce());
  // Back to neutral: the loaded picture is drawn again.
  l->mColorTone = 0x808080;
  MarkScreenChanged();
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(l->mPixels, l->mOwnedBlock);
  EXPECT_EQ(ct::PixelAt(Screen(), kW, 3, 2), ct::PixelAt(loaded.data(), 8, 3, 2));
}

TEST_F(CompositorTest, NestedGroupAtNonZeroPositionRedrawsAllOfItsChangedArea) {
  LayerRecord* g = AddGroup("W0/g", 20, 14, 16, 12, 1);
  LayerRecord* k = AddLeaf("W0/g/k", 2, 3, 6, 5, 1);
  LayerRecord* under = AddLeaf("W0/under", 15, 10, 20, 15, 2, 0);
  under->mBlendMode = kBlendScreen;
  ASSERT_EQ(Frame(), 0);
  auto expected = [&] {
    Picture p(kW, kH);
    RefDraw(p.data(), kW, kH, kWhole, {{under, 15, 10}, {k, 20 + k->mX, 14 + k->mY}});
    return p.Copy();
  };
  EXPECT_SCREEN(ScreenBytes(), expected());
  // Only the leaf inside the group moves: the group's part of the window, in its own coordinates, is redrawn.
  const Bytes before = ScreenBytes();
  MoveLayer(Node("W0/g/k", 0), 7, 6);
  const Rect64 dirty = scene_->mDirtyRect;
  EXPECT_EQ((std::vector<int64_t>{dirty.x0, dirty.y0, dirty.x1, dirty.y1}), (std::vector<int64_t>{22, 17, 32, 24}));
  ASSERT_EQ(Frame(), 0);
  EXPECT_SCREEN(ScreenBytes(), Redrawn(before, dirty, {{under, 15, 10}, {k, 27, 20}}));
  EXPECT_EQ(g->mTransparent, 1);  // window mode
}

TEST_F(CompositorTest, CanvasGroupRedrawsWhatItsParentRedrawsWhateverItsOwnDirtyRectangle) {
  LayerRecord* back = AddLeaf("W0/back", 12, 10, 8, 6, 1, 0);
  LayerRecord* g = AddGroup("W0/g", 10, 8, 20, 15, 1);
  LayerRecord* k = AddLeaf("W0/g/k", 0, 0, 20, 15, 2);
  k->mTransparent = 1;
  ASSERT_EQ(Frame(), 0);
  // The group's own dirty rectangle is a stale one of some earlier frame, not present in this one.
  g->mDirtyRect = Rect64{0, 0, 0, 0};
  const Bytes before = ScreenBytes();
  MoveLayer(Node("W0/back", 0), 13, 11);
  const Rect64 dirty = scene_->mDirtyRect;  // (12, 10)-(20, 16): inside the group's area
  ASSERT_EQ(Frame(), 0);
  EXPECT_SCREEN(ScreenBytes(), Redrawn(before, dirty, {{back, 13, 11}, {k, 10, 8}}));
}

TEST_F(CompositorTest, PlainGroupPassesItsChildrenIntoTheWindowAtItsOffset) {
  ObjectNode* p = CreateObjectNode(CgRoot(), "W0/p", 1, 1);
  LayerRecord* pr = GetLayerRecord(p);
  pr->mWidth = pr->mHeight = 0;
  pr->mX = 5;
  pr->mY = 4;
  LayerRecord* k = AddLeaf("W0/p/k", 3, 2, 6, 5, 3);
  LayerRecord* edge = AddLeaf("W0/p/edge", 33, 20, 9, 9, 4);  // runs off the window's right and bottom edges
  edge->mBlendMode = kBlendLighten;
  MarkScreenChanged();
  ASSERT_EQ(Frame(), 0);
  Picture want(kW, kH);
  RefDraw(want.data(), kW, kH, kWhole, {{k, 8, 6}, {edge, 38, 24}});
  EXPECT_SCREEN(ScreenBytes(), want.Copy());
}

TEST_F(CompositorTest, BlendModeAndOpacityOutsideTheirRangesAreTakenAsTheNearestValid) {
  const struct {
    int8_t mode;
    int16_t opacity;
    int8_t asMode;
    int16_t asOpacity;  // 0: not drawn
  } cases[] = {{25, 256, 0, 256}, {-3, 128, 0, 128}, {3, 300, 3, 256}, {3, -5, 3, 0}, {kBlendModeCount, 1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SCOPED_TRACE(c.opacity);
    TearDown();
    SetUp();
    LayerRecord* bg = AddLeaf("W0/bg", 0, 0, kW, kH, 1, 0);
    LayerRecord* l = AddLeaf("W0/l", 6, 4, 12, 9, 2, 1);
    l->mBlendMode = c.mode;
    l->mOpacity = c.opacity;
    ASSERT_EQ(Frame(), 0);
    l->mBlendMode = c.asMode;
    l->mOpacity = c.asOpacity;
    Picture want(kW, kH);
    std::vector<RefLayer> layers = {{bg, 0, 0}};
    if (c.asOpacity > 0) layers.push_back({l, 6, 4});
    RefDraw(want.data(), kW, kH, kWhole, layers);
    EXPECT_SCREEN(ScreenBytes(), want.Copy());
  }
}

TEST_F(CompositorTest, OffScreenCompositionDrawsIntoTheGroupsOwnPicture) {
  LayerRecord* o = AddGroup("W0/o", 0, 0, kW, kH, 1);
  o->mVisible = 0;
  LayerRecord* g = AddGroup("W0/o/g", 20, 14, 10, 8, 2);
  LayerRecord* k = AddLeaf("W0/o/g/k", 0, 0, 10, 8, 1);
  LayerRecord* top = AddLeaf("W0/o/top", 25, 18, 10, 8, 2, 3);
  top->mTransparent = 1;
  auto expected = [&] {
    Picture p(kW, kH);
    RefDraw(p.data(), kW, kH, kWhole, {{k, 20, 14}, {top, 25, 18}});
    return p.Copy();
  };
  ASSERT_EQ(ComposeNodeFull(Node("W0/o", 1)), 0);
  EXPECT_EQ(Bytes(o->mPixels, o->mPixels + kW * kH * 4), expected());
  EXPECT_EQ(o->mTransparent, 0);
  EXPECT_EQ(g->mTransparent, 0);  // composed off-screen, then drawn as an opaque picture
  // The leaf inside the nested group gets a new picture: the nested group, away from (0, 0), redraws its changed
  // area in its own coordinates before the outer group draws it.
  ResetDirtyRegions(CgRoot()->mFirstChild);
  for (size_t i = 0; i < 10 * 8 * 4; ++i) k->mPixels[i] = static_cast<uint8_t>(i * 7 + 3);
  MarkNodeDirty(Node("W0/o/g/k", 0));
  ASSERT_EQ(ComposeNodeFull(Node("W0/o", 1)), 0);
  EXPECT_EQ(Bytes(o->mPixels, o->mPixels + kW * kH * 4), expected());
  // A group whose dirty rectangle is not present is not composed again.
  ResetDirtyRegions(CgRoot()->mFirstChild);
  std::memset(o->mPixels, 0x5A, kW * kH * 4);
  ASSERT_EQ(ComposeNodeFull(Node("W0/o", 1)), 0);
  EXPECT_EQ(o->mPixels[0], 0x5A);
}

// Positions at the ends of the 64-bit range, sizes below 1 and a far-flung dirty rectangle draw nothing outside the
// pictures (the sanitizers watch the blocks) and leave the ordinary layer as it is.
TEST_F(CompositorTest, ExtremePositionsAndSizesStayInsideThePictures) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  LayerRecord* plain = AddLeaf("W0/plain", 3, 2, 9, 8, 1, 0);
  AddLeaf("W0/right", kMax - 2, 0, 10, 10, 2, 1);
  AddLeaf("W0/left", kMin + 1, kMin, 10, 10, 3, 2);
  AddLeaf("W0/negative", 5, 5, 4, 4, 4, 3)->mWidth = -7;
  LayerRecord* g = AddGroup("W0/g", kMax - 5, kMin + 5, 6, 6, 4);
  AddLeaf("W0/g/k", -3, -3, 20, 20, 5);
  ObjectNode* p = CreateObjectNode(CgRoot(), "W0/p", 1, 5);
  LayerRecord* pr = GetLayerRecord(p);
  pr->mWidth = pr->mHeight = 0;
  pr->mX = kMin + 7;
  pr->mY = kMax - 7;
  AddLeaf("W0/p/k", kMax, kMax, 5, 5, 6);
  ASSERT_NE(g, nullptr);
  MarkScreenChanged();
  scene_->mDirtyRect = Rect64{-kDirtyNone, kMin, kDirtyNone, kMax};
  ASSERT_EQ(Frame(), 0);
  Picture want(kW, kH);
  RefDraw(want.data(), kW, kH, kWhole, {{plain, 3, 2}});
  EXPECT_SCREEN(ScreenBytes(), want.Copy());
}

TEST_F(CompositorTest, AbortStopsCompositionWithoutHanging) {
  for (int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    if (workers > 0) {
      ASSERT_EQ(StartPixelWorkers(workers), 0);
    }
    AddLeaf(workers ? "W0/b" : "W0/a", 0, 0, kW, kH, 1);
    ResetAbortForTests();
    SetAbortAll();
    EXPECT_EQ(RenderWindowFrame(0), -1);
    ResetAbortForTests();
    StopPixelWorkers();
  }
}

TEST(ClipBlitRect, EdgeCodesStartsSizesAndOffsets) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  const struct {
    int64_t a, aw, b, bw;
    int code;
    int64_t start, size, offset;  // size 0: no overlap
  } cases[] = {
      {5, 10, 0, 100, 0, 5, 10, 0},     // inside
      {95, 10, 0, 100, 1, 95, 5, 0},    // past the end
      {-3, 10, 0, 100, 2, 0, 7, 3},     // before the start
      {-3, 200, 0, 100, 3, 0, 100, 3},  // both
      {100, 5, 0, 100, 1, 100, 0, 0},   // just after: nothing
      {-10, 10, 0, 100, 2, -10, 0, 0},  // just before: nothing
      {10, 5, 20, 0, 2, 10, 0, 0},      // an empty clip
      {kMax - 5, 10, 0, 100, 1, kMax - 5, 0, 0},
      {kMin, 10, kMax - 1, 5, 2, kMin, 0, 0},
      {kMin + 1, kMax, -4, 8, 2, -4, 4, -4 - (kMin + 1)},  // the source ends at 0 exactly
  };
  for (const auto& c : cases) {
    BlitRect b;
    b.srcX = b.srcY = c.a;
    b.srcWidth = b.srcHeight = c.aw;
    b.clipX = b.clipY = c.b;
    b.clipWidth = b.clipHeight = c.bw;
    ClipBlitRect(b);
    EXPECT_EQ(b.codeX, c.code) << c.a << " " << c.aw << " " << c.b << " " << c.bw;
    EXPECT_EQ(b.codeY, c.code);
    EXPECT_EQ(b.width, c.size);
    EXPECT_EQ(b.height, c.size);
    if (c.size > 0) {
      EXPECT_EQ(b.startX, c.start);
      EXPECT_EQ(b.offsetX, c.offset);
      EXPECT_EQ(b.offsetY, c.offset);
    }
  }
}

TEST(UnionDirtyRect, ExtendsTheRegionAndAFullRedrawCoversThePicture) {
  LayerRecord r;
  r.mWidth = 50;
  r.mHeight = 40;
  ResetDirtyState(r);
  r.mDirtyRect = Rect64{10, 5, 20, 8};
  UnionDirtyRect(r);
  EXPECT_EQ(r.mDirtyRegion.minX, 10);
  EXPECT_EQ(r.mDirtyRegion.maxY, 8);
  r.mDirtyRect = Rect64{2, 7, 12, 30};
  UnionDirtyRect(r);
  EXPECT_EQ((std::vector<int64_t>{r.mDirtyRegion.minX, r.mDirtyRegion.minY, r.mDirtyRegion.maxX, r.mDirtyRegion.maxY}),
            (std::vector<int64_t>{2, 5, 20, 30}));
  r.mDirtyRect = Rect64{30, 30, 29, 29};  // empty: extends nothing
  UnionDirtyRect(r);
  EXPECT_EQ(r.mDirtyRegion.maxX, 20);
  r.mFullRedraw = 1;
  UnionDirtyRect(r);
  EXPECT_EQ(r.mFullRedraw, 0);
  EXPECT_EQ((std::vector<int64_t>{r.mDirtyRegion.minX, r.mDirtyRegion.minY, r.mDirtyRegion.maxX, r.mDirtyRegion.maxY}),
            (std::vector<int64_t>{0, 0, 49, 39}));
}

}  // namespace
