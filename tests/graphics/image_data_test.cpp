// The image-data table commands through assembled scripts on a headless engine; tables made by qvmake's writer,
// pictures checked against stb_image's decode of the same parts.
#include "graphics/commands/image_data.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/layer_record.h"
#include "objects/object_tree.h"
#include "tests/script/script_fixture.h"
#include "tools/qvmake/image_data_writer.h"
#include "tools/qvmake/image_writers.h"

namespace {

// Keeps the script alive, waiting a frame at a time, after the tested lines.
const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

// Entry i: a (8 + 4i) x (6 + 2i) gradient, its alpha plane a different gradient.
RgbaImage Colour(int i) {
  // Entry 2, for example, is 16 x 10. The byte casts let the gradients wrap.
  RgbaImage img(8 + 4 * i, 6 + 2 * i);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.Set(x, y, static_cast<uint8_t>(x * 20 + i * 40), static_cast<uint8_t>(y * 30),
              static_cast<uint8_t>(200 - x * 10));
  return img;
}
RgbaImage AlphaAsGreen(int i) {
  RgbaImage img(8 + 4 * i, 6 + 2 * i);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.Set(x, y, 0, static_cast<uint8_t>(255 - (x + y) * 12), 0);
  return img;
}

std::vector<ImageDataEntryParts> Entries(int n) {
  std::vector<ImageDataEntryParts> entries;
  std::string error;
  for (int i = 0; i < n; ++i) {
    // Each entry is a colour JPEG plus a grey alpha JPEG, both at quality 95.
    entries.push_back({EncodeJpeg(Colour(i), JpegColour::kRgb, 95, error),
                       EncodeJpeg(AlphaAsGreen(i), JpegColour::kGrey, 95, error)});
    EXPECT_TRUE(error.empty()) << error;
  }
  return entries;
}

class ImageDataTest : public ScriptTest {
 protected:
  uint32_t Run(const std::string& body) {
    // The globals start at values no command writes, so the tests can see whether an info command
    // set them. Layer p starts with an empty picture.
    EXPECT_EQ(Start("global int r = -99\nglobal float f = -1.5\nglobal str t = \"\"\nSYSTEM_START:\n"
                    "cg name=\"p\", order=1, file=\"\"\n" +
                    body + kIdle),
              0);
    Frame();
    return LastCode();
  }
  LayerRecord* Rec() { return LayerOf(FindObjectNode(CgRoot(), "W0/p", 0)); }
  // 104010 is a built-in text that names the file.
  bool ReadFailureReported(const std::string& file) {
    // Needs both the bracketed file name in the report text and an engine abort.
    return g_ErrorReportText.find("[" + file + "]ファイルを") != std::string::npos && Aborted();
  }
};

// Every pixel against stb_image's decode of the entry's parts (two JPEG decoders round a little differently).
void ExpectEntry(const LayerRecord& r, const ImageDataEntryParts& e, bool alpha) {
  int w = 0, h = 0, c = 0, aw = 0, ah = 0;
  // Forces 3 colour components and 1 alpha component, whatever the JPEGs hold.
  stbi_uc* rgb = stbi_load_from_memory(e.colour.data(), static_cast<int>(e.colour.size()), &w, &h, &c, 3);
  stbi_uc* a = stbi_load_from_memory(e.alpha.data(), static_cast<int>(e.alpha.size()), &aw, &ah, &c, 1);
  ASSERT_TRUE(rgb && a);
  ASSERT_EQ(r.mWidth, w);
  ASSERT_EQ(r.mHeight, h);
  int worst = 0;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = r.mPixels + i * 4;
    // Layer pixels are stored blue first, so p[0] is compared with stb's third byte.
    worst = std::max(
        {worst, std::abs(p[0] - rgb[i * 3 + 2]), std::abs(p[1] - rgb[i * 3 + 1]), std::abs(p[2] - rgb[i * 3])});
    // Alpha is compared only when the table's alpha flag is set; otherwise every pixel must be
    // opaque.
    if (alpha)
      worst = std::max(worst, std::abs(p[3] - a[i]));
    else
      ASSERT_EQ(p[3], 255) << i;
  }
  EXPECT_LE(worst, 4);
  EXPECT_EQ(r.mTransparent, alpha ? 1 : 0);
  stbi_image_free(rgb);
  stbi_image_free(a);
}

