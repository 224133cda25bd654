// The CG command through assembled scripts run by the real scheduler on a headless engine.
#include <gtest/gtest.h>

#include <mutex>

#include "graphics/dirty_regions.h"
#include "graphics/gpu_state.h"
#include "graphics/image_decode.h"
#include "graphics/layer_record.h"
#include "objects/object_tree.h"
#include "script/engine_options.h"
#include "tests/script/script_fixture.h"
#include "tools/qvmake/image_writers.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class CgCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    StartImageDecodeThread();
  }
  void TearDown() override {
    StopImageDecodeThread();
    ScriptTest::TearDown();
  }
  // Runs `body` in SYSTEM's first frame; the code reported (0 for none).
  uint32_t Run(const std::string& body) {
    EXPECT_EQ(Start("SYSTEM_START:\n" + body + kIdle), 0);
    Frame();
    return LastCode();
  }
  ObjectNode* Leaf(const std::string& path) { return FindObjectNode(CgRoot(), path, 0); }
  ObjectNode* Group(const std::string& path) { return FindObjectNode(CgRoot(), path, 1); }
  LayerRecord* Rec(const std::string& path) { return LayerOf(Leaf(path)); }
  size_t MessageBoxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    return backend_->messageBoxes.size();
  }
};

// An image load may take long; the frame's time starts again after it, so pacing does not count it as lateness.
TEST_F(CgCommandTest, ImageLoadsStartTheFramesTimeAgain) {
  for (const char* file : {"", "pic"}) {
    SCOPED_TRACE(file);
    std::string error;
    dir_.Write("pic.png", EncodePng(RgbaImage(4, 4), PngColour::kRgba, error));
    g_FrameLastTime = 0;
    clock_.Set(50000);  // far later than the frame's start
    ASSERT_EQ(Run(std::string("cg name=\"p\", order=1, file=\"") + file + "\""), 0u);
    EXPECT_EQ(g_FrameLastTime, 50000u);
    Restart();
  }
}

TEST_F(CgCommandTest, NumberedNameAndDefaultKey) {
  ASSERT_EQ(Run("cg name=\"chara\", num=5, file=\"\""), 0u);
  ObjectNode* n = Leaf("W0/chara.5");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->mKey, 5);
  LayerRecord* r = LayerOf(n);
  ASSERT_NE(r, nullptr);
  // An empty file name gives a 1 x 1 transparent picture.
  EXPECT_EQ(r->mWidth, 1);
  EXPECT_EQ(r->mHeight, 1);
  ASSERT_NE(r->mPixels, nullptr);
  EXPECT_EQ(r->mPixels[3], 0);
}

// Shrinking a canvas group must mark where its children were, in its parent, or their pixels stay on screen.
TEST_F(CgCommandTest, ShrinkingAGroupMarksItsOldAreaInItsParent) {
  for (const char* side : {"width", "height"}) {
    SCOPED_TRACE(side);
    ASSERT_EQ(Start(std::string("SYSTEM_START:\n"
                                "cg name=\"layer/\", width=64, height=64, order=3, x=100, y=100\n"
                                "cg name=\"layer/dot\", order=1, file=\"\", width=10, height=10, x=40, y=40\n"
                                "wait frames=1\n"
                                "cg name=\"layer/\", ") +
                    side + "=20" + kIdle),
              0);
    Frame();
    ResetSceneDirtyRegions();
    Frame();
    const LayerRecord* scene = LayerOf(Group("W0"));
    ASSERT_NE(scene, nullptr);
    // The dot stood at 140..149 of the scene.
    EXPECT_LE(scene->mDirtyRect.x0, 140);
    EXPECT_GE(scene->mDirtyRect.x1, 149);
    EXPECT_LE(scene->mDirtyRect.y0, 140);
    EXPECT_GE(scene->mDirtyRect.y1, 149);
    Restart();
  }
}

TEST_F(CgCommandTest, GroupCanvasNeedsBothSizesAndAKey) {
  ASSERT_EQ(Run("cg name=\"layer/\", width=64, height=32, order=3\n"
                "cg name=\"nosize/\", width=64, order=3\n"),
            0u);
  ObjectNode* g = Group("W0/layer");
  ASSERT_NE(g, nullptr);
  LayerRecord* r = LayerOf(g);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mWidth, 64);
  EXPECT_EQ(r->mHeight, 32);
  ASSERT_NE(r->mPixels, nullptr);
  for (int i = 0; i < 64 * 32 * 4; ++i) ASSERT_EQ(r->mPixels[i], 0) << i;
  EXPECT_EQ(Group("W0/nosize"), nullptr);  // without id 10 nothing is made
}

