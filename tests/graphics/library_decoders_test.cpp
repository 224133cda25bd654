// The decoders that work through a library: PNG (libspng), JPEG (libjpeg), WebP (libwebp) and JPEG XL (the
// VAROD.DLL provider over libjxl), on pictures made by the real encoders, and on damaged files.
#include <cstdlib>

#include "base/byte_reader.h"
#include "base/hash.h"
#include "tests/graphics/decoder_fixture.h"

namespace {

using PngDecoderTest = PureDecoderTest;
using JpegDecoderTest = PureDecoderTest;
using WebpDecoderTest = PureDecoderTest;
using JxlDecoderTest = PureDecoderTest;
using OtherDecoderTest = PureDecoderTest;

std::vector<uint8_t> Must(std::vector<uint8_t> bytes, const std::string& error) {
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// A PNG holding only its signature, an IHDR of the given size (8-bit RGBA) and IEND.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&f](const char* type, const std::vector<uint8_t>& body) {
    uint8_t len[4];
    for (int i = 0; i < 4; ++i) len[i] = static_cast<uint8_t>(body.size() >> (24 - 8 * i));
    f.insert(f.end(), len, len + 4);
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    f.insert(f.end(), typed.begin(), typed.end());
    const uint32_t crc = Crc32(typed.data(), typed.size());
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int i = 0; i < 4; ++i) ihdr.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IEND", {});
  return f;
}

// The largest difference of B, G and R between two 0xAARRGGBB pixels.
int ColourDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

// A picture of broad colour bands that survives JPEG compression nearly unchanged.
RgbaImage Bands(int w, int h) {
  RgbaImage image(w, h);
  const uint8_t colours[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 50, 210}, {240, 240, 240}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = colours[(x / 8 + (y / 8) * 2) % 4];
      image.Set(x, y, c[0], c[1], c[2]);
    }
  return image;
}

TEST_F(PngDecoderTest, ColourTypesTransparencyAndPixels) {
  std::string error;
  const RgbaImage image = Pattern(7, 5, true);
  struct Case {
    PngColour colour;
    uint8_t transparent;
    bool interlaced;
  };
  for (const Case& c :
       {Case{PngColour::kRgba, 1, false}, Case{PngColour::kRgb, 0, false}, Case{PngColour::kRgbWithTrns, 1, false},
        Case{PngColour::kGrey, 0, false}, Case{PngColour::kRgba, 1, true}, Case{PngColour::kRgbWithTrns, 1, true}}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.colour) << (c.interlaced ? " interlaced" : ""));
    // The tRNS key names the colour of pixel (2, 1), which then decodes with alpha 0.
    const uint8_t* key = image.At(2, 1);
    const uint32_t trnsKey = uint32_t{key[0]} << 16 | uint32_t{key[1]} << 8 | key[2];
    ASSERT_EQ(Decode(kFileTypePng, Must(EncodePng(image, c.colour, error, trnsKey, c.interlaced), error)), 0);
    EXPECT_EQ(image_.transparent, c.transparent);
    ASSERT_EQ(image_.width, 7);
    ASSERT_EQ(image_.height, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        uint32_t expected = Argb(image, x, y);
        if (c.colour == PngColour::kRgb) expected |= 0xFF000000u;
        if (c.colour == PngColour::kRgbWithTrns)
          expected = (expected & 0xFFFFFF) | (x == 2 && y == 1 ? 0 : 0xFF000000u);
        if (c.colour == PngColour::kGrey) {
          const uint32_t g = image.At(x, y)[1];
          expected = 0xFF000000u | g << 16 | g << 8 | g;
        }
        // The decoder gives fully transparent pixels the transparent colour as it goes.
        if ((expected >> 24) == 0) expected = kDefaultTransparentColor;
        EXPECT_EQ(Pixel(x, y), expected) << x << "," << y;
      }
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PngDecoderTest, DamagedOrOversizedFilesFail) {
  std::string error;
  const std::vector<uint8_t> good = Must(EncodePng(Pattern(40, 30), PngColour::kRgba, error), error);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string report;
    std::string boxPrefix;  // "" no message box
  };
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const std::vector<Case> cases = {
      {"width 8193", PngHeaderOnly(8193, 1), "E100091 [cg\\pic]", ""},
      {"height 8193", PngHeaderOnly(1, 8193), "E100091 [cg\\pic]", ""},
      {"cut in the image data", cut, "", "spng_decode_image error. ret = "},
      {"not a PNG", std::vector<uint8_t>(100, 0x42), "", ""},
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearReports();
    EXPECT_LT(Decode(kFileTypePng, c.file), 0);
    EXPECT_EQ(LastReport(), c.report);
    EXPECT_EQ(Aborted(), !c.report.empty());
    const std::vector<std::string> boxes = Boxes();
    if (c.boxPrefix.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind(c.boxPrefix, 0), 0u) << boxes[0];
    }
    EXPECT_EQ(image_.pixels, nullptr);
  }
}

