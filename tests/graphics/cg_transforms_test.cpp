// Resizes and rotations of CG layers: where the result goes, the transparency flag, and the threaded forms.
#include "graphics/cg_transforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/pixel_block.h"
#include "objects/object_tree.h"
#include "pixels/pixel_workers.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

// Stops any pixel workers a test started, so each test begins without them, and does so before the
// base class's own teardown runs.
class CgTransformsTest : public GraphicsTest {
 protected:
  void TearDown() override {
    StopPixelWorkers();
    GraphicsTest::TearDown();
  }
  // A leaf with a w x h picture of pseudo-random bytes (w = 0: no pixels).
  ObjectNode* Leaf(const std::string& name, int32_t w, int32_t h, uint32_t seed = 1) {
    ObjectNode* n = CreateObjectNode(CgRoot(), "W0/" + name, 0, 1);
    LayerRecord* r = GetLayerRecord(n);
    if (w > 0) {
      uint8_t* block = AllocPixelBlock(w, h);
      // Fills all w*h*4 bytes, with the count built in size_t. Each byte is bits 16 to 23 of a
      // running seed, so two leaves of one size and seed hold the same picture.
      for (size_t i = 0; i < size_t(w) * h * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        block[i] = static_cast<uint8_t>(seed >> 16);
      }
      AttachCgPixels(r, block, w, h);
    } else {
      // A pixel-less leaf still records a 1 x 1 size, which is why the rotation of "empty" below
      // gives a single 4-byte zero pixel.
      AttachCgPixels(r, nullptr, 1, 1);
    }
    return n;
  }
  // Copies width*height*4 bytes from mPixels, so it needs a layer that has pixels.
  static std::vector<uint8_t> Pixels(ObjectNode* n) {
    const LayerRecord* r = LayerOf(n);
    return std::vector<uint8_t>(r->mPixels, r->mPixels + size_t(r->mWidth) * r->mHeight * 4);
  }
};

// The last two sizes give the result in hundredths of a pixel: 400 x 300 gives 4 x 3, and 1600 x
// 1200 gives 16 x 12.
TEST_F(CgTransformsTest, ATargetBlockIsReusedOnlyAtTheResultsSize) {
  ObjectNode* src = Leaf("src", 8, 6);
  ObjectNode* same = Leaf("same", 4, 3);
  ObjectNode* other = Leaf("other", 3, 4);  // the same pixel count, another shape
  const uint8_t* sameBlock = LayerOf(same)->mPixels;
  const uint8_t* otherBlock = LayerOf(other)->mPixels;
  ASSERT_EQ(ResizeCg(src, same, 0, 0, 700, 500, 400, 300, true, 10), 0);
  ASSERT_EQ(ResizeCg(src, other, 0, 0, 700, 500, 400, 300, true, 10), 0);
  EXPECT_EQ(LayerOf(same)->mPixels, sameBlock);
  EXPECT_NE(LayerOf(other)->mPixels, otherBlock);
  EXPECT_EQ(LayerOf(other)->mWidth, 4);
  EXPECT_EQ(LayerOf(other)->mHeight, 3);
  // Both targets end with identical pixels, so the result depends only on the source and the
  // arguments, never on what the target held.
  EXPECT_EQ(Pixels(same), Pixels(other));
  // Into itself: a new block of the new size.
  ASSERT_EQ(ResizeCg(src, nullptr, 0, 0, 700, 500, 1600, 1200, false, 51), 0);
  EXPECT_EQ(LayerOf(src)->mWidth, 16);
  EXPECT_EQ(LayerOf(src)->mHeight, 12);
  // Rotation into a CG of the source's size reuses its block.
  ObjectNode* turned = Leaf("turned", 16, 12);
  const uint8_t* turnedBlock = LayerOf(turned)->mPixels;
  // The source is now 16 x 12 after resizing into itself, which matches "turned", so its block
  // stays in place.
  ASSERT_EQ(RotateCg(src, turned, 3000, true, 11), 0);
  EXPECT_EQ(LayerOf(turned)->mPixels, turnedBlock);
}

