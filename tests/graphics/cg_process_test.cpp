// The CG processing command through scripts on a headless engine, on small pictures made by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/codecs/decoded_pixels.h"
#include "graphics/font_list.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "graphics/text_draw.h"
#include "objects/object_tree.h"
#include "tests/graphics/fake_fonts.h"
#include "tests/script/script_fixture.h"

namespace {

class CgProcessTest : public ScriptTest {
 protected:
  // A leaf W0/<name> with a w x h picture whose pixel (x, y) is B = 10x + 1, G = 10y + 1, R = base, A = alpha.
  ObjectNode* Make(const std::string& name, int32_t w, int32_t h, uint8_t base, uint8_t alpha = 255) {
    ObjectNode* n = CreateObjectNode(CgRoot(), "W0/" + name, 0, 1);
    LayerRecord* r = GetLayerRecord(n);
    uint8_t* block = AllocPixelBlock(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = block + (y * w + x) * 4;
        p[0] = static_cast<uint8_t>(10 * x + 1);
        p[1] = static_cast<uint8_t>(10 * y + 1);
        p[2] = base;
        p[3] = alpha;
      }
    AttachCgPixels(r, block, w, h);
    return n;
  }
  // Runs `line` in the first frame, after the pictures a (4 x 3, R 100) and b (4 x 3, R 200) are made.
  uint32_t Run(const std::string& line) {
    EXPECT_EQ(Start("SYSTEM_START:\n" + line + "\nloop\n  wait frames=1\nendloop\n"), 0);
    Make("a", 4, 3, 100);
    Make("b", 4, 3, 200);
    Frame();
    return LastCode();
  }
  LayerRecord* Rec(const std::string& name) { return LayerOf(FindObjectNode(CgRoot(), "W0/" + name, 0)); }
  static uint32_t Px(const LayerRecord* r, int32_t x, int32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, r->mPixels + (y * r->mWidth + x) * 4, 4);
    return v;
  }
  static uint32_t Label(int32_t x, int32_t y, uint8_t base, uint8_t alpha = 255) {
    return uint32_t(alpha) << 24 | uint32_t(base) << 16 | uint32_t(10 * y + 1) << 8 | uint32_t(10 * x + 1);
  }
  // Starts `lines`, lets `setUp` make the pictures, and runs the first frame; the code reported.
  template <typename F>
  uint32_t RunWith(const std::string& lines, F setUp) {
    EXPECT_EQ(Start("SYSTEM_START:\n" + lines + "\nloop\n  wait frames=1\nendloop\n"), 0);
    setUp();
    Frame();
    return LastCode();
  }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    std::vector<std::string> texts;
    for (const auto& b : backend_->messageBoxes) texts.push_back(b.text);
    backend_->messageBoxes.clear();
    return texts;
  }
};