TEST_F(CgCommandTest, CanvasSizesOutsideTheLimitsAreRefused) {
  const struct {
    const char* body;
    bool groupMadeBefore;
  } cases[] = {
      {"cg name=\"g/\", width=-1, height=10, order=1", false},
      {"cg name=\"g/\", width=10, height=-3, order=1", false},
      {"cg name=\"g/\", width=8193, height=10, order=1", false},
      {"cg name=\"g/\", width=8, height=8, order=1\ncg name=\"g/\", height=-1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Run(c.body);
    EXPECT_TRUE(Aborted());  // 100010, fatal
    EXPECT_EQ(g_ErrorReportText, "メモリ不足です。");
    EXPECT_EQ(Group("W0/g") != nullptr, c.groupMadeBefore);
    Restart();
  }
}

// A group with a side of 0 has no picture of its own: its children draw straight into the window.
TEST_F(CgCommandTest, AGroupWithASideOfZeroIsAPlainGroup) {
  ASSERT_EQ(Run("cg name=\"plain/\", width=0, height=0, order=1\n"
                "cg name=\"flat/\", width=0, height=12, order=2\n"
                "cg name=\"was/\", width=16, height=16, order=3\n"
                "cg name=\"was/\", width=0\n"
                "cg name=\"plain/dot\", order=1, file=\"\""),
            0u);
  EXPECT_FALSE(Aborted());
  for (const char* name : {"W0/plain", "W0/flat", "W0/was"}) {
    SCOPED_TRACE(name);
    const LayerRecord* r = LayerOf(Group(name));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mWidth, 0);
    EXPECT_EQ(r->mPixels, nullptr);
  }
  EXPECT_NE(Leaf("W0/plain/dot"), nullptr);
}

TEST_F(CgCommandTest, PositionsAndValueModes) {
  ASSERT_EQ(Run("cg name=\"a\", file=\"\", order=1, x=5\n"
                "cg name=\"a\", x+=10\n"
                "cg name=\"b\", file=\"\", order=2, xc=1050, y=-3\n"
                "cg name=\"c\", file=\"\", order=3, alpha=200\n"
                "cg name=\"c\", alpha+=100\n"
                "cg name=\"d\", file=\"\", order=4, alpha=1000\n"
                "cg name=\"e\", file=\"\", order=5, grey=300, tone=16777217\n"
                "cg name=\"f\", file=\"\", order=6, alpha=50\ncg name=\"f\", alpha/=0\n"),
            0u);
  EXPECT_EQ(Rec("W0/a")->mX, 15);
  EXPECT_EQ(Rec("W0/a")->mX100, 1500);  // kept at 100 times x
  EXPECT_EQ(Rec("W0/b")->mX, 10);        // 1050 in 1/100 gives 10
  EXPECT_EQ(Rec("W0/b")->mX100, 1050);
  EXPECT_EQ(Rec("W0/b")->mY100, -300);
  EXPECT_EQ(Rec("W0/c")->mOpacity, 256);  // add stops at 256
  EXPECT_EQ(Rec("W0/d")->mOpacity, 1000);  // set is stored as given
  EXPECT_EQ(Rec("W0/e")->mGrey, 300);
  EXPECT_EQ(Rec("W0/f")->mOpacity, 50);    // dividing by 0 leaves the value
}

TEST_F(CgCommandTest, MissingLeafWithoutImageOrShare) {
  EXPECT_EQ(Run("cg name=\"ghost\", x=1"), 101230u);
  EXPECT_TRUE(Aborted());
  Restart();
  g_EngineOptions[1] = 0;
  EXPECT_EQ(Run("cg name=\"ghost\", x=1"), 0u);  // with option 1 off the command does nothing
  EXPECT_EQ(Leaf("W0/ghost"), nullptr);
}