TEST_F(JpegDecoderTest, EveryColourSpaceGivesWholeRowsOfBgra) {
  std::string error;
  // An odd width, so that a row of the wrong length would shift every later row.
  const RgbaImage image = Bands(37, 19);
  for (JpegColour colour : {JpegColour::kRgb, JpegColour::kGrey, JpegColour::kCmyk}) {
    SCOPED_TRACE(static_cast<int>(colour));
    ASSERT_EQ(Decode(kFileTypeJpg, Must(EncodeJpeg(image, colour, 100, error), error)), 0);
    ASSERT_EQ(image_.width, 37);
    ASSERT_EQ(image_.height, 19);
    EXPECT_EQ(image_.transparent, 0);
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 37; ++x) {
        uint32_t expected = Argb(image, x, y);
        if (colour == JpegColour::kGrey) {
          const uint32_t g = image.At(x, y)[1];
          expected = 0xFF000000u | g << 16 | g << 8 | g;
        }
        const uint32_t got = Pixel(x, y);
        ASSERT_EQ(got >> 24, 0xFFu) << x << "," << y;
        // Away from the band edges the colours come back within JPEG's rounding.
        if (x % 8 != 0 && x % 8 != 7 && y % 8 != 0 && y % 8 != 7) {
          ASSERT_LE(ColourDistance(got, expected), 12) << x << "," << y << std::hex << " " << got << " " << expected;
        }
      }
  }
}