TEST_F(CgProcessTest, RefusalsAndTheirCodes) {
  struct Case {
    const char* line;
    uint32_t code;
    const char* inReport;
  };
  const Case cases[] = {
      {"cgproc src=\"a\", dst=\"c\", nearest=1, w=0, h=2", 101000, "= 0 "},
      {"cgproc src=\"a\", dst=\"c\", nearest=1, w=8193, h=2", 101000, "= 8193 "},
      {"cgproc src=\"a\", dst=\"c\", nearest=1, wc=50, h=2", 101000, "= 0 "},  // w absent: its value is 0
      {"cgproc src=\"a\", rotate=1, x1=1, level=100", 101282, ""},
      {"cgproc src=\"a\", e20=1, y2=1", 101283, ""},
      {"cgproc src=\"a\", e10=1, x2=1", 101284, ""},
      {"cgproc src=\"a\", e30=1, level=257", 101000, "= 257 "},
      {"cgproc src=\"a\", e30=1, level=-1", 101000, "= -1 "},
      {"cgproc src=\"a\", nothing=1", 101298, ""},
      {"cgproc src=\"a\", dst2=\"c\", alphaover=1", 101298, ""},  // only the first further CG is a destination
      {"cgproc src=\"a\", e8=1", 101296, ""},
      {"cgproc src=\"a\", swap=1", 101297, ""},
      {"cgproc src=\"a\", dst=\"b\", swap=1, x1=0", 101281, ""},
      {"cgproc src=\"a\", dst=\"g/\", nothing=1", 101291, ""},
      {"cgproc src=\"a\", crop=1, level=16", 101000, "= 16 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.code);
    EXPECT_NE(g_ErrorReportText.find(c.inReport), std::string::npos) << g_ErrorReportText;
    Restart();
  }
}

TEST_F(CgProcessTest, MissingObjects) {
  // A missing source: nothing at all, not even the destination is made.
  ASSERT_EQ(Run("cgproc src=\"none\", dst=\"c\", nothing=1"), 0u);
  EXPECT_EQ(Rec("c"), nullptr);
  Restart();
  // A missing destination is made (without pixels); composing onto it changes nothing.
  ASSERT_EQ(Run("cgproc src=\"a\", dst=\"c\", alphaover=1\ncgproc src=\"a\", dst=\"c\", dst2=\"d\", lerp=1"), 0u);
  ASSERT_NE(Rec("c"), nullptr);
  EXPECT_EQ(Rec("c")->mPixels, nullptr);
  ASSERT_NE(Rec("d"), nullptr);
  Restart();
  // The lerp without its output CG, the upload and the grab without a destination: 0.
  EXPECT_EQ(Run("cgproc src=\"a\", dst=\"b\", lerp=1\ncgproc src=\"a\", texupload=1\ncgproc src=\"a\", grab=1"), 0u);
}

TEST_F(CgProcessTest, ResizesAndRotations) {
  ASSERT_EQ(Run("cgproc src=\"a\", dst=\"c\", nearest=1, w=8, h=6\n"
                "cgproc src=\"a\", resize5=1, w=2, h=3\n"
                "cgproc src=\"b\", dst=\"r\", rotate=1, level=18000"),
            0u);
  const LayerRecord* c = Rec("c");
  ASSERT_EQ(c->mWidth, 8);
  ASSERT_EQ(c->mHeight, 6);
  EXPECT_EQ(Px(c, 7, 5), Label(3, 2, 100));
  EXPECT_EQ(Px(c, 0, 0), Label(0, 0, 100));
  EXPECT_EQ(Rec("a")->mWidth, 2);  // into itself without a destination
  const LayerRecord* r = Rec("r");
  ASSERT_EQ(r->mWidth, 4);
  EXPECT_EQ(Px(r, 0, 0), Label(3, 2, 200));
  EXPECT_EQ(r->mTransparent, 0);
}

TEST_F(CgProcessTest, LerpLevels) {
  struct Case {
    const char* level;
    int f;
  };
  const Case cases[] = {{"0", 1}, {"255", 256}, {"1000", 256}, {"-1", 256}, {"128", 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_EQ(Run(std::string("cgproc src=\"b\", dst=\"b\", dst2=\"a\", x1=1, lerp=1, level=") + c.level), 0u);
    // The source and the destination are one picture: the output takes its pixels wherever it is placed (x 1).
    const LayerRecord* a = Rec("a");
    EXPECT_EQ(Px(a, 0, 0), Label(0, 0, 100));
    EXPECT_EQ(Px(a, 1, 1), Label(0, 1, 200));
    Restart();
    // Source a over destination b into a third picture: each byte a + ((b - a) * f >> 8).
    ASSERT_EQ(Run(std::string("cgproc src=\"a\", dst=\"b\", dst2=\"b\", lerp=1, level=") + c.level), 0u);
    const uint8_t red = static_cast<uint8_t>(100 + ((100 * c.f) >> 8));
    EXPECT_EQ(Px(Rec("b"), 2, 1), Label(2, 1, red));
    Restart();
  }
}

TEST_F(CgProcessTest, CanvasAndCrop) {
  g_TransparentColor = 0x00123456;
  // Margins 0 keep the picture and its flag; left 2 moves it right, the new columns transparent.
  ASSERT_EQ(Run("cgproc src=\"a\", canvas=1, x1=0, x2=0, y1=0, y2=0\ncgproc src=\"b\", dst=\"c\", canvas=1, x1=2, "
                "x2=0, y1=0, y2=0\ncgproc src=\"b\", dst=\"d\", canvas=1"),
            0u);
  EXPECT_EQ(Rec("a")->mWidth, 4);
  EXPECT_EQ(Px(Rec("a"), 3, 2), Label(3, 2, 100));
  EXPECT_EQ(Rec("a")->mTransparent, 0);
  const LayerRecord* c = Rec("c");
  ASSERT_EQ(c->mWidth, 6);
  EXPECT_EQ(Px(c, 0, 0), 0x00123456u);
  EXPECT_EQ(Px(c, 2, 0), Label(0, 0, 200));
  EXPECT_EQ(c->mTransparent, 1);
  // The default margins are the rectangle's defaults: (2w - 1) x (2h - 1).
  EXPECT_EQ(Rec("d")->mWidth, 7);
  EXPECT_EQ(Rec("d")->mHeight, 5);
  Restart();

  // Crop: alpha 0 everywhere but (1, 1) and (2, 1); the threshold byte is signed.
  ASSERT_EQ(Start("SYSTEM_START:\ncgproc src=\"p\", dst=\"all\", crop=1, level=15, value2=0\n"
                  "cgproc src=\"p\", dst=\"top\", crop=1, level=8\n"
                  "cgproc src=\"p\", dst=\"neg\", crop=1, level=15, value2=200\n"
                  "cgproc src=\"p\", dst=\"none\", crop=1, level=15, value2=127\n"
                  "loop\n  wait frames=1\nendloop\n"),
            0);
  ObjectNode* p = Make("p", 4, 3, 50, 0);
  LayerRecord* pr = LayerOf(p);
  pr->mPixels[(1 * 4 + 1) * 4 + 3] = 9;
  pr->mPixels[(1 * 4 + 2) * 4 + 3] = 9;
  Frame();
  ASSERT_EQ(LastCode(), 0u);
  EXPECT_EQ(Rec("all")->mWidth, 2);
  EXPECT_EQ(Rec("all")->mHeight, 1);
  EXPECT_EQ(Px(Rec("all"), 0, 0), Label(1, 1, 50, 9));
  EXPECT_EQ(Rec("top")->mWidth, 4);
  EXPECT_EQ(Rec("top")->mHeight, 2);
  EXPECT_EQ(Rec("neg")->mWidth, 4);  // 200 is -56: every pixel is above it
  EXPECT_EQ(Rec("neg")->mHeight, 3);
  EXPECT_EQ(Rec("none")->mPixels, nullptr);  // nothing qualifies: the (empty) target is kept
}

TEST_F(CgProcessTest, ComposeAndCompare) {
  ASSERT_EQ(Run("cgproc src=\"a\", dst=\"b\", alphaover=1, x1=2, y1=1"), 0u);
  const LayerRecord* b = Rec("b");
  EXPECT_EQ(Px(b, 2, 1), Label(0, 0, 100));
  EXPECT_EQ(Px(b, 1, 1), Label(1, 1, 200));
  EXPECT_EQ(b->mTransparent, 1);
  Restart();
  ASSERT_EQ(Start("SYSTEM_START:\ncgproc src=\"a\", dst=\"d\", diff=1\ncgproc src=\"a\", dst=\"s\", same=1\n"
                  "loop\n  wait frames=1\nendloop\n"),
            0);
  Make("a", 4, 3, 100);
  for (const char* n : {"d", "s"}) {
    LayerRecord* r = LayerOf(Make(n, 4, 3, 100));
    std::memset(r->mPixels, 0x77, 4);  // pixel (0, 0) differs
  }
  Frame();
  EXPECT_EQ(Px(Rec("d"), 0, 0), Label(0, 0, 100));
  EXPECT_EQ(Px(Rec("d"), 1, 0), 0u);
  EXPECT_EQ(Px(Rec("s"), 0, 0), 0u);
  EXPECT_EQ(Px(Rec("s"), 1, 0), Label(1, 0, 100));
}

TEST_F(CgProcessTest, Effects) {
  // Only the first effect of the table runs: 30 (grey at level 0), not 1 (darker by 128).
  ASSERT_EQ(Run("cgproc src=\"a\", e30=1, e1=1, level=0"), 0u);
  EXPECT_EQ(Px(Rec("a"), 0, 0), 0xFF222222u);  // (1 + 1 + 100) / 3 = 34
  Restart();
  // A sub-rectangle crops the layer to the effect's result; into a destination the source stays.
  ASSERT_EQ(Run("cgproc src=\"a\", e28=1, x1=1, y1=1, x2=2, y2=2\ncgproc src=\"b\", dst=\"c\", e38=1, y1=1"), 0u);
  const LayerRecord* a = Rec("a");
  ASSERT_EQ(a->mWidth, 2);
  ASSERT_EQ(a->mHeight, 2);
  EXPECT_EQ(Px(a, 0, 0), Label(1, 1, 100) ^ 0x00FFFFFFu);
  EXPECT_EQ(Rec("b")->mHeight, 3);
  ASSERT_EQ(Rec("c")->mHeight, 2);
  EXPECT_EQ(Px(Rec("c"), 0, 0), Label(0, 2, 200));
  Restart();
  // The fills' transparency: opaque over the whole layer clears it, anything else sets it; variant 1 leaves it.
  struct Case {
    const char* line;
    uint8_t flag;
    uint32_t pixel;
  };
  const Case cases[] = {
      {"fill3=1, level=-16777216", 0, 0xFF000000u},      {"fill3=1, level=-16777216, x1=1", 1, Label(0, 0, 100)},
      {"fill2=1, level=128", 1, Label(0, 0, 100, 128)},  {"fill1=1, level=1193046", 7, 0xFF123456u},
      {"e27=5, level=0, value2=3", 7, Label(0, 0, 100)},  // an unknown direction changes nothing
      {"e27=1, level=0, value2=3", 1, Label(0, 0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(Start(std::string("SYSTEM_START:\ncgproc src=\"a\", ") + c.line + "\nloop\n  wait frames=1\nendloop\n"),
              0);
    Make("a", 4, 3, 100);
    Rec("a")->mTransparent = 7;
    Frame();
    ASSERT_EQ(LastCode(), 0u) << g_ErrorReportText;
    EXPECT_EQ(Rec("a")->mTransparent, c.flag);
    EXPECT_EQ(Px(Rec("a"), 0, 0), c.pixel);
    Restart();
  }
}

// Text drawn with font slot 3's colour, the pen moving by each character's width; slot 0 is current afterwards.
TEST_F(CgProcessTest, TextThroughAFontSlot) {
  const std::string gothic = "IPA \x50\x83\x53\x83\x56\x83\x62\x83\x4E";
  FakeFonts fonts{{{"F", 1, 1}, {gothic, 0, 1}}};
  fonts.glyphs.push_back({gothic, 'X', {{8, 12, 12, 16}}});  // one pixel of ink at (2, 3)
  InitTextTables();
  BuildFontList();
  g_FontSlotStyles[3].colour = 0x00FF00;
  ASSERT_EQ(Start("SYSTEM_START:\ncgproc src=\"p\", fontslot=3, drawtext=1, text=\"X\", x1=1, y1=2\n"
                  "loop\n  wait frames=1\nendloop\n"),
            0);
  ObjectNode* p = Make("p", 8, 8, 0, 255);
  Frame();
  ASSERT_EQ(LastCode(), 0u) << g_ErrorReportText;
  EXPECT_EQ(Px(LayerOf(p), 3, 5), 0xFF00FF00u);
  EXPECT_EQ(Px(LayerOf(p), 2, 3), Label(2, 3, 0));
  EXPECT_EQ(g_CurrentFontSlot, 0);
  FreeTextSlots();
}

// Offsets, margins and sizes are the scripts' values, unclamped: at the ends of the int64 range each operation still
// gives its plain result (nothing overlaps, the size is refused), never a wrapped one.
TEST_F(CgProcessTest, ValuesAtTheEndsOfTheInt64Range) {
  const std::string max = "9223372036854775807", min = "(-9223372036854775807 - 1)";
  struct Case {
    std::string line;
    bool fatal;
    const char* box;  // the message box shown, if any
    int32_t aWidth;   // a's width afterwards (4: unchanged)
  };
  const Case cases[] = {
      // Margins x1 = max and the default x2 = 3: the width is past the int64 range, shown as its end.
      {"canvas=1, x1=" + max, true, "ＣＧサイズが大きすぎます。X=9223372036854775807, Y=5", 4},
      {"canvas=1, x1=" + min + ", x2=" + max, false, nullptr, 3},  // 4 + min + max: 3 columns, none from a
      {"canvas=1, y2=" + min, false, "リサイズ後のサイズが不正です。", 4},
      {"dst=\"b\", alphaover=1, x1=" + max, false, nullptr, 4},
      {"dst=\"b\", alphaoverscaled=1, x1=" + min + ", y1=" + max, false, nullptr, 4},
      {"dst=\"b\", diff=1, y1=" + max, false, nullptr, 4},
      {"dst=\"b\", dst2=\"c\", lerp=1, x1=" + max, false, nullptr, 4},
      {"dst=\"b\", alphaover=1, drawtext=1, text=\"XX\", level=1, x1=" + max + ", y1=" + min, false, nullptr, 4},
      {"dst=\"c\", nearest=1, w=" + max + ", h=2", true, nullptr, 4},
      {"dst=\"c\", nearest=1, w=2, h=2, x1=" + max + ", y2=" + min, false, nullptr, 4},
      {"dst=\"c\", resize2=1, w=2, h=2, x1c=" + max + ", x2c=" + min, false, nullptr, 4},
      {"rotate=2147483647, level=9000", false, nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Run("cgproc src=\"a\", " + c.line);
    EXPECT_EQ(Aborted(), c.fatal) << g_ErrorReportText;
    const std::vector<std::string> boxes = Boxes();
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(Rec("a")->mWidth, c.aWidth);
    // Nothing of a lands on b so far away.
    EXPECT_EQ(Px(Rec("b"), 0, 0), Label(0, 0, 200));
    EXPECT_EQ(Px(Rec("b"), 3, 2), Label(3, 2, 200));
    Restart();
  }
  ClearGlyphCache();
  // The refused size names the value given.
  Run("cgproc src=\"a\", dst=\"c\", nearest=1, h=2, w=" + max);
  EXPECT_EQ(LastCode(), 101000u);
  EXPECT_NE(g_ErrorReportText.find("= " + max + " "), std::string::npos) << g_ErrorReportText;
}

// Alpha is 0..255: opaque pixels count against any threshold below them; only a threshold byte of 128 to 255 is
// negative, and then every pixel counts.
TEST_F(CgProcessTest, CropCountsAlphaAsUnsigned) {
  struct Case {
    int alpha, threshold;
    int32_t w, h;  // the crop of a 5 x 4 picture whose pixels (1, 1) to (2, 2) carry `alpha`, the rest 0
  };
  const Case cases[] = {{255, 0, 2, 2},   {200, 0, 2, 2},   {128, 0, 2, 2},  {127, 0, 2, 2},
                        {128, 127, 2, 2}, {129, 128, 5, 4}, {255, 200, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << ", threshold " << c.threshold);
    ASSERT_EQ(RunWith("cgproc src=\"p\", dst=\"out\", crop=1, level=15, value2=" + std::to_string(c.threshold),
                      [&] {
                        LayerRecord* p = LayerOf(Make("p", 5, 4, 50, 0));
                        for (int y = 1; y <= 2; ++y)
                          for (int x = 1; x <= 2; ++x) p->mPixels[(y * 5 + x) * 4 + 3] = static_cast<uint8_t>(c.alpha);
                      }),
              0u);
    const LayerRecord* out = Rec("out");
    ASSERT_NE(out->mPixels, nullptr);
    EXPECT_EQ(out->mWidth, c.w);
    EXPECT_EQ(out->mHeight, c.h);
    if (c.w == 2) {
      EXPECT_EQ(Px(out, 0, 0), Label(1, 1, 50, static_cast<uint8_t>(c.alpha)));
    }
    Restart();
  }
}

// Negative margins cut the canvas; mixed with a positive one the new side is transparent and so is the layer.
TEST_F(CgProcessTest, NegativeCanvasMargins) {
  const uint32_t transparentColour = g_TransparentColor.load();
  g_TransparentColor = 0x00123456;
  struct Case {
    const char* margins;
    int32_t w, h;
    uint32_t first, last;  // pixels (0, 0) and (w - 1, h - 1)
    uint8_t transparent;
  };
  const Case cases[] = {
      {"x1=-1, x2=-1, y1=-1, y2=0", 2, 2, Label(1, 1, 100), Label(2, 2, 100), 0},
      {"x1=-3, x2=0, y1=0, y2=-2", 1, 1, Label(3, 0, 100), Label(3, 0, 100), 0},
      {"x1=-2, x2=1, y1=0, y2=-1", 3, 2, Label(2, 0, 100), 0x00123456u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.margins);
    ASSERT_EQ(Run(std::string("cgproc src=\"a\", dst=\"c\", canvas=1, ") + c.margins), 0u);
    const LayerRecord* r = Rec("c");
    ASSERT_EQ(r->mWidth, c.w);
    ASSERT_EQ(r->mHeight, c.h);
    EXPECT_EQ(Px(r, 0, 0), c.first);
    EXPECT_EQ(Px(r, c.w - 1, c.h - 1), c.last);
    EXPECT_EQ(r->mTransparent, c.transparent);
    EXPECT_EQ(Rec("a")->mWidth, 4);  // the source stays
    Restart();
  }
  g_TransparentColor = transparentColour;
}

// Alpha-over with the destination's alpha first scaled by its own opacity: at the offset, clipped, and the
// destination marked transparent whatever the source's opacity, 0 included (where plain alpha-over leaves it).
TEST_F(CgProcessTest, AlphaOverScaledAtTheDestination) {
  struct Case {
    const char* op;
    int32_t srcOpacity, dstOpacity;
    uint8_t srcAlpha;
    uint32_t at11;  // the destination's pixel (1, 1), where the source's (0, 0) lands
    uint8_t transparent;
  };
  const Case cases[] = {
      // Source opaque (the first kernel): a clear source keeps the colour, the alpha is scaled: 255 * 128 >> 8.
      {"alphaoverscaled", 256, 128, 0, Label(1, 1, 200, 127), 1},
      // Source at opacity 128 (the second kernel): R 200 + ((100 - 200) * 128 >> 8) * 255 / 256 = 151, B and G 7.
      {"alphaoverscaled", 128, 256, 255, 0xFF970707u, 1},
      // Source at opacity 0: nothing mixed in, the flag set all the same.
      {"alphaoverscaled", 0, 256, 255, Label(1, 1, 200), 1},
      {"alphaover", 0, 256, 255, Label(1, 1, 200), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.srcOpacity << " " << c.dstOpacity);
    ASSERT_EQ(RunWith(std::string("cgproc src=\"a\", dst=\"b\", x1=1, y1=1, ") + c.op + "=1",
                      [&] {
                        LayerRecord* a = LayerOf(Make("a", 4, 3, 100, c.srcAlpha));
                        LayerRecord* b = LayerOf(Make("b", 4, 3, 200));
                        a->mOpacity = static_cast<int16_t>(c.srcOpacity);
                        b->mOpacity = static_cast<int16_t>(c.dstOpacity);
                        b->mTransparent = 0;
                      }),
              0u);
    const LayerRecord* b = Rec("b");
    EXPECT_EQ(Px(b, 1, 1), c.at11);
    EXPECT_EQ(Px(b, 0, 0), Label(0, 0, 200));  // outside the source
    EXPECT_EQ(b->mTransparent, c.transparent);
    Restart();
  }
}

// Rotation on the pixel workers, bilinear at pixel centres about (2, 1): half a turn sends destination (3, 1) to
// the middle of source pixels (0, 0) to (1, 1), and (1, 0) to the middle of (2, 1) to (3, 2); (0, 0) falls outside
// and the last row is left to the poster, which clears it. With a rectangle the rotation is refused.
TEST_F(CgProcessTest, RotationOnTheWorkers) {
  ASSERT_EQ(Run("cgproc src=\"b\", dst=\"r\", rotatemt=1, level=18000"), 0u);
  const LayerRecord* r = Rec("r");
  ASSERT_EQ(r->mWidth, 4);
  ASSERT_EQ(r->mHeight, 3);
  EXPECT_EQ(Px(r, 3, 1), 0xFFC80606u);  // B and G (1 + 11) / 2
  EXPECT_EQ(Px(r, 1, 0), 0xFFC8101Au);  // B (21 + 31) / 2, G (11 + 21) / 2
  EXPECT_EQ(Px(r, 0, 0), 0u);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(r, x, 2), 0u) << x;
  EXPECT_EQ(r->mTransparent, 0);
  EXPECT_EQ(Px(Rec("b"), 0, 0), Label(0, 0, 200));
  Restart();
  EXPECT_EQ(Run("cgproc src=\"b\", rotatemt=1, y2=1, level=100"), 101282u);
}

// The swaps exchange names and places; the full one also visibility, opacity, mask values and blend mode; neither
// the grey value.
TEST_F(CgProcessTest, SwapsExchangeNamesAndPlaces) {
  for (const char* op : {"swap", "swapall"}) {
    SCOPED_TRACE(op);
    const bool all = std::string(op) == "swapall";
    LayerRecord *a = nullptr, *b = nullptr;
    ASSERT_EQ(RunWith(std::string("cgproc src=\"a\", dst=\"b\", ") + op + "=1",
                      [&] {
                        a = LayerOf(Make("a", 2, 2, 1));
                        b = LayerOf(Make("b", 2, 2, 2));
                        a->mX = 5, a->mY100 = 700, a->mVisible = 0, a->mOpacity = 100;
                        a->mMaskThreshold = 7, a->mMaskSoftness = 8, a->mBlendMode = 3, a->mGrey = 9;
                      }),
              0u);
    EXPECT_EQ(Rec("a"), b);
    EXPECT_EQ(Rec("b"), a);
    EXPECT_EQ(b->mX, 5);
    EXPECT_EQ(b->mY100, 700);
    EXPECT_EQ(a->mX, 0);
    EXPECT_EQ(b->mVisible, all ? 0 : 1);
    EXPECT_EQ(b->mOpacity, all ? 100 : 256);
    EXPECT_EQ(a->mOpacity, all ? 256 : 100);
    EXPECT_EQ(b->mMaskThreshold, all ? 7 : 256);
    EXPECT_EQ(b->mMaskSoftness, all ? 8 : 0);
    EXPECT_EQ(b->mBlendMode, all ? 3 : 0);
    EXPECT_EQ(a->mGrey, 9);
    Restart();
  }
  EXPECT_EQ(Run("cgproc src=\"a\", dst=\"b\", swapall=1, y1=0"), 101281u);
}

// Effects 8 and 9 copy the rectangle into the destination; effect 8 also hands on the source's display properties.
TEST_F(CgProcessTest, Effects8And9CopyTheRectangle) {
  for (const char* op : {"e8", "e9"}) {
    SCOPED_TRACE(op);
    const bool eight = std::string(op) == "e8";
    ASSERT_EQ(RunWith(std::string("cgproc src=\"a\", dst=\"c\", x1=1, y1=1, x2=2, y2=2, ") + op + "=1",
                      [&] {
                        LayerRecord* a = LayerOf(Make("a", 4, 3, 100, 200));
                        a->mTransparent = 1;
                        a->mX = 11, a->mY = 12, a->mX100 = 1100, a->mVisible = 0, a->mOpacity = 77;
                        a->mGrey = 40, a->mColorTone = 0x102030, a->mBlendMode = 2, a->mScaleX = 5000;
                        a->mMaskThreshold = 9;
                        a->mRotation[0] = 1.5f;
                        LayerOf(Make("c", 1, 1, 0))->mX = 99;
                      }),
              0u);
    const LayerRecord* c = Rec("c");
    ASSERT_EQ(c->mWidth, 2);
    ASSERT_EQ(c->mHeight, 2);
    EXPECT_EQ(Px(c, 0, 0), Label(1, 1, 100, 200));
    EXPECT_EQ(Px(c, 1, 1), Label(2, 2, 100, 200));
    EXPECT_EQ(c->mTransparent, 1);
    EXPECT_EQ(c->mX, eight ? 11 : 99);
    EXPECT_EQ(c->mY, eight ? 12 : 0);
    EXPECT_EQ(c->mX100, eight ? 1100 : 0);
    EXPECT_EQ(c->mVisible, eight ? 0 : 1);
    EXPECT_EQ(c->mOpacity, eight ? 77 : 256);
    EXPECT_EQ(c->mGrey, eight ? 40 : 128);
    EXPECT_EQ(c->mColorTone, eight ? 0x102030 : 0x808080);
    EXPECT_EQ(c->mBlendMode, eight ? 2 : 0);
    EXPECT_EQ(c->mScaleX, eight ? 5000 : 10000);
    EXPECT_EQ(c->mMaskThreshold, eight ? 9 : 256);
    EXPECT_EQ(c->mRotation[0], eight ? 1.5f : 0.0f);
    EXPECT_EQ(Rec("a")->mWidth, 4);  // the source stays
    Restart();
  }
}

}  // namespace