TEST_F(CgCommandTest, NewLeafNeedsAKey) {
  EXPECT_EQ(Run("cg name=\"nokey\", file=\"\""), 100240u);
  EXPECT_EQ(Leaf("W0/nokey"), nullptr);
}

TEST_F(CgCommandTest, SharedRecordChangesForEverySharer) {
  ASSERT_EQ(Run("cg name=\"orig\", file=\"\", order=1\n"
                "cg name=\"copy\", share=\"orig\", order=2\n"
                "cg name=\"copy\", x=42\n"),
            0u);
  ASSERT_NE(Rec("W0/orig"), nullptr);
  EXPECT_EQ(Rec("W0/orig"), Rec("W0/copy"));
  EXPECT_EQ(Rec("W0/orig")->mX, 42);
  EXPECT_EQ(Rec("W0/orig")->mRefCount, 2);
}

TEST_F(CgCommandTest, FailedShareLeavesNoNode) {
  EXPECT_EQ(Run("cg name=\"copy\", share=\"nothing\", order=2"), 101250u);
  EXPECT_EQ(Leaf("W0/copy"), nullptr);
}

TEST_F(CgCommandTest, LeafCanvasLargerThanItsPictureIsOpaqueBlackOutside) {
  ASSERT_EQ(Run("cg name=\"p\", file=\"\", order=1, width=3, height=2"), 0u);
  LayerRecord* r = Rec("W0/p");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->mWidth, 3);
  ASSERT_EQ(r->mHeight, 2);
  const uint32_t* px = reinterpret_cast<const uint32_t*>(r->mPixels);
  EXPECT_EQ(px[0], 0x00808080u);  // the 1 x 1 transparent picture (the transparent colour) in the corner
  for (int i = 1; i < 6; ++i) EXPECT_EQ(px[i], 0xFF000000u) << i;
}

TEST_F(CgCommandTest, LeafCanvasNeedsBothSizes) {
  EXPECT_EQ(Run("cg name=\"p\", file=\"\", order=1, width=3"), 100243u);
}

TEST_F(CgCommandTest, WidthOnALeafWithoutAFileChangesNoSize) {
  ASSERT_EQ(Run("cg name=\"p\", file=\"\", order=1\ncg name=\"p\", width=30, height=40"), 0u);
  EXPECT_EQ(Rec("W0/p")->mWidth, 1);
}

TEST_F(CgCommandTest, GroupPathWithAnImageIsRefused) {
  EXPECT_EQ(Run("cg name=\"g/\", file=\"x\", order=1"), 101280u);
}

TEST_F(CgCommandTest, ReorderAndVisibilityMarkTheScene) {
  ASSERT_EQ(Run("cg name=\"a\", file=\"\", order=5\ncg name=\"b\", file=\"\", order=6\ncg name=\"a\", order=7\n"
                "cg name=\"b\", show=0"),
            0u);
  ObjectNode* w0 = Group("W0");
  ASSERT_NE(w0, nullptr);
  EXPECT_EQ(w0->mLastChild, Leaf("W0/a"));  // moved after b
  EXPECT_EQ(Rec("W0/b")->mVisible, 0);
  EXPECT_TRUE(LayerOf(w0)->mDirtyPresent);
}

template <auto Member>
std::string Num(const LayerRecord& r) {
  return std::to_string(static_cast<int64_t>(r.*Member));
}
template <auto Member, size_t I>
std::string Element(const LayerRecord& r) {
  return std::to_string(static_cast<int64_t>((r.*Member)[I]));
}
template <auto Member>
std::string Name(const LayerRecord& r) {
  return std::string(r.*Member);
}

struct PropertyCase {
  const char* args;
  std::string (*field)(const LayerRecord&);
  const char* want;
  bool change;
};

