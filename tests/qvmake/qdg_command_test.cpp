// `qvmake qdg`: a PNG cut into strips from the command line, and the lies it writes for the malformed cases.
#include <gtest/gtest.h>

#include "graphics/codecs/image_decoders.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/image_writers.h"

namespace {

const std::string kQvmake = std::string(QV_TEST_BINARY_DIR) + "/qvmake";

// A 7 x 9 gradient is cut into strips of 4 (QOI), 2 (WebP) and 3 (raw1) rows, 9 in all; each
// malformed flag still exits 0 but writes a file DecodeQdg refuses.
TEST(QvmakeQdg, StripsFromTheCommandLineAndItsLies) {
  TempDir dir;
  RgbaImage image(7, 9);
  // Red rises with x and green with y, so each sampled pixel shows where it came from.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 7; ++x) image.Set(x, y, uint8_t(x * 30), uint8_t(y * 20), uint8_t(x + y), 255);
  std::string error;
  dir.Write("in.png", EncodePng(image, PngColour::kRgba, error));
  struct Case {
    std::vector<std::string> extra;
    bool decodes;
  };
  const std::vector<Case> cases = {{{}, true},
                                   {{"--wrong-tag"}, false},
                                   {{"--product-byte", "3"}, false},
                                   {{"--strip-past-file", "1"}, false},
                                   {{"--extra-rows", "2", "1"}, false},
                                   {{"--count", "17"}, false}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {kQvmake, "qdg", dir.path() + "out.qdg", dir.path() + "in.png",
                                     "4:qoi,2:webp,3:raw1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = RunProcess(args, {});
    // qvmake succeeds in every case; only the decode tells the cases apart.
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const std::vector<uint8_t> file = dir.Read("out.qdg");
    DecodedImage decoded = DecodeQdg(file);
    ASSERT_EQ(decoded.decoded(), c.decodes) << (c.extra.empty() ? "" : c.extra[0]);
    if (!c.decodes) continue;
    // The QOI and WebP strips decode; the codec-1 band (rows 6..8) stays zero.
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 7; x += 3) {
        // The offset of pixel (x, y) in the 7-wide buffer at 4 bytes a pixel.
        const uint8_t* p = decoded.pixels.get() + (size_t(y) * 7 + size_t(x)) * 4;
        EXPECT_EQ(p[2], y < 6 ? uint8_t(x * 30) : 0);  // red, in the B, G, R, A block
        EXPECT_EQ(p[1], y < 6 ? uint8_t(y * 20) : 0);
      }
  }
  // An unknown codec exits with 2 and a missing input with 1.
  EXPECT_EQ(RunProcess({kQvmake, "qdg", dir.path() + "x.qdg", dir.path() + "in.png", "4:gif"}, {}).exitCode, 2);
  EXPECT_EQ(RunProcess({kQvmake, "qdg", dir.path() + "x.qdg", dir.path() + "missing.png", "4"}, {}).exitCode, 1);
}

}  // namespace