TEST_F(ImageDataTest, ShowsEntriesClampedWithAndWithoutAlpha) {
  const auto entries = Entries(3);
  for (uint32_t flag : {1u, 0u}) {
    ImageDataWriteOptions o;
    o.alphaFlag = flag;
    dir_.Write("anim.dat", BuildImageDataTable(entries, o));
    struct Case {
      const char* index;
      int entry;
    } cases[] = {{"1", 1}, {"-5", 0}, {"6", 2}, {"2", 2}, {"0", 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(flag) + " index " + c.index);
      // The file name is lower-cased and its '/' become '\'.
      ASSERT_EQ(Run(std::string("imagedata cg=\"p\", file=\"ANIM.dat\", index=") + c.index), 0u);
      ASSERT_NE(Rec(), nullptr);
      ExpectEntry(*Rec(), entries[c.entry], flag == 1);
      // Each case starts from a fresh engine.
      Restart();
    }
  }
}

TEST_F(ImageDataTest, LaterCallsShowOtherEntriesAndASecondTableReplacesTheFirst) {
  const auto entries = Entries(3);
  ImageDataWriteOptions o;
  // h1..h3 are 7, -8 and 9, so each selector's result can be told apart.
  o.headerValues[0] = 7, o.headerValues[1] = -8, o.headerValues[2] = 9;
  dir_.Write("a.dat", BuildImageDataTable(entries, o));
  dir_.Write("b.dat", BuildImageDataTable({entries[2]}));
  // The second imagedata names no file and uses the table already loaded; only the last line
  // fails.
  ASSERT_EQ(Run("imagedata cg=\"p\", file=\"a.dat\", index=0\n"
                "imagedata cg=\"p\", index=2\n"
                "imagedatainfo cg=\"p\", var=r, h2=1, h3=1\n"
                "imagedatainfo cg=\"p\", var=f, count=1, h1=1\n"
                "imagedata cg=\"p\", file=\"b.dat\", index=0\n"
                "imagedatainfo cg=\"p\", var=t, count=1\n"),
            101140u);          // a count into a string variable
  EXPECT_EQ(Int("r"), -8);     // h2 before h3
  EXPECT_EQ(Float("f"), 3.0);  // count before h1
  ExpectEntry(*Rec(), entries[2], true);
  // Loading b.dat replaced a's table, leaving one entry.
  EXPECT_EQ(Rec()->mImageData->entryCount, 1);
}

TEST_F(ImageDataTest, InfoWithoutTableAndFreeing) {
  dir_.Write("a.dat", BuildImageDataTable(Entries(2)));
  ASSERT_EQ(Run("r = 5\nimagedatainfo cg=\"p\", var=r, count=1\n"
                "imagedata cg=\"p\", file=\"a.dat\"\n"
                "freeimagedata cg=\"p\"\n"
                "f = 2.5\nimagedatainfo cg=\"p\", var=f, h1=1\n"),
            0u);
  // With no table, or after freeing it, the info command writes 0 over 5 and 2.5.
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(Float("f"), 0.0);
  EXPECT_EQ(Rec()->mImageData, nullptr);
  // The picture is still the empty one: loading alone shows nothing.
  EXPECT_EQ(Rec()->mWidth, 1);
  Restart();
  EXPECT_EQ(Run("imagedatainfo cg=\"p\", var=t, count=1"), 101140u);
  Restart();
  // Layer q does not exist.
  EXPECT_EQ(Run("imagedata cg=\"q\", file=\"a.dat\""), 101250u);
  Restart();
  EXPECT_EQ(Run("freeimagedata cg=\"p\", num=3"), 101250u);
}

TEST_F(ImageDataTest, EmptyTableLoadsAndShowsNothing) {
  // A table with no entries still loads. Index 4 shows nothing and the count reads 0.
  dir_.Write("e.dat", BuildImageDataTable({}));
  ASSERT_EQ(Run("imagedata cg=\"p\", file=\"e.dat\", index=4\nimagedatainfo cg=\"p\", var=r, count=1\n"), 0u);
  EXPECT_EQ(Int("r"), 0);
  ASSERT_NE(Rec()->mImageData, nullptr);
  EXPECT_EQ(Rec()->mWidth, 1);
}

