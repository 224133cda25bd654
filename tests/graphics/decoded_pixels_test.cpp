// What the decoders share: the decoded block, the transparent colour, and the red-blue swap in both its vector
// and its plain form.
#include <cstring>
#include <random>

#include "app/settings.h"
#include "graphics/pixel_block.h"
#include "pixels/cpu_features.h"
#include "tests/graphics/decoder_fixture.h"

namespace {

using DecodedPixelsTest = DecoderTest;

TEST_F(DecodedPixelsTest, SwapAndFillAgreeInBothForms) {
  // Counts around the 4-pixel step; alpha 0 at varying places.
  for (size_t count = 0; count <= 11; ++count) {
    std::vector<uint8_t> in(count * 4 + 8);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t p = 0; p < count; p += 3) in[p * 4 + 3] = 0;
    for (bool fill : {false, true}) {
      std::vector<uint8_t> expected = in;
      for (size_t p = 0; p < count; ++p) {
        uint8_t* px = expected.data() + p * 4;
        if (fill && px[3] == 0) {
          px[0] = 0x11, px[1] = 0x22, px[2] = 0x33;
        } else {
          std::swap(px[0], px[2]);
        }
      }
      for (uint8_t sse2 : {0, 1}) {
        SCOPED_TRACE(testing::Message() << count << " fill " << fill << " sse2 " << int(sse2));
        g_AllowSse2 = sse2;
        std::vector<uint8_t> out = in;
        SwapRedBlueRow(out.data(), count, fill, 0x00332211);
        EXPECT_EQ(out, expected);  // the 8 bytes after the row are untouched too
      }
    }
  }
  g_AllowSse2 = 1;
}

// The transparent-colour pass in its wide form (16 pixels a step, fetching ahead) and its narrow forms gives the
// plain result: counts around each step, rows long enough to fetch ahead, transparent pixels alone and in runs.
TEST_F(DecodedPixelsTest, TransparentFillAgreesInEveryForm) {
  ProbeCpuFeatures();
  const uint8_t hasAvx2 = g_CpuHasAvx2;
  std::mt19937 rng(5);
  constexpr uint32_t kColor = 0x00332211;
  for (size_t count : {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 256, 257, 1000, 4099}) {
    std::vector<uint8_t> in(count * 4 + 64);
    for (uint8_t& b : in) b = static_cast<uint8_t>(rng());
    for (size_t p = 0; p < count; ++p) {
      const uint32_t r = rng() % 16;
      if (r < 2 || (p / 40) % 3 == 1) in[p * 4 + 3] = 0;  // alone, and in runs of 40
      if (r == 2) in[p * 4 + 3] = 1;                      // nearly transparent stays as it is
    }
    std::vector<uint8_t> expected = in;
    for (size_t p = 0; p < count; ++p)
      if (expected[p * 4 + 3] == 0) std::memcpy(&expected[p * 4], &kColor, 4);
    for (uint8_t avx2 : {uint8_t{0}, hasAvx2}) {
      SCOPED_TRACE(testing::Message() << count << " avx2 " << int(avx2));
      g_CpuHasAvx2 = avx2;
      std::vector<uint8_t> out = in;
      FillTransparentRow(out.data(), count, kColor);
      EXPECT_EQ(out, expected);  // the bytes after the row are untouched too
    }
  }
  g_CpuHasAvx2 = hasAvx2;
}

TEST_F(DecodedPixelsTest, TransparentColourReachesOnlyAlphaZeroPixels) {
  // A layer without pixels is left alone.
  FillTransparentPixels(*layer_);
  EXPECT_EQ(layer_->mPixels, nullptr);
  uint8_t* block = AllocDecodedPixels(5, 3, "x");
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 15; ++i) {
    const uint32_t v = i % 4 == 0 ? 0x00FFFFFFu : (uint32_t(i) << 24 | 0x010203u);
    std::memcpy(block + i * 4, &v, 4);
  }
  // The spare row stays zero: it belongs to no pixel.
  AttachDecodedPixels(*layer_, block, 5, 3);
  g_TransparentColor = 0x00ABCDEF;
  FillTransparentPixels(*layer_);
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(Pixel(i % 5, i / 5), i % 4 == 0 ? 0x00ABCDEFu : (uint32_t(i) << 24 | 0x010203u)) << i;
  for (size_t i = 15 * 4; i < PixelBlockBytes(5, 3, true); ++i) EXPECT_EQ(block[i], 0) << i;
  g_TransparentColor = kDefaultTransparentColor;
}

TEST_F(DecodedPixelsTest, DecodedBlocksAreZeroedWithASpareRowAndRefuseOversizedPictures) {
  uint8_t* block = AllocDecodedPixels(7, 2, "x");
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < PixelBlockBytes(7, 2, true); ++i) ASSERT_EQ(block[i], 0) << i;
  FreePixelBlock(block);
  EXPECT_EQ(AllocDecodedPixels(8193, 1, "x"), nullptr);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"ＣＧサイズが大きすぎます。X=8193, Y=1"});
  EXPECT_TRUE(Aborted());
}

// A decoder's block: the same refusal comes back as data, shown only when the reports are made.
TEST_F(DecodedPixelsTest, ARefusedDecoderBlockComesBackAsItsReports) {
  DecodedImage image;
  ASSERT_TRUE(AllocDecodedImage(image, 7, 2));
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 2);
  for (size_t i = 0; i < PixelBlockBytes(7, 2, true); ++i) ASSERT_EQ(image.pixels.get()[i], 0) << i;
  DecodedImage refused;
  EXPECT_FALSE(AllocDecodedImageUncleared(refused, 1, 8193));
  EXPECT_EQ(refused.pixels, nullptr);
  EXPECT_EQ(refused.result, -1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(Aborted());
  EXPECT_TRUE(MakeDecodeReports(refused.reports, "x"));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"ＣＧサイズが大きすぎます。X=1, Y=8193"});
  EXPECT_TRUE(Aborted());
}

// Each report is made as its data says; only an engine error counts as reported.
TEST_F(DecodedPixelsTest, ReportsAreMadeAsDescribed) {
  struct Case {
    const char* what;
    std::vector<DecodeReport> reports;
    bool engineError;
    std::string report;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"none", {}, false, "", {}},
      {"message box", {DecodeReport::MessageBox(nullptr, "100% odd %d")}, false, "", {"100% odd %d"}},
      {"with position and name", {DecodeReport::ScriptError(kErrImageSize)}, true, "E100091 [cg\\pic]", {}},
      {"name only", {DecodeReport::Error(kErrBmpCompressed, true)}, true, "E100090 [cg\\pic]", {}},
      {"error, then a box",
       {DecodeReport::Error(kErrBmpNotBitmap, false), DecodeReport::MessageBox(nullptr, "after")},
       true,
       "E100070 [%s]",
       {"after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearReports();
    EXPECT_EQ(MakeDecodeReports(c.reports, "cg\\pic"), c.engineError);
    EXPECT_EQ(LastReport(), c.report);
    EXPECT_EQ(Aborted(), c.engineError);  // every decoder error is fatal
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

}  // namespace