TEST_F(CgTransformsTest, RotationSetsTransparencyUnlessAHalfTurn) {
  struct Case {
    int32_t angle;
    uint8_t want;
  };
  // Only multiples of 18000, the half turn, leave the flag at 0; 3000 and -9000 set it. The width
  // stays 5 at every angle.
  const Case cases[] = {{0, 0}, {18000, 0}, {-18000, 0}, {36000, 0}, {3000, 1}, {-9000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // Adding 50000 keeps the names distinct and free of a minus sign: -18000 gives "s32000".
    ObjectNode* src = Leaf("s" + std::to_string(c.angle + 50000), 5, 4);
    ObjectNode* dst = Leaf("d" + std::to_string(c.angle + 50000), 0, 0);
    ASSERT_EQ(RotateCg(src, dst, c.angle, true, 12), 0);
    EXPECT_EQ(LayerOf(dst)->mTransparent, c.want);
    EXPECT_EQ(LayerOf(dst)->mWidth, 5);
    // The threaded form, run into the same target, must give the same flag.
    ASSERT_EQ(RotateCgThreaded(src, dst, c.angle, true), 0);
    EXPECT_EQ(LayerOf(dst)->mTransparent, c.want);
  }
  // A source without pixels gives a zero picture of its size.
  ObjectNode* empty = Leaf("empty", 0, 0);
  ObjectNode* out = Leaf("out", 0, 0);
  ASSERT_EQ(RotateCg(empty, out, 3000, true, 11), 0);
  ASSERT_NE(LayerOf(out)->mPixels, nullptr);
  EXPECT_EQ(Pixels(out), std::vector<uint8_t>(4, 0));
}

// The lambda stops the workers and then starts the asked-for count. Targets get new names per run,
// so the 1-worker and 4-worker results sit in separate layers.
TEST_F(CgTransformsTest, WorkerFormsGiveTheSameResultWithOneOrFourWorkers) {
  ObjectNode* src = Leaf("src", 37, 23);
  auto run = [&](int workers) {
    StopPixelWorkers();
    if (workers > 0) {
      EXPECT_EQ(StartPixelWorkers(workers), 0);
    }
    ObjectNode* a = Leaf("a" + std::to_string(workers), 0, 0);
    ObjectNode* b = Leaf("b" + std::to_string(workers), 0, 0);
    EXPECT_EQ(ResizeCg(src, a, 100, 200, 3000, 2000, 5100, 1700, true, 41), 0);
    EXPECT_EQ(RotateCgThreaded(src, b, 3000, true), 0);
    return std::pair{Pixels(a), Pixels(b)};
  };
  const auto one = run(1), four = run(4);
  EXPECT_EQ(one.first, four.first);
  EXPECT_EQ(one.second, four.second);
  // The resize covered its whole picture: no zero row left behind.
  const std::vector<uint8_t>& r = four.first;
  // 5100 gives a 51-pixel-wide result. Its last row must hold some non-zero byte, so no band split
  // among the workers was left unwritten.
  EXPECT_NE(std::vector<uint8_t>(r.end() - 51 * 4, r.end()), std::vector<uint8_t>(51 * 4, 0));
}

TEST_F(CgTransformsTest, EveryMethodFillsItsPicture) {
  for (int method : {10, 21, 31, 41, 51}) {
    SCOPED_TRACE(method);
    ObjectNode* src = Leaf("m" + std::to_string(method), 9, 7);
    // The source is marked transparent, and each method must carry the flag over to the 13 x 5
    // result.
    LayerOf(src)->mTransparent = 1;
    ObjectNode* dst = Leaf("t" + std::to_string(method), 0, 0);
    ASSERT_EQ(ResizeCg(src, dst, 0, 0, 800, 600, 1300, 500, true, method), 0);
    EXPECT_EQ(LayerOf(dst)->mWidth, 13);
    EXPECT_EQ(LayerOf(dst)->mHeight, 5);
    EXPECT_EQ(LayerOf(dst)->mTransparent, 1);
    const std::vector<uint8_t> p = Pixels(dst);
    EXPECT_NE(std::vector<uint8_t>(p.begin(), p.begin() + 13 * 4), std::vector<uint8_t>(13 * 4, 0));
  }
}

}  // namespace
