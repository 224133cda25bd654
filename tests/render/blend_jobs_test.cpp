
/*
 * Tests the four blend-job posters (opaque, masked, source-alpha and masked source-alpha), which
 * draw a blit from a source record into a destination record. Each kind is run first on the
 * calling thread, and that picture is the reference for runs with 1, 3 and 4 pixel workers. Other
 * cases check that rows land at the blit's source and destination offsets, that only as many
 * workers start as there are rows, and that an abort makes a post return -1 without drawing. Every
 * test begins with the abort flag reset and the kernels and blend tables built, and ends with the
 * workers stopped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/startup.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "pixels/alpha_ramp.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_workers.h"
#include "platform/sync.h"
#include "render/compositor.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record with a random picture of w x h (no node: the blend posters only read records).
struct Layer {
  LayerRecord r;
  // Fills w*h*4 bytes from a seeded mt19937, so equal seeds give byte-identical pictures; the
  // destructor frees the block through r.mOwnedBlock.
  Layer(int32_t w, int32_t h, uint32_t seed) {
    uint8_t* block = AllocPixelBlock(w, h);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i) block[i] = static_cast<uint8_t>(rng());
    AttachCgPixels(&r, block, w, h);
  }
  ~Layer() { FreePixelBlock(r.mOwnedBlock); }
  // Snapshot of mWidth*mHeight*4 bytes of mPixels, compared whole with EXPECT_EQ.
  Bytes Copy() const { return Bytes(r.mPixels, r.mPixels + static_cast<size_t>(r.mWidth) * r.mHeight * 4); }
};

// The offset is the source corner and the start is the destination corner: Blit(2, 1, 4, 3, 4, 3)
// reads source columns 2..5 and rows 1..3 and writes them from destination (4, 3).
BlitRect Blit(int64_t srcX, int64_t srcY, int64_t dstX, int64_t dstY, int64_t w, int64_t h) {
  BlitRect b;
  b.offsetX = srcX;
  b.offsetY = srcY;
  b.startX = dstX;
  b.startY = dstY;
  b.width = w;
  b.height = h;
  return b;
}

class BlendJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAbortForTests();
    InitPixelKernels();
    BuildBlendTables();
  }
  void TearDown() override {
    StopPixelWorkers();
    ResetAbortForTests();
  }
};

// Every row of the blit is drawn exactly once, for any row count and worker count, in every kind.
TEST_F(BlendJobsTest, BandsCoverEveryRowForAnyWorkerCount) {
  // For h = 0 every picture still gets one row, but the blit has height 0, so the destination must
  // equal a fresh Layer(7, 1, 3).
  for (int32_t h : {0, 1, 7, 1080}) {
    Layer src(5, h > 0 ? h : 1, 1), mask(5, h > 0 ? h : 1, 2);
    src.r.mBlendMode = kBlendMultiply;
    src.r.mOpacity = 180;
    src.r.mMaskThreshold = 100;
    src.r.mMaskSoftness = 4;
    // The result of one thread is the reference for every kind.
    std::vector<Bytes> want;
    for (int kind = 0; kind < 4; ++kind) {
      // The destination is 7 wide and h + 2 high, and the blit starts at (2, 1), so a border of
      // untouched pixels surrounds the band. For h = 7 the destination is 7 x 9 and the blit
      // covers columns 2..6 and rows 1..7, which exposes any row drawn outside it.
      Layer dst(7, h > 0 ? h + 2 : 1, 3);
      BuildAlphaRamp(src.r);
      const BlitRect b = Blit(0, 0, 2, h > 0 ? 1 : 0, 5, h);
      int result;
      switch (kind) {
        case 0: result = PostBlendJobsOpaque(dst.r, src.r, b); break;
        case 1: result = PostBlendJobsMasked(dst.r, src.r, b, mask.r); break;
        case 2: result = PostBlendJobsSrcAlpha(dst.r, src.r, b); break;
        default: result = PostBlendJobsMaskedSrcAlpha(dst.r, src.r, b, mask.r); break;
      }
      ASSERT_EQ(result, 0);
      want.push_back(dst.Copy());
      if (h == 0) {
        EXPECT_EQ(dst.Copy(), Layer(7, 1, 3).Copy());  // nothing drawn
      }
    }
    // With 3 or 4 workers, 1 and 7 rows do not divide evenly, and 4 workers get more workers than
    // rows for h = 1.
    for (int n : {1, 3, 4}) {
      ASSERT_EQ(StartPixelWorkers(n), 0);
      for (int kind = 0; kind < 4; ++kind) {
        Layer dst(7, h > 0 ? h + 2 : 1, 3);
        BuildAlphaRamp(src.r);
        const BlitRect b = Blit(0, 0, 2, h > 0 ? 1 : 0, 5, h);
        switch (kind) {
          case 0: ASSERT_EQ(PostBlendJobsOpaque(dst.r, src.r, b), 0); break;
          case 1: ASSERT_EQ(PostBlendJobsMasked(dst.r, src.r, b, mask.r), 0); break;
          case 2: ASSERT_EQ(PostBlendJobsSrcAlpha(dst.r, src.r, b), 0); break;
          default: ASSERT_EQ(PostBlendJobsMaskedSrcAlpha(dst.r, src.r, b, mask.r), 0); break;
        }
        EXPECT_EQ(dst.Copy(), want[static_cast<size_t>(kind)]) << h << " rows, " << n << " workers, kind " << kind;
      }
      // Stopped after each count, so the next StartPixelWorkers starts from no workers.
      StopPixelWorkers();
    }
  }
}

TEST_F(BlendJobsTest, RowsLandAtTheirOffsetsInBothPictures) {
  Layer src(6, 5, 1), dst(9, 8, 2);
  const Bytes before = dst.Copy();
  // Normal at 256 without transparency copies: source rows 1..3, columns 2..5, to destination (4, 3).
  ASSERT_EQ(PostBlendJobsOpaque(dst.r, src.r, Blit(2, 1, 4, 3, 4, 3)), 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 9; ++x) {
      const bool inside = x >= 4 && x < 8 && y >= 3 && y < 6;
      // Destination (x, y) inside the blit maps to source (x - 4 + 2, y - 3 + 1). For example, (4,
      // 3) maps to source (2, 1), byte (1 * 6 + 2) * 4 = 32.
      const uint8_t* want = inside ? &src.r.mPixels[((y - 3 + 1) * 6 + (x - 4 + 2)) * 4] : &before[(y * 9 + x) * 4];
      EXPECT_EQ(std::memcmp(&dst.r.mPixels[(y * 9 + x) * 4], want, 4), 0) << x << "," << y;
    }
  }
}

TEST_F(BlendJobsTest, MoreWorkersThanRowsWakesOnlyTheWorkersWithRows) {
  ASSERT_EQ(StartPixelWorkers(4), 0);
  Layer src(8, 2, 1), dst(8, 2, 2);
  const auto before = GetPixelWorkerStats();
  ASSERT_EQ(PostBlendJobsOpaque(dst.r, src.r, Blit(0, 0, 0, 0, 8, 2)), 0);
  EXPECT_EQ(dst.Copy(), src.Copy());
  // With 8 x 2 and four workers, exactly two starts are expected, one per row.
  EXPECT_EQ(GetPixelWorkerStats().started - before.started, 2u);
  EXPECT_EQ(g_ThreadIdle[1].load(), 0u);
}

TEST_F(BlendJobsTest, AbortWhileTheWorkersWaitEndsThemWithoutDrawing) {
  ASSERT_EQ(StartPixelWorkers(3), 0);
  Layer src(8, 30, 1), dst(8, 30, 2);
  const Bytes before = dst.Copy();
  // The abort is raised before the post, so the post must return -1 while the destination stays
  // byte-identical.
  SetAbortAll();
  EXPECT_EQ(PostBlendJobsOpaque(dst.r, src.r, Blit(0, 0, 0, 0, 8, 30)), -1);
  EXPECT_EQ(dst.Copy(), before);
  // The workers are gone; a later post neither hangs nor claims success.
  ResetAbortForTests();
  EXPECT_EQ(PostBlendJobsSrcAlpha(dst.r, src.r, Blit(0, 0, 0, 0, 8, 30)), -1);
}

}  // namespace