// One argument after another on one layer, each in a frame of its own, so each case starts from the value the one
// before left. Set stores the value as given (saturated to the field, never wrapped); the other value modes apply,
// kept within the property's range where it has one. flag2 takes the argument's low byte, masksoft and blend the
// argument as it is, whatever the value mode.
const PropertyCase kPropertyCases[] = {
    {"scalex=5000", Num<&LayerRecord::mScaleX>, "5000", true},
    {"scalex=5000", Num<&LayerRecord::mScaleX>, "5000", false},
    {"scalex+=250", Num<&LayerRecord::mScaleX>, "5250", true},
    {"scalex-=5350", Num<&LayerRecord::mScaleX>, "-100", true},  // no range: below 0 is kept
    {"scalex*=-3", Num<&LayerRecord::mScaleX>, "300", true},
    {"scalex/=7", Num<&LayerRecord::mScaleX>, "42", true},   // truncated
    {"scalex/=0", Num<&LayerRecord::mScaleX>, "42", false},  // dividing by 0 leaves the value
    {"scalex=9223372036854775807", Num<&LayerRecord::mScaleX>, "9223372036854775807", true},
    {"scalex+=1", Num<&LayerRecord::mScaleX>, "-9223372036854775808", true},  // wraps as script integers do
    {"scaley=10000", Num<&LayerRecord::mScaleY>, "10000", false},             // the default
    {"scaley-=20000", Num<&LayerRecord::mScaleY>, "-10000", true},
    {"rotx=4500", Element<&LayerRecord::mRotation, 0>, "4500", true},
    {"rotx+=-9000", Element<&LayerRecord::mRotation, 0>, "-4500", true},
    {"rotx*=1", Element<&LayerRecord::mRotation, 0>, "-4500", false},
    // The rotation is a float: 16777217 is held as 16777216, and giving 16777217 again changes nothing.
    {"roty=16777217", Element<&LayerRecord::mRotation, 1>, "16777216", true},
    {"roty=16777217", Element<&LayerRecord::mRotation, 1>, "16777216", false},
    {"rotz=0", Element<&LayerRecord::mRotation, 2>, "0", false},
    {"rotz-=36000", Element<&LayerRecord::mRotation, 2>, "-36000", true},
    {"pivotx=150", Num<&LayerRecord::mPivotX>, "150", true},
    {"pivotx+=0", Num<&LayerRecord::mPivotX>, "150", false},
    {"pivoty-=75", Num<&LayerRecord::mPivotY>, "-75", true},
    {"d3d3=7", Element<&LayerRecord::mGpuValues, 0>, "7", true},
    {"d3d4*=5", Element<&LayerRecord::mGpuValues, 1>, "0", false},
    {"d3d4=-2", Element<&LayerRecord::mGpuValues, 1>, "-2", true},
    {"d3d5=1", Element<&LayerRecord::mGpuValues, 2>, "1", true},
    {"d3d5=1", Element<&LayerRecord::mGpuValues, 2>, "1", false},
    // 0..256.
    {"grey2=300", Num<&LayerRecord::mGrey2>, "300", true},  // set is not clamped
    {"grey2+=10", Num<&LayerRecord::mGrey2>, "256", true},  // add stops at the top, even from above it
    {"grey2-=1000", Num<&LayerRecord::mGrey2>, "0", true},
    {"grey2-=5", Num<&LayerRecord::mGrey2>, "0", false},
    {"grey2=-5", Num<&LayerRecord::mGrey2>, "-5", true},
    {"grey2*=2", Num<&LayerRecord::mGrey2>, "0", true},
    {"grey2=5000000000", Num<&LayerRecord::mGrey2>, "2147483647", true},  // saturated to the field
    // 0..0x1000000.
    {"tone2=0x808080", Num<&LayerRecord::mColorTone2>, "8421504", false},  // the default
    {"tone2=0x123456", Num<&LayerRecord::mColorTone2>, "1193046", true},
    {"tone2+=0xFFFFFFF", Num<&LayerRecord::mColorTone2>, "16777216", true},
    {"tone2/=2", Num<&LayerRecord::mColorTone2>, "8388608", true},
    // The argument's low byte; no value mode.
    {"flag2=257", Num<&LayerRecord::mSecondFlag>, "1", true},
    {"flag2=1", Num<&LayerRecord::mSecondFlag>, "1", false},
    {"flag2+=5", Num<&LayerRecord::mSecondFlag>, "5", true},
    {"fadecg=\"cross\"", Name<&LayerRecord::mCrossFadeName>, "cross", true},
    // 0..256.
    {"fade=128", Num<&LayerRecord::mCrossFade>, "128", true},
    {"fade+=200", Num<&LayerRecord::mCrossFade>, "256", true},
    {"fade-=300", Num<&LayerRecord::mCrossFade>, "0", true},
    {"fade=40000", Num<&LayerRecord::mCrossFade>, "32767", true},
    {"fade=32767", Num<&LayerRecord::mCrossFade>, "32767", false},
    {"fade/=0", Num<&LayerRecord::mCrossFade>, "32767", false},
    // 0..1.
    {"shrink+=5", Num<&LayerRecord::mShrinkInPlace>, "1", true},
    {"shrink=1", Num<&LayerRecord::mShrinkInPlace>, "1", false},
    {"shrink=300", Num<&LayerRecord::mShrinkInPlace>, "255", true},
    {"shrink-=1000", Num<&LayerRecord::mShrinkInPlace>, "0", true},
    // 0..256, 256 at first.
    {"maskthreshold-=56", Num<&LayerRecord::mMaskThreshold>, "200", true},
    {"maskthreshold=200", Num<&LayerRecord::mMaskThreshold>, "200", false},
    {"maskthreshold+=1000", Num<&LayerRecord::mMaskThreshold>, "256", true},
    {"maskthreshold=-70000", Num<&LayerRecord::mMaskThreshold>, "-32768", true},
    // The argument as it is, saturated to the field; no value mode.
    {"masksoft=64", Num<&LayerRecord::mMaskSoftness>, "64", true},
    {"masksoft=64", Num<&LayerRecord::mMaskSoftness>, "64", false},
    {"masksoft+=1", Num<&LayerRecord::mMaskSoftness>, "1", true},
    {"masksoft=-70000", Num<&LayerRecord::mMaskSoftness>, "-32768", true},
    {"blend=5", Num<&LayerRecord::mBlendMode>, "5", true},
    {"blend=5", Num<&LayerRecord::mBlendMode>, "5", false},
    {"blend=-1", Num<&LayerRecord::mBlendMode>, "-1", true},
    {"blend=300", Num<&LayerRecord::mBlendMode>, "127", true},
    // For the scripts alone: never a change of the layer.
    {"extra1=7", Element<&LayerRecord::mExtra, 0>, "7", false},
    {"extra1+=3", Element<&LayerRecord::mExtra, 0>, "10", false},
    {"extra2-=3", Element<&LayerRecord::mExtra, 1>, "-3", false},
};

