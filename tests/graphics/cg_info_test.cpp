// The CG delete and info commands and the pixel read, on layers made by the test and scripts run headless.
#include <gtest/gtest.h>

#include <cstring>

#include "core/window_record.h"
#include "graphics/commands/cg_info_commands.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_tree.h"
#include "tests/script/script_fixture.h"

namespace {

class CgInfoTest : public ScriptTest {
 protected:
  // A node under the CG root with a record at (x, y) and, for w > 0, a w x h picture whose pixel (px, py) is
  // B = px, G = py, R = 7, A = 200.
  ObjectNode* Make(const std::string& path, bool group, int64_t key, int64_t x, int64_t y, int32_t w = 0,
                   int32_t h = 0) {
    ObjectNode* n = CreateObjectNode(CgRoot(), path, group ? 1 : 0, key);
    EXPECT_NE(n, nullptr) << path;
    LayerRecord* r = GetLayerRecord(n);
    r->mX = x;
    r->mY = y;
    if (w > 0) {
      uint8_t* block = AllocPixelBlock(w, h);
      for (int32_t py = 0; py < h; ++py)
        for (int32_t px = 0; px < w; ++px) {
          uint8_t* p = block + (py * w + px) * 4;
          p[0] = static_cast<uint8_t>(px);
          p[1] = static_cast<uint8_t>(py);
          p[2] = 7;
          p[3] = 200;
        }
      AttachCgPixels(r, block, w, h);
    }
    return n;
  }
  // The scene of the tests: group g at (100, 0) holding three leaves (extra values (1, 7), (2, 8), (3, 7) in list
  // order), the second at (10, 20) with a 4 x 4 picture.
  void MakeScene() {
    Make("W0/g", true, 1, 100, 0);
    for (int i = 0; i < 3; ++i) {
      LayerRecord* r = LayerOf(
          Make("W0/g/c" + std::to_string(i), false, i + 1, i == 1 ? 10 : 0, i == 1 ? 20 : 0, i == 1 ? 4 : 0, 4));
      r->mExtra[0] = i + 1;
      r->mExtra[1] = i == 1 ? 8 : 7;
    }
  }
  // Runs `query` in the first frame after the scene is made; the code reported.
  uint32_t Query(const std::string& vars, const std::string& query) {
    EXPECT_EQ(Start(vars + "\nSYSTEM_START:\n" + query + "\nloop\n  wait frames=1\nendloop\n"), 0);
    MakeScene();
    Frame();
    return LastCode();
  }
};

TEST_F(CgInfoTest, InfoRowsInTheirOrder) {
  struct Case {
    const char* args;
    int64_t want;
  };
  const uint32_t colour11 = 1 + 1 * 256 + 7 * 65536;
  const Case cases[] = {
      {"name=\"g/c1\", exists=1", 1},
      {"name=\"nothing\", exists=1", 0},
      {"name=\"g/c1\", x=1, exists=1", 1},  // the list's order, not the script's, decides
      {"name=\"g/c1\", x=1", 10},
      {"name=\"g/c1\", width=1, x=1", 10},
      {"name=\"g/c1\", extra2=1", 8},
      {"name=\"g/c1\", find=1, extra2=1", 8},  // the child search applies to group paths only
      {"name=\"g/\", find=1, extra2=7", 1},    // counted from the last child
      {"name=\"g/\", find=1, extra2=7, n=2", 3},
      {"name=\"g/\", find=1, extra2=7, n=4", -1},
      {"name=\"g/\", find=1, extra2=9", -1},
      {"name=\"g/\", find=1, extra1=2, extra2=8", 2},
      {"name=\"g/\", find=1", 0},
      {"name=\"g/\", count=1", 3},
      {"name=\"g/\", childgroup=1, n=1", 0},
      {"name=\"g/\", childgroup=1, n=4", 0},  // the row does not apply: nothing given, 0
      {"name=\"g/c1\", pixelat=1, px=1, py=1", colour11},
      {"name=\"g/c1\", pixelat=1, px=4, py=1", -1},
      {"name=\"g/c1\", color=0, px=111, py=21", colour11},
      {"name=\"g/c1\", alphaat=-2, px=111, py=21", 200},
      {"name=\"g/c1\", pixel=0, px=111, py=21", static_cast<int32_t>(colour11 + 200u * 16777216u)},
      {"name=\"g/c1\", color=0, px=114, py=23", -1},
      {"name=\"g/c1\", color=0, px=-1, py=21", -1},
      {"name=\"g/c1\", color=0, px=640, py=21", -1},  // outside the window
      {"name=\"g/c1\", bounds=1, px=1, py=100", 0},
      {"name=\"g/c1\", bounds=1, px=4, py=100", 3},
      {"name=\"g/c1\", bounds=1, px=5, py=100", 0},
      {"name=\"g/c1\", bounds=1, px=1, py=200", -1},
      {"name=\"g/c1\", bounds=1, px=1, py=-1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Query("global int r = 99", std::string("cginfo ") + c.args + ", var=r"), 0u) << g_ErrorReportText;
    EXPECT_EQ(Int("r"), c.want);
    Restart();
  }
}

TEST_F(CgInfoTest, TextsAndEmptyValuesFollowTheVariablesType) {
  ASSERT_EQ(Query("global str s = \"x\"\nglobal str t = \"x\"\nglobal float f = 2.5",
                  "cginfo name=\"g/\", childname=1, n=1, var=s\ncginfo name=\"none\", x=1, var=t\n"
                  "cginfo name=\"none\", x=1, var=f"),
            0u);
  EXPECT_EQ(Text("s"), "c2");
  EXPECT_EQ(Text("t"), "");
  EXPECT_EQ(Float("f"), 0.0);
}

TEST_F(CgInfoTest, PixelReadWithoutBothCoordinatesIsRefused) {
  EXPECT_EQ(Query("global int r = 0", "cginfo name=\"g/c1\", pixelat=1, px=1, var=r"), 101295u) << g_ErrorReportText;
  EXPECT_TRUE(Aborted());
}

TEST_F(CgInfoTest, LayerPixelAtScreenPoints) {
  ASSERT_EQ(Start("SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"), 0);
  MakeScene();
  ObjectNode* leaf = FindObjectNode(CgRoot(), "W0/g/c1", 0);
  EXPECT_EQ(GetLayerPixel(leaf, 113, 23, 1), 3 + 3 * 256 + 7 * 65536);
  EXPECT_EQ(GetLayerPixel(leaf, 113, 23, 2), 200);
  EXPECT_EQ(GetLayerPixel(leaf, 114, 23, 1), -1);
  EXPECT_EQ(GetLayerPixel(leaf, 109, 20, 1), -1);
  EXPECT_EQ(GetLayerPixel(nullptr, 0, 0, 1), -1);
  // An opaque white pixel reads as -1, like a point outside.
  std::memset(LayerOf(leaf)->mPixels, 0xFF, 4);
  EXPECT_EQ(GetLayerPixel(leaf, 110, 20, 3), -1);
  // A layer without pixels has nothing under any point.
  EXPECT_EQ(GetLayerPixel(FindObjectNode(CgRoot(), "W0/g/c0", 0), 100, 0, 1), -1);
}

TEST_F(CgInfoTest, DeletingAGroupKeepsASharedRecord) {
  ASSERT_EQ(Start("SYSTEM_START:\nwait frames=1\ncgdel name=\"g/\"\ncgdel name=\"missing\"\n"
                  "loop\n  wait frames=1\nendloop\n"),
            0);
  MakeScene();
  Make("W0/g/sub", true, 4, 0, 0);
  Make("W0/g/sub/deep", false, 1, 0, 0);
  ObjectNode* outside = Make("W0/out", false, 9, 0, 0);
  LayerRecord* shared = LayerOf(FindObjectNode(CgRoot(), "W0/g/c0", 0));
  ShareLayerRecord(outside, shared);
  EXPECT_EQ(shared->mRefCount, 2);
  Frames(2);
  EXPECT_EQ(LastCode(), 0u);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/g", 1), nullptr);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/g/c0", 0), nullptr);
  EXPECT_EQ(LayerOf(outside), shared);
  EXPECT_EQ(shared->mRefCount, 1);
  EXPECT_EQ(shared->mExtra[0], 1);
}

}  // namespace