// A table that lies is refused whole before anything is freed: the earlier table and the picture stay.
TEST_F(ImageDataTest, CorruptTablesAreRefusedAndTheEarlierTableKept) {
  const auto entries = Entries(2);
  const std::vector<uint8_t> good = BuildImageDataTable(entries);
  const uint32_t fileSize = static_cast<uint32_t>(good.size());
  // The parts begin after a 32-byte header and 12 index bytes per entry: 56 for two entries.
  const uint32_t dataStart = 32 + 12 * 2;
  struct Case {
    const char* name;
    ImageDataWriteOptions options;
    size_t cut = 0;  // bytes dropped from the end
  };
  auto lie = [](std::map<uint32_t, uint32_t> words, std::optional<uint32_t> count = {}) {
    ImageDataWriteOptions o;
    o.indexWords = std::move(words);
    o.claimedCount = count;
    return o;
  };
  const uint32_t c0 = static_cast<uint32_t>(entries[0].colour.size());
  const Case cases[] = {
      {"count past the index", lie({}, 3)},
      {"huge count", lie({}, 0xFFFFFFFFu)},
      {"offset past the end", lie({{1, fileSize}})},
      {"offset wraps", lie({{1, 0xFFFFFFF0u}})},
      {"colour size past the end", lie({{3, fileSize}})},
      {"alpha size past the end", lie({{5, 0xFFFFFFFFu}})},
      {"part inside the index", lie({{0, 8}})},
      {"parts overlap", lie({{1, dataStart + c0 - 1}})},
      {"cut file", {}, 10},
      {"no index", lie({}, 1), good.size() - 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = BuildImageDataTable(entries, c.options);
    // In "no index" only 40 bytes remain, fewer than the 44 that a header and one index entry
    // need.
    bad.resize(bad.size() - c.cut);
    dir_.Write("good.dat", good);
    dir_.Write("bad.dat", bad);
    // The good table is loaded first, so the test can see it survive the bad one.
    Run("imagedata cg=\"p\", file=\"good.dat\", index=1\nimagedata cg=\"p\", file=\"bad.dat\", index=0\n");
    EXPECT_TRUE(ReadFailureReported("bad.dat")) << g_ErrorReportText;
    ASSERT_NE(Rec()->mImageData, nullptr);
    EXPECT_EQ(Rec()->mImageData->entryCount, 2);
    ExpectEntry(*Rec(), entries[1], true);
    Restart();
  }
}

// An entry that does not decode leaves the picture as it was.
TEST_F(ImageDataTest, EntriesThatDoNotDecodeKeepThePicture) {
  auto entries = Entries(2);
  std::string error;
  struct Case {
    const char* name;
    ImageDataEntryParts second;
  } cases[] = {
      {"colour garbage", {std::vector<uint8_t>(40, 0x55), entries[1].alpha}},
      {"alpha of three components", {entries[1].colour, entries[1].colour}},
      {"alpha of another size", {entries[1].colour, entries[0].alpha}},
      {"empty colour part", {{}, entries[1].alpha}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("t.dat", BuildImageDataTable({entries[0], c.second}));
    // The second call uses the table already loaded and asks for the entry that does not decode.
    Run("imagedata cg=\"p\", file=\"t.dat\", index=0\nimagedata cg=\"p\", index=1\n");
    EXPECT_TRUE(ReadFailureReported("t.dat")) << g_ErrorReportText;
    ExpectEntry(*Rec(), entries[0], true);
    Restart();
  }
}

// The checker alone over every cut of a good table: never a read outside the file.
TEST(ImageDataTableCheck, EveryCutOfAGoodTable) {
  const std::vector<uint8_t> good = BuildImageDataTable(Entries(2));
  ImageDataHeader h;
  ASSERT_TRUE(CheckImageDataTable(good, h));
  EXPECT_EQ(h.entryCount, 2u);
  // Every prefix shorter than the whole file must be refused, including the empty one.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(CheckImageDataTable(cut, h)) << n;
  }
}

}  // namespace