// A change sets the redraw flag and marks the layer's place (10, 20)..(12, 21) in the scene; an argument that
// changes nothing marks nothing.
TEST_F(CgCommandTest, PropertyArgumentsStoreTheirValueAndOnlyADifferingOneIsAChange) {
  std::string script = "SYSTEM_START:\ncg name=\"a\", file=\"\", order=1, x=10, y=20, width=3, height=2\n";
  for (const PropertyCase& c : kPropertyCases) script += std::string("wait frames=1\ncg name=\"a\", ") + c.args + "\n";
  ASSERT_EQ(Start(script + kIdle), 0);
  Frame();
  const LayerRecord* scene = LayerOf(Group("W0"));
  ASSERT_NE(scene, nullptr);
  for (const PropertyCase& c : kPropertyCases) {
    SCOPED_TRACE(c.args);
    g_RedrawNeeded = 0;
    ResetSceneDirtyRegions();
    Frame();
    ASSERT_EQ(LastCode(), 0u);
    ASSERT_FALSE(Aborted());
    const LayerRecord* r = Rec("W0/a");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(c.field(*r), c.want);
    EXPECT_EQ(g_RedrawNeeded, c.change ? 1 : 0);
    EXPECT_EQ(scene->mDirtyPresent, c.change ? 1 : 0);
    if (c.change) {
      EXPECT_EQ(scene->mDirtyRect.x0, 10);
      EXPECT_EQ(scene->mDirtyRect.y0, 20);
      EXPECT_EQ(scene->mDirtyRect.x1, 12);
      EXPECT_EQ(scene->mDirtyRect.y1, 21);
    }
  }
}

