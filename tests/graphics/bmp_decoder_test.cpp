// The BMP decoder: bit counts, palettes, row order, and every header or size that does not fit the file.
#include <functional>

#include "tests/graphics/decoder_fixture.h"

namespace {

using BmpDecoderTest = PureDecoderTest;

// Opaque black as Pixel returns it: alpha byte 0xFF over colour 0. It is what a palette entry
// 0x000000 decodes to, and what an index past the end of a short palette gives.
constexpr uint32_t kBlack = 0xFF000000u;

// An indexed picture: pixel (x, y) has index (x + 2 * y) % modulo.
BmpWriteOptions Indexed(uint16_t bitCount, int w, int h, std::vector<uint32_t> palette, int modulo) {
  BmpWriteOptions o;
  o.bitCount = bitCount;
  o.palette = std::move(palette);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) o.indices.push_back(static_cast<uint8_t>((x + 2 * y) % modulo));
  return o;
}

// Each call here shortens the built file, so the decoder meets a truncated buffer of exactly the
// given size.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST_F(BmpDecoderTest, DecodesOrRefusesEachCase) {
  const RgbaImage rgb = Pattern(5, 3, false);
  const RgbaImage rgba = Pattern(6, 4, true);
  const std::vector<uint32_t> sixteen = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203,
                                         0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x111111, 0x222222,
                                         0x333333, 0x444444, 0x555555, 0x666666};
  // result is what Decode returns and report is the last report text. check runs only after a
  // successful decode and gets the fixture so it can read the image.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int result;
    std::string report;  // "" none
    std::function<void(BmpDecoderTest&)> check;
  };
  const std::vector<Case> cases = {
      // 1 bit, width 33: rows of 8 bytes, the most significant bit leftmost.
      {"1 bpp width 33", BuildBmp(RgbaImage(33, 2), Indexed(1, 33, 2, {0x000000, 0xFFFFFF}, 2)), 0, "",
       [](BmpDecoderTest& t) {
         ASSERT_EQ(t.image_.width, 33);
         // Because 2 * y is even, the index is x % 2. Pixel 32, the only bit in the fifth byte, is
         // index 0 and so black.
         for (int y = 0; y < 2; ++y)
           for (int x = 0; x < 33; ++x)
             EXPECT_EQ(t.Pixel(x, y), (x + 2 * y) % 2 ? 0xFFFFFFFFu : kBlack) << x << "," << y;
         EXPECT_EQ(t.image_.transparent, 0);
       }},
      // Three palette entries for indices 0..15: the others are opaque black.
      {"short 4 bpp palette", BuildBmp(RgbaImage(9, 2), Indexed(4, 9, 2, {0x112233, 0x445566, 0x778899}, 16)), 0, "",
       [](BmpDecoderTest& t) {
         // Index (x + 2 * y) % 16: (0, 0) gives 0, the first entry, and (2, 0) gives 2, the third.
         // Each comes back with alpha 0xFF added.
         EXPECT_EQ(t.Pixel(0, 0), 0xFF112233u);
         EXPECT_EQ(t.Pixel(2, 0), 0xFF778899u);
         EXPECT_EQ(t.Pixel(7, 0), kBlack);
         EXPECT_EQ(t.Pixel(8, 1), kBlack);  // index 10
         EXPECT_EQ(t.Pixel(1, 1), kBlack);  // index 3
         EXPECT_EQ(t.Pixel(8, 0), kBlack);  // index 8, the low nibble of the last byte
       }},
      {"full 4 bpp palette", BuildBmp(RgbaImage(9, 2), Indexed(4, 9, 2, sixteen, 16)), 0, "",
       [&sixteen](BmpDecoderTest& t) {
         for (int y = 0; y < 2; ++y)
           for (int x = 0; x < 9; ++x) EXPECT_EQ(t.Pixel(x, y), 0xFF000000u | sixteen[(x + 2 * y) % 16]);
       }},
      // A version 4 header (108 bytes): the palette follows the header, wherever it ends.
      {"palette after a longer header",
       [] {
         BmpWriteOptions o = Indexed(8, 3, 1, {0xAABBCC, 0x010101, 0xFEDCBA}, 3);
         // The file header (14 bytes) plus 108 puts the palette at 122 instead of 54. A decoder
         // reading it at 54 would take header bytes as colours.
         o.infoSize = 108;
         return BuildBmp(RgbaImage(3, 1), o);
       }(),
       0, "",
       [](BmpDecoderTest& t) {
         EXPECT_EQ(t.Pixel(0, 0), 0xFFAABBCCu);
         EXPECT_EQ(t.Pixel(2, 0), 0xFFFEDCBAu);
       }},
      {"8 bpp RLE",
       [] {
         BmpWriteOptions o = Indexed(8, 4, 2, {0x000000}, 1);
         // With a one-entry palette and modulo 1 every index is 0. The only difference from a
         // plain file is the compression field, and either RLE value is refused with E100090.
         o.compression = 1;
         return BuildBmp(RgbaImage(4, 2), o);
       }(),
       -1, "E100090 [cg\\pic]", nullptr},
      {"4 bpp RLE",
       [] {
         BmpWriteOptions o = Indexed(4, 4, 2, {0x000000}, 1);
         o.compression = 2;
         return BuildBmp(RgbaImage(4, 2), o);
       }(),
       -1, "E100090 [cg\\pic]", nullptr},
      // Stored bottom-up, shown top-down; rows padded to 4 bytes.
      {"24 bpp row order", BuildBmp(rgb), 0, "",
       [&rgb](BmpDecoderTest& t) {
         // Each 5-pixel row is 15 bytes padded to 16, and the first stored row is the bottom one.
         EXPECT_TRUE(t.SamePixels(rgb));
         EXPECT_EQ(t.image_.transparent, 0);
       }},
      {"32 bpp alpha",
       [&] {
         BmpWriteOptions o;
         o.bitCount = 32;
         return BuildBmp(rgba, o);
       }(),
       0, "",
       [&rgba](BmpDecoderTest& t) {
         EXPECT_TRUE(t.SamePixels(rgba));
         // Only the 32-bit case sets transparent; the 24-bit and palette cases leave it 0.
         EXPECT_EQ(t.image_.transparent, 1);
       }},
      {"negative height",
       [&] {
         BmpWriteOptions o;
         // A top-down file (negative height) is refused with its own code rather than flipped.
         o.topDown = true;
         return BuildBmp(rgb, o);
       }(),
       -1, "E100092 [cg\\pic]", nullptr},
      {"width 8193", BuildBmp(RgbaImage(8193, 1)), -1, "E100091 [cg\\pic]", nullptr},
      {"height 8193",
       [] {
         BmpWriteOptions o;
         o.claimedHeight = 8193;
         return BuildBmp(RgbaImage(1, 1), o);
       }(),
       -1, "E100091 [cg\\pic]", nullptr},
      {"negative width",
       [] {
         BmpWriteOptions o;
         o.claimedWidth = -4;
         return BuildBmp(RgbaImage(4, 1), o);
       }(),
       -1, "E100091 [cg\\pic]", nullptr},
      {"width 8192 is accepted", BuildBmp(RgbaImage(8192, 1)), 0, "",
       [](BmpDecoderTest& t) { EXPECT_EQ(t.image_.width, 8192); }},
      {"no magic",
       [&] {
         std::vector<uint8_t> f = BuildBmp(rgb);
         // Breaking the first byte of the "BM" signature gives E100070.
         f[0] = 'X';
         return f;
       }(),
       -1, "E100070 [cg\\pic]", nullptr},
      {"pixel offset 10",
       [&] {
         BmpWriteOptions o;
         // An offset of 10 points inside the 14-byte file header, before any pixel data can start,
         // and is refused with E100080.
         o.pixelOffset = 10;
         return BuildBmp(rgb, o);
       }(),
       -1, "E100080 [cg\\pic]", nullptr},
      {"cut inside the headers", Cut(BuildBmp(rgb), 40), -1, "E100070 [cg\\pic]", nullptr},
      {"empty file", {}, -1, "E100070 [cg\\pic]", nullptr},
      // Rows that the file does not hold stay as allocated; rows are stored bottom-up, so the top ones go.
      {"cut inside the rows", Cut(BuildBmp(rgb), 54 + 16 * 2 + 5), 0, "",
       [&rgb](BmpDecoderTest& t) {
         ASSERT_EQ(t.image_.height, 3);
         EXPECT_EQ(t.Pixel(0, 0), 0u);
         for (int y = 1; y < 3; ++y)
           for (int x = 0; x < 5; ++x) EXPECT_EQ(t.Pixel(x, y), Argb(rgb, x, y));
       }},
      {"pixel offset beyond the file",
       [&] {
         BmpWriteOptions o;
         o.pixelOffset = 5000;
         // Pixels said to start at 5000 in a 200-byte file: the decode still succeeds, with every
         // pixel left 0.
         return Cut(BuildBmp(rgb, o), 200);
       }(),
       0, "", [](BmpDecoderTest& t) { EXPECT_EQ(t.Pixel(4, 2), 0u); }},
      {"palette cut by the end of the file", Cut(BuildBmp(RgbaImage(2, 1), Indexed(8, 2, 1, sixteen, 2)), 54 + 6), 0,
       "",
       [&sixteen](BmpDecoderTest& t) {
         EXPECT_EQ(t.Pixel(0, 0), 0u);  // no row in the file
         EXPECT_EQ(t.image_.width, 2);
         (void)sixteen;
       }},
      // A bit count the decoder does not convert: a transparent picture of the right size.
      {"16 bpp",
       [] {
         BmpWriteOptions o;
         o.bitCount = 16;
         return BuildBmp(RgbaImage(3, 2), o);
       }(),
       0, "",
       [](BmpDecoderTest& t) {
         EXPECT_EQ(t.image_.width, 3);
         EXPECT_EQ(t.Pixel(2, 1), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing first makes LastReport show only what this case's decode reported.
    ClearReports();
    EXPECT_EQ(Decode(kFileTypeBmp, c.file), c.result);
    EXPECT_EQ(LastReport(), c.report);
    EXPECT_EQ(Aborted(), !c.report.empty());  // every refusal here is fatal
    // A refused file must leave no pixel block behind. An accepted one always has one, even when
    // no row was read.
    if (c.result != 0) {
      EXPECT_EQ(image_.pixels, nullptr);
    } else {
      ASSERT_NE(image_.pixels, nullptr);
      if (c.check) c.check(*this);
    }
  }
}

}  // namespace
