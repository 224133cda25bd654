// qdg pictures from qvmake's writer: strips of every codec into their bands, on the strip workers and without
// them, and every lie of the writer refused without a read outside the file or a write outside the block.
#include <thread>

#include "graphics/codecs/qdg_workers.h"
#include "tests/graphics/decoder_fixture.h"
#include "tools/qvmake/qdg_writer.h"

namespace {

using C = QdgStripCodec;

class QdgTest : public PureDecoderTest, public ::testing::WithParamInterface<bool> {
 public:
  void SetUp() override {
    PureDecoderTest::SetUp();
    if (GetParam()) StartQdgWorkers();
  }
  void TearDown() override {
    StopQdgWorkers();
    PureDecoderTest::TearDown();
  }
  static std::vector<uint8_t> Qdg(const RgbaImage& image, const std::vector<QdgStripSpec>& strips,
                                  const QdgWriteOptions& o = {}) {
    std::string error;
    std::vector<uint8_t> bytes = BuildQdg(image, strips, error, o);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
  }
  // Whether rows [y0, y1) equal the image's, or are zero when `zero` is set.
  ::testing::AssertionResult Rows(const RgbaImage& image, int y0, int y1, bool zero) const {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < image.width; ++x) {
        const uint32_t want = zero ? 0 : Argb(image, x, y);
        if (Pixel(x, y) != want)
          return ::testing::AssertionFailure() << "(" << x << ", " << y << ") " << std::hex << Pixel(x, y);
      }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(QdgTest, StripsFillTheirBands) {
  const RgbaImage image = Pattern(40, 256, true);
  ASSERT_EQ(Decode(kFileTypeQdg, Qdg(image, {{100, C::kQoi}, {100, C::kQoi}, {56, C::kQoi}})), 0);
  EXPECT_TRUE(SamePixels(image));
  EXPECT_EQ(image_.transparent, 1);
  // Mixed codecs, exact pixels.
  ASSERT_EQ(Decode(kFileTypeQdg, Qdg(image, {{60, C::kWebp}, {100, C::kJxl}, {96, C::kQoi}})), 0);
  EXPECT_TRUE(SamePixels(image));
  // A codec-1 band stays zero; the others decode; rows past the strips stay zero.
  ASSERT_EQ(Decode(kFileTypeQdg, Qdg(image, {{50, C::kQoi}, {50, C::kRaw1}, {100, C::kWebp}})), 0);
  EXPECT_TRUE(Rows(image, 0, 50, false));
  EXPECT_TRUE(Rows(image, 50, 100, true));
  EXPECT_TRUE(Rows(image, 100, 200, false));
  EXPECT_TRUE(Rows(image, 200, 256, true));
  // A strip whose image is a row short of its count leaves its band zero.
  QdgWriteOptions shortStrip;
  shortStrip.wrongSizeStrip = 1;
  ASSERT_EQ(Decode(kFileTypeQdg, Qdg(image, {{128, C::kQoi}, {128, C::kJxl}}, shortStrip)), 0);
  EXPECT_TRUE(Rows(image, 0, 128, false));
  EXPECT_TRUE(Rows(image, 128, 256, true));
  // No strips: a zero picture.
  ASSERT_EQ(Decode(kFileTypeQdg, Qdg(image, {})), 0);
  EXPECT_TRUE(Rows(image, 0, 256, true));
  EXPECT_TRUE(Boxes().empty());
}

TEST_P(QdgTest, SixteenStripsAndSeventeen) {
  const RgbaImage image = Pattern(16, 34, false);
  std::vector<QdgStripSpec> strips(16, {2, C::kQoi});
  strips[15].rows = 4;
  strips[3].codec = C::kWebp;
  ASSERT_EQ(Decode(kFileTypeQdg, Qdg(image, strips)), 0);
  EXPECT_TRUE(SamePixels(image));
  strips[15].rows = 2;
  strips.push_back({2, C::kQoi});
  EXPECT_EQ(Decode(kFileTypeQdg, Qdg(image, strips)), -1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"このQDGファイルの読込には対応できません。"});
  EXPECT_FALSE(Aborted());
}

TEST_P(QdgTest, LiesAreRefused) {
  const RgbaImage image = Pattern(24, 30, true);
  const std::vector<QdgStripSpec> strips = {{10, C::kQoi}, {10, C::kWebp}, {10, C::kQoi}};
  struct Case {
    const char* what;
    QdgWriteOptions options;
    const char* box;  // null: 100091
  };
  std::vector<Case> cases(9);
  cases[0] = {"wrong tag", {}, "File Check Error."};
  cases[0].options.wrongTag = true;
  for (int b : {0, 5, 7}) {
    cases[1 + (b == 5) + 2 * (b == 7)] = {"product byte", {}, "File Check Error."};
    cases[1 + (b == 5) + 2 * (b == 7)].options.productByte = b;
  }
  cases[4] = {"strip past the file", {}, "File Check Error."};
  cases[4].options.stripPastFile = 2;
  cases[5] = {"rows past the height", {}, "File Check Error."};
  cases[5].options.extraRowsStrip = 2;
  cases[5].options.extraRows = 1;
  cases[6] = {"entries past the file", {}, "File Check Error."};
  cases[6].options.claimedCount = 16;
  cases[7] = {"width 0", {}, nullptr};
  cases[7].options.claimedWidth = 0;
  cases[8] = {"height above 8192", {}, nullptr};
  cases[8].options.claimedHeight = 8193;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearReports();
    ResetLargestBlockForTests();
    EXPECT_EQ(Decode(kFileTypeQdg, Qdg(image, strips, c.options)), -1);
    EXPECT_EQ(LargestBlockAskedForTests(), 0u);  // refused before anything was allocated
    if (c.box) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    } else {
      EXPECT_EQ(LastReport(), "E100091 [cg\\pic]");
    }
  }
  // A cut file.
  ClearReports();
  std::vector<uint8_t> cut = Qdg(image, strips);
  for (size_t size : {size_t(0), size_t(20), size_t(60), cut.size() - 1}) {
    EXPECT_EQ(Decode(kFileTypeQdg, std::vector<uint8_t>(cut.begin(), cut.begin() + long(size))), -1) << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, QdgTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnWorkers" : "Inline"; });

}  // namespace