// The mask's name is mask, ".masknum" added when given (masknum alone names nothing); the cross-fade picture's name
// is fadecg. A name is cut to 260 bytes at a whole character.
TEST_F(CgCommandTest, MaskAndCrossFadeNamesAreStored) {
  const std::string longName = std::string(259, 'a') + "\x82\xa0";  // the last character would end at byte 261
  const struct {
    std::string args;
    std::string mask, crossFade;
  } cases[] = {
      {"mask=\"m\"", "m", ""},
      {"mask=\"m\", masknum=3", "m.3", ""},
      {"masknum=4", "m.3", ""},
      {"mask=\"sub/m\", masknum=-1", "sub/m.-1", ""},
      {"fadecg=\"cross\"", "sub/m.-1", "cross"},
      {"mask=\"\", fadecg=\"\"", "", ""},
      {"mask=\"" + longName + "\", fadecg=\"" + longName + "\"", std::string(259, 'a'), std::string(259, 'a')},
  };
  std::string script = "SYSTEM_START:\ncg name=\"a\", file=\"\", order=1\n";
  for (const auto& c : cases) script += "wait frames=1\ncg name=\"a\", " + c.args + "\n";
  ASSERT_EQ(Start(script + kIdle), 0);
  Frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Frame();
    ASSERT_EQ(LastCode(), 0u);
    const LayerRecord* r = Rec("W0/a");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->mMaskName), c.mask);
    EXPECT_EQ(std::string(r->mCrossFadeName), c.crossFade);
  }
}

// A mask or cross-fade name changes the layer only when it differs from the one it holds.
TEST_F(CgCommandTest, ANameArgumentIsAChangeOnlyWhenTheNameDiffers) {
  const struct {
    const char* args;
    bool change;
  } cases[] = {
      {"mask=\"m\"", true},       {"mask=\"m\"", false},       {"mask=\"m\", masknum=3", true},
      {"fadecg=\"cross\"", true}, {"fadecg=\"cross\"", false}, {"fadecg=\"other\"", true},
  };
  std::string script = "SYSTEM_START:\ncg name=\"a\", file=\"\", order=1, x=10, y=20, maskthreshold=128\n";
  for (const auto& c : cases) script += std::string("wait frames=1\ncg name=\"a\", ") + c.args + "\n";
  ASSERT_EQ(Start(script + kIdle), 0);
  Frame();
  const LayerRecord* scene = LayerOf(Group("W0"));
  ASSERT_NE(scene, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    g_RedrawNeeded = 0;
    ResetSceneDirtyRegions();
    Frame();
    EXPECT_EQ(g_RedrawNeeded, c.change ? 1 : 0);
    EXPECT_EQ(scene->mDirtyPresent, c.change ? 1 : 0);
  }
}

TEST_F(CgCommandTest, AlphaFromAnotherPictureNeedsTheSameSize) {
  ASSERT_EQ(Run("cg name=\"a\", file=\"\", order=1, width=2, height=2\n"
                "cg name=\"m\", file=\"\", order=2, width=2, height=2\n"
                "cg name=\"a\", alphacg=\"m\"\n"),
            0u);
  // The mask picture: its corner holds the transparent colour (blue 0x80), the rest opaque black (blue 0).
  EXPECT_EQ(Rec("W0/a")->mPixels[3], 0x80);
  EXPECT_EQ(Rec("W0/a")->mPixels[7], 0);
  EXPECT_EQ(Rec("W0/a")->mTransparent, 1);
  Restart();
  EXPECT_EQ(Run("cg name=\"a\", file=\"\", order=1, width=2, height=2\n"
                "cg name=\"m\", file=\"\", order=2\n"
                "cg name=\"a\", alphacg=\"m\"\n"),
            0u);
  EXPECT_TRUE(Aborted());
  ASSERT_FALSE(backend_->messageBoxes.empty());
  EXPECT_EQ(backend_->messageBoxes.back().text, "レイヤ画像とマスクレイヤ画像のサイズが異なります。");
}

TEST_F(CgCommandTest, ReadBackNodeIsForgottenWithItsNode) {
  ASSERT_EQ(Run("cg name=\"rb\", file=\"\", order=1, readback=1"), 0u);
  EXPECT_EQ(g_OffscreenLayerNode, Leaf("W0/rb"));
  ReleaseObjectNode(Leaf("W0/rb"));
  EXPECT_EQ(g_OffscreenLayerNode, nullptr);
}

