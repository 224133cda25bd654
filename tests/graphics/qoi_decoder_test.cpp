// The QOI decoder: every operation of the format, the settled points of the decoder (refusals, the repeated last
// pixel), and the loader's size checks.
#include "tests/graphics/decoder_fixture.h"

namespace {

using QoiDecoderTest = PureDecoderTest;

std::vector<uint8_t> Header(uint32_t w, uint32_t h, uint8_t channels = 4, uint8_t colourSpace = 0) {
  std::vector<uint8_t> f = {'q', 'o', 'i', 'f'};
  for (uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  f.push_back(channels);
  f.push_back(colourSpace);
  return f;
}
const std::vector<uint8_t> kEnd = {0, 0, 0, 0, 0, 0, 0, 1};

// Hand-assembled: each operation once, with the pixels the format defines for it.
TEST_F(QoiDecoderTest, HandAssembledOperations) {
  std::vector<uint8_t> f = Header(8, 1);
  f.insert(f.end(), {
                        0xFE, 10, 20, 30,                         // RGB: (10, 20, 30, 255)
                        0x40 | 3 << 4 | 1 << 2 | 2,               // DIFF +1, -1, 0: (11, 19, 30)
                        0x80 | (32 + 5), (8 + 2) << 4 | (8 - 3),  // LUMA dg 5, dr-dg 2, db-dg -3: (18, 24, 32)
                        0xFF, 1, 2, 3, 4,                         // RGBA: (1, 2, 3, 4)
                        0xC0 | 1,                                 // RUN of 2
                        static_cast<uint8_t>((10 * 3 + 20 * 5 + 30 * 7 + 255 * 11) % 64),  // INDEX of the first pixel
                        0x40 | 0 << 4 | 0 << 2 | 0,  // DIFF -2, -2, -2 wraps below 0 from (10, 20, 30)
                    });
  f.insert(f.end(), kEnd.begin(), kEnd.end());
  ASSERT_EQ(Decode(kFileTypeQoi, f), 0);
  const uint32_t expected[8] = {0xFF0A141Eu, 0xFF0B131Eu, 0xFF121820u, 0x04010203u,
                                0x04010203u, 0x04010203u, 0xFF0A141Eu, 0xFF08121Cu};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, 0), expected[x]) << x;
  EXPECT_EQ(image_.transparent, 1);
}

// A picture that our writer encodes with every operation comes back exactly.
TEST_F(QoiDecoderTest, EveryOperationRoundTrips) {
  RgbaImage image(40, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) {
      const int k = y * 40 + x;
      // Runs, small steps (DIFF), medium steps (LUMA), jumps (RGB), alpha changes (RGBA) and repeats (INDEX).
      uint8_t v = static_cast<uint8_t>(k < 20 ? 7 : k < 60 ? k : k < 100 ? k * 9 : k < 140 ? k * 77 : (k % 5) * 50);
      image.Set(x, y, v, static_cast<uint8_t>(v + (k < 20 ? 0 : k % 3)), static_cast<uint8_t>(v ^ 0x55),
                static_cast<uint8_t>(k >= 200 && k % 7 == 0 ? 100 : 255));
    }
  std::vector<int> ops;
  const std::vector<uint8_t> file = BuildQoi(image, 4, 0, &ops);
  for (int op = 0; op < 6; ++op) EXPECT_GT(ops[op], 0) << "operation " << op << " unused";
  ASSERT_EQ(Decode(kFileTypeQoi, file), 0);
  EXPECT_TRUE(SamePixels(image));
  // Three channels: alpha 255 everywhere.
  RgbaImage opaque = image;
  for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
  ASSERT_EQ(Decode(kFileTypeQoi, BuildQoi(image, 3)), 0);
  EXPECT_TRUE(SamePixels(opaque));
}

TEST_F(QoiDecoderTest, RefusedOrShortFiles) {
  // 14 bytes: a size, no chunks. The decoder refuses and the picture stays as allocated.
  ASSERT_EQ(Decode(kFileTypeQoi, Header(3, 2)), 0);
  ASSERT_EQ(image_.width, 3);
  ASSERT_EQ(image_.height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(x, y), 0u);
  EXPECT_TRUE(Boxes().empty());

  // Chunks that end early: the last pixel repeats to the end.
  std::vector<uint8_t> shortRun = Header(4, 1);
  shortRun.insert(shortRun.end(), {0xFE, 9, 8, 7});
  shortRun.insert(shortRun.end(), kEnd.begin(), kEnd.end());
  ASSERT_EQ(Decode(kFileTypeQoi, shortRun), 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(x, 0), 0xFF090807u);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string report;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"13 bytes",
       [] {
         auto f = Header(1, 1);
         f.resize(13);
         return f;
       }(),
       "", "QVQOI GetSize Error. ret = -1"},
      {"another magic",
       [] {
         auto f = Header(1, 1);
         f[0] = 'Q';
         return f;
       }(),
       "", "QVQOI GetSize Error. ret = -1"},
      {"width 20000", Header(20000, 1), "E100091 [cg\\pic]", ""},
      {"height 8193", Header(1, 8193), "E100091 [cg\\pic]", ""},
      {"width 0", Header(0, 5), "E100091 [cg\\pic]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearReports();
    EXPECT_EQ(Decode(kFileTypeQoi, c.file), -1);
    EXPECT_EQ(LastReport(), c.report);
    EXPECT_EQ(Boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    EXPECT_EQ(image_.pixels, nullptr);
  }
}

// QoiDecode's own refusals write nothing.
TEST_F(QoiDecoderTest, DecoderRefusalsWriteNothing) {
  auto file = [](std::vector<uint8_t> header) {
    header.insert(header.end(), {0xFE, 1, 2, 3});
    header.insert(header.end(), kEnd.begin(), kEnd.end());
    return header;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int channels;
    size_t outSize;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"good", file(Header(2, 2)), 4, 16, true},
      {"file channels, 3", file(Header(2, 2, 3)), 0, 12, true},
      {"channel request 2", file(Header(2, 2)), 2, 16, false},
      {"channels field 5", file(Header(2, 2, 5)), 4, 16, false},
      {"colour space 2", file(Header(2, 2, 4, 2)), 4, 16, false},
      {"height too large for the width", file(Header(400000, 1000)), 4, 16, false},
      {"output too small", file(Header(2, 2)), 4, 15, false},
      {"21 bytes",
       [&] {
         auto f = file(Header(2, 2));
         f.resize(21);
         return f;
       }(),
       4, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(c.outSize, 0xEE);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(QoiDecode(c.data.data(), c.data.size(), out.data(), out.size(), c.channels, w, h), c.ok);
    if (!c.ok)
      EXPECT_EQ(out, std::vector<uint8_t>(c.outSize, 0xEE));
    else
      EXPECT_EQ(out[0], 3);  // B of (1, 2, 3)
  }
}

}  // namespace