TEST_F(JpegDecoderTest, AGreyJpegIsGreyBgra) {
  std::string error;
  RgbaImage image(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.Set(x, y, 0, static_cast<uint8_t>(x < 8 ? 40 : 200), 0);
  ASSERT_EQ(Decode(kFileTypeJpg, Must(EncodeJpeg(image, JpegColour::kGrey, 100, error), error)), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t p = Pixel(x, y);
      const uint32_t g = p & 0xFF;
      EXPECT_EQ(p, 0xFF000000u | g << 16 | g << 8 | g);
      EXPECT_NEAR(int(g), x < 8 ? 40 : 200, 6);
    }
}

// A file that ends early gets an end-of-image marker: the rows before the cut are decoded, the result is a whole
// picture of the declared size, and nothing is read twice.
TEST_F(JpegDecoderTest, ACutFileDecodesWhatItHas) {
  std::string error;
  const RgbaImage image = Bands(64, 64);
  const std::vector<uint8_t> whole = Must(EncodeJpeg(image, JpegColour::kRgb, 90, error), error);
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
  ASSERT_EQ(Decode(kFileTypeJpg, cut), 0);
  ASSERT_EQ(image_.width, 64);
  ASSERT_EQ(image_.height, 64);
  EXPECT_LE(ColourDistance(Pixel(3, 3), Argb(image, 3, 3)), 12);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(Aborted());
  // Only the header: the library has no picture to give.
  std::vector<uint8_t> header(whole.begin(), whole.begin() + 20);
  EXPECT_EQ(Decode(kFileTypeJpg, header), -2);
  EXPECT_FALSE(Aborted());
}

TEST_F(JpegDecoderTest, DamagedOrOversizedFilesFail) {
  std::string error;
  // Garbage: the library's error comes back through the recovery point, silently.
  EXPECT_EQ(Decode(kFileTypeJpg, std::vector<uint8_t>(300, 0x5A)), -2);
  EXPECT_EQ(Decode(kFileTypeJpg, {}), -2);
  EXPECT_EQ(Decode(kFileTypeJpg, {0xFF, 0xD8}), -2);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(image_.pixels, nullptr);
  // A picture wider than 8192 is refused before the library sets it up.
  ASSERT_EQ(Decode(kFileTypeJpg, Must(EncodeJpeg(RgbaImage(8193, 1), JpegColour::kRgb, 50, error), error)), -3);
  EXPECT_EQ(LastReport(), "E100091 [cg\\pic]");
  EXPECT_TRUE(Aborted());
  EXPECT_EQ(image_.pixels, nullptr);
}

TEST_F(WebpDecoderTest, LosslessPicturesComeBackExactly) {
  std::string error;
  const RgbaImage image = Pattern(23, 11, true);
  ASSERT_EQ(Decode(kFileTypeWebp, Must(EncodeWebpLossless(image, error), error)), 0);
  EXPECT_TRUE(SamePixels(image));
  EXPECT_EQ(image_.transparent, 1);
  EXPECT_TRUE(Boxes().empty());
}

// A lossless WebP of one pixel whose header says "no alpha", with a palette of three opaque colours and the pixel's
// index 3, outside the palette: the library gives that pixel alpha 0 all the same.
std::vector<uint8_t> NoAlphaWebpWithAnIndexOutsideItsPalette() {
  std::vector<uint8_t> bits;  // LSB first, as the format reads them
  uint64_t acc = 0;
  int used = 0;
  auto put = [&](uint32_t value, int n) {
    acc |= uint64_t{value} << used;
    used += n;
    while (used >= 8) {
      bits.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      used -= 8;
    }
  };
  // A prefix code of one 8-bit symbol: it takes no bits per pixel.
  auto single = [&](uint32_t symbol) {
    put(1, 1);  // simple code
    put(0, 1);  // one symbol
    put(1, 1);  // of 8 bits
    put(symbol, 8);
  };
  put(0x2f, 8);  // signature
  put(0, 14);    // width - 1
  put(0, 14);    // height - 1
  put(0, 1);     // alpha is not used
  put(0, 3);     // version
  put(1, 1);     // a transform:
  put(3, 2);     // colour indexing,
  put(2, 8);     // of 3 colours
  put(0, 1);     // the palette: no colour cache
  single(0x20);  // green
  single(0x10);  // red
  single(0x30);  // blue
  single(0xFF);  // alpha
  single(0);     // distance
  put(0, 1);     // no more transforms
  put(0, 1);     // the pixels: no colour cache,
  put(0, 1);     // no meta codes
  single(3);     // green holds the index: 3
  single(0);
  single(0);
  single(0);
  single(0);
  if (used > 0) bits.push_back(static_cast<uint8_t>(acc));
  if (bits.size() % 2) bits.push_back(0);
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  le32(static_cast<uint32_t>(bits.size()));
  file.insert(file.end(), bits.begin(), bits.end());
  const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return file;
}

// The transparent-colour pass follows the decoded pixels, not the header's alpha flag.
TEST_F(WebpDecoderTest, ATransparentPixelOfANoAlphaPictureStillGetsTheTransparentColour) {
  ASSERT_EQ(Decode(kFileTypeWebp, NoAlphaWebpWithAnIndexOutsideItsPalette()), 0) << Boxes().size();
  ASSERT_NE(image_.pixels, nullptr);
  EXPECT_EQ(image_.pixels.get()[3], 0);  // the library's alpha 0
  EXPECT_FALSE(image_.transparentApplied);
}

TEST_F(WebpDecoderTest, DamagedFilesFailWithTheirMessage) {
  std::string error;
  const std::vector<uint8_t> good = Must(EncodeWebpLossless(Pattern(64, 64), error), error);
  std::vector<uint8_t> badMagic = good;
  badMagic[9] = 'X';
  std::vector<uint8_t> cut(good.begin(), good.end() - 40);
  std::vector<uint8_t> damaged = good;
  for (size_t i = 40; i < damaged.size(); i += 3) damaged[i] ^= 0xA5;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* box;
  };
  const std::vector<Case> cases = {
      {"5 bytes", {'R', 'I', 'F', 'F', 0}, "File Check Error."},
      {"11 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11), "File Check Error."},
      {"another magic", badMagic, "File Check Error."},
      {"cut", cut, "idec Err."},
      {"damaged", damaged, "idec Err."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearReports();
    EXPECT_EQ(Decode(kFileTypeWebp, c.file), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_FALSE(Aborted());
    EXPECT_EQ(image_.pixels, nullptr);
  }
}

TEST_F(JxlDecoderTest, LosslessPicturesComeBackExactly) {
  std::string error;
  const RgbaImage image = Pattern(19, 13, true);
  ASSERT_EQ(Decode(kFileTypeJxl, Must(EncodeJxlLossless(image, error), error)), 0);
  EXPECT_TRUE(SamePixels(image));
  EXPECT_EQ(image_.transparent, 1);
}

TEST_F(JxlDecoderTest, FailuresShowTheirMessage) {
  std::string error;
  const std::vector<uint8_t> good = Must(EncodeJxlLossless(Pattern(32, 32), error), error);
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* box;
  };
  const std::vector<Case> cases = {
      {"not JPEG XL", std::vector<uint8_t>(64, 7), "VAROD_PRELOAD Error. ret = -2"},
      {"empty", {}, "VAROD_PRELOAD Error. ret = -1"},
      {"cut", cut, "JXLデコード失敗. = -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearReports();
    EXPECT_LT(Decode(kFileTypeJxl, c.file), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_FALSE(Aborted());
    EXPECT_EQ(image_.pixels, nullptr);
  }
  // Without the module (or without one of its two entries) nothing is decoded.
  for (uint16_t ordinal : {uint16_t{0}, uint16_t{2}, uint16_t{3}}) {
    SCOPED_TRACE(ordinal);
    ClearReports();
    FreePluginDlls();
    ResetPluginProvidersForTests();
    if (ordinal == 0)
      WithdrawPluginModule("VAROD.DLL");
    else
      WithdrawPluginEntry("VAROD.DLL", ordinal);
    LoadPluginDlls();
    ClearReports();
    EXPECT_EQ(Decode(kFileTypeJxl, good), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"JXL の読込には Windows10 以降のOSが必要です。"});
  }
}

TEST_F(JxlDecoderTest, TheModuleNeverWritesPastTheCallersBlock) {
  std::string error;
  const RgbaImage image = Pattern(20, 10, true);
  const std::vector<uint8_t> file = Must(EncodeJxlLossless(image, error), error);
  int32_t w = 0, h = 0, third = 0;
  ASSERT_EQ(g_Plugins.varod.preload(file.data(), static_cast<uint32_t>(file.size()), &w, &h, &third), 0);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(third, 1);
  // A block of 6 rows of 12 pixels, with a guard after it: the rows and columns beyond are dropped.
  std::vector<uint8_t> block(12 * 4 * 6 + 64, 0xEE);
  ASSERT_EQ(g_Plugins.varod.load(block.data(), 6, 12 * 4), 0);
  for (size_t i = 12 * 4 * 6; i < block.size(); ++i) ASSERT_EQ(block[i], 0xEE) << i;
  uint32_t v;
  std::memcpy(&v, block.data() + (5 * 12 + 11) * 4, 4);
  EXPECT_EQ(v, Argb(image, 11, 5));
  // LOAD without a PRELOAD before it on this thread fails.
  EXPECT_NE(g_Plugins.varod.load(block.data(), 6, 12 * 4), 0);
}

TEST_F(OtherDecoderTest, AvifAndCutGifFailCleanly) {
  EXPECT_EQ(Decode(kFileTypeAvif, {1, 2, 3}), -1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"AVIF の読込には Windows10 以降のOSが必要です。"});
  ClearReports();
  EXPECT_EQ(Decode(kFileTypeGif, {'G', 'I', 'F'}), -1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(image_.pixels, nullptr);
  for (uint32_t type : {0u, 10u, 12u, 255u}) EXPECT_EQ(ImageDecoderFor(type), nullptr);
}

}  // namespace