// A 3 x 2 picture: red, green, blue / white, half-transparent grey, fully transparent.
RgbaImage SmallPicture() {
  RgbaImage img(3, 2);
  img.Set(0, 0, 255, 0, 0);
  img.Set(1, 0, 0, 255, 0);
  img.Set(2, 0, 0, 0, 255);
  img.Set(0, 1, 255, 255, 255);
  img.Set(1, 1, 100, 100, 100, 128);
  img.Set(2, 1, 9, 9, 9, 0);
  return img;
}

TEST_F(CgCommandTest, ImageFilesByTheirExtensionCandidates) {
  std::string error;
  dir_.Write("cg/pic.png", EncodePng(SmallPicture(), PngColour::kRgba, error));
  dir_.Write("cg/sub/other.qoi", BuildQoi(SmallPicture()));
  ASSERT_EQ(Run("cg name=\"p\", num=2, file=\"CG/Pic\"\ncg name=\"q\", order=3, file=\"cg/sub/other\""), 0u);
  for (const char* path : {"W0/p.2", "W0/q"}) {
    SCOPED_TRACE(path);
    LayerRecord* r = Rec(path);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->mWidth, 3);
    ASSERT_EQ(r->mHeight, 2);
    EXPECT_EQ(r->mLoadedWidth, 3);
    const uint32_t* px = reinterpret_cast<const uint32_t*>(r->mPixels);
    EXPECT_EQ(px[0], 0xFFFF0000u);  // B, G, R, A bytes: red
    EXPECT_EQ(px[2], 0xFF0000FFu);  // blue
    EXPECT_EQ(px[4], 0x80646464u);  // half transparent kept
    EXPECT_EQ(px[5], 0x00808080u);  // fully transparent becomes the transparent colour
    EXPECT_EQ(r->mTransparent, 1);
  }
}

TEST_F(CgCommandTest, MissingImageFileGivesAnEmptyPicture) {
  ASSERT_EQ(Run("cg name=\"p\", order=1, file=\"nothing/here\""), 0u);
  LayerRecord* r = Rec("W0/p");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mWidth, 1);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(r->mPixels)[0], 0x00808080u);
  EXPECT_FALSE(Aborted());
}

TEST_F(CgCommandTest, DamagedImageStopsWithTheFileNamed) {
  std::string error;
  std::vector<uint8_t> png = EncodePng(SmallPicture(), PngColour::kRgba, error);
  png.resize(20);  // the header is cut
  dir_.Write("bad.png", png);
  Run("cg name=\"p\", order=1, file=\"bad\"");
  EXPECT_TRUE(Aborted());
  EXPECT_NE(g_ErrorReportText.find("bad.png"), std::string::npos) << g_ErrorReportText;
}

// A decoder's own engine error is the last word; a failure that only showed a message box is followed by 104010,
// which names the file.
// A decoder's failure: its own engine error stops the game; a message box alone leaves the game running with the
// picture empty (one box, nothing after it); a failure without a word stops the game with the file named.
TEST_F(CgCommandTest, DecoderFailuresStopTheGameOnlyWhenTheyAreErrors) {
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    bool stops;
    bool namedWith104010;
    size_t boxes;
  };
  std::vector<uint8_t> badPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  badPng.resize(40, 0xEE);
  const std::vector<Case> cases = {
      {"wide.bmp", BuildBmp(RgbaImage(8193, 1)), true, false, 0},
      {"broken.webp", {'R', 'I', 'F', 'F', 1, 2}, false, false, 1},
      {"bad.png", badPng, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dir_.Write(c.file, c.bytes);
    const size_t boxesBefore = MessageBoxes();
    const std::string base = std::string(c.file).substr(0, std::string(c.file).find('.'));
    Run("cg name=\"p\", order=1, file=\"" + base + "\"");
    EXPECT_EQ(Aborted(), c.stops);
    const std::string named = FormatUtf8(BuiltInErrorText(kErrFileRead), c.file);
    EXPECT_EQ(g_ErrorReportText.find(named) != std::string::npos, c.namedWith104010) << g_ErrorReportText;
    EXPECT_EQ(MessageBoxes() - boxesBefore, c.boxes);
    if (!c.stops) {
      EXPECT_TRUE(g_ErrorReportText.empty()) << g_ErrorReportText;
      LayerRecord* r = Rec("W0/p");
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->mWidth, 1);  // the picture left empty
      EXPECT_EQ(r->mPixels[3], 0);
    }
    Restart();
  }
}

}  // namespace
