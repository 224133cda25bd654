// Text drawing: the tables, the font list and the slots' faces, glyph coverage against FreeType's own rendering,
// and the passes, measures and substitutions with synthetic glyphs.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/dirty_regions.h"
#include "graphics/font_list.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "graphics/text_draw.h"
#include "objects/object_tree.h"
#include "platform/font.h"
#include "tests/graphics/fake_fonts.h"
#include "tests/graphics/graphics_fixture.h"
#include "tests/support/engine_reset.h"

namespace {

// Shift-JIS face names.
const std::string kMsMincho = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";        // ＭＳ 明朝
const std::string kStdMincho = "\x95\x57\x8F\x80\x96\xBE\x92\xA9";           // 標準明朝
const std::string kIpaPGothic = "IPA \x50\x83\x53\x83\x56\x83\x62\x83\x4E";  // IPA Pゴシック
const std::string kIpaGothic = "IPA\x83\x53\x83\x56\x83\x62\x83\x4E";        // IPAゴシック

class TextDrawTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    InitTextTables();
  }
  void TearDown() override {
    FreeTextSlots();
    GraphicsTest::TearDown();
  }

  // A leaf layer of w x h pixels, each pixel the 32-bit value B, G, R, A = `fill` (little-endian).
  ObjectNode* Layer(const std::string& name, int32_t w, int32_t h, uint32_t fill) {
    ObjectNode* node = CreateObjectNode(CgRoot(), "W0/" + name, 0, 1);
    LayerRecord* r = GetLayerRecord(node);
    uint8_t* block = AllocPixelBlock(w, h);
    EXPECT_TRUE(r && block);
    AttachCgPixels(r, block, w, h);
    for (int32_t i = 0; i < w * h; ++i) std::memcpy(r->mPixels + 4 * i, &fill, 4);
    return node;
  }
  static uint32_t Pixel(ObjectNode* node, int64_t x, int64_t y) {
    const LayerRecord* r = LayerOf(node);
    uint32_t v;
    std::memcpy(&v, r->mPixels + (y * r->mWidth + x) * 4, 4);
    return v;
  }
};

// The glyph side, coverage levels and nibble ink counts.
TEST_F(TextDrawTest, Tables) {
  EXPECT_EQ(g_GlyphSide[0], 64);
  EXPECT_EQ(g_GlyphSide[20], 128);
  EXPECT_EQ(g_GlyphSide[24], 160);
  EXPECT_EQ(g_GlyphSide[256], 1088);
  EXPECT_EQ(g_GlyphLevel[0], 0);
  EXPECT_EQ(g_GlyphLevel[1], 18);
  EXPECT_EQ(g_GlyphLevel[14], 252);
  EXPECT_EQ(g_GlyphLevel[15], 255);
  EXPECT_EQ(g_GlyphLevel[16], 255);
  EXPECT_EQ(g_NibbleWeight[0x00], 0x0404);  // all ink
  EXPECT_EQ(g_NibbleWeight[0x0F], 0x0400);  // left pixel's samples ink, right one's paper
  EXPECT_EQ(g_NibbleWeight[0xFF], 0x0000);
  EXPECT_EQ(g_NibbleWeight[0x96], 0x0202);
}

// Every slot starts on the first preferred face the list has, else on face 0; a name listed twice (once per
// script) is taken at its first entry.
TEST_F(TextDrawTest, SlotDefaultsFromTheFaceList) {
  struct Case {
    const char* what;
    std::vector<plat::FontFaceEntry> faces;
    std::string expected;
    int32_t index;
  } cases[] = {
      {"no preferred face", {{"Arial", 1, 1}, {"Courier", 1, 0}}, "Arial", 0},
      {"two preferred Mincho faces", {{"Arial", 1, 1}, {kStdMincho, 0, 1}, {kMsMincho, 0, 1}}, kMsMincho, 2},
      {"a name listed twice", {{"Arial", 1, 1}, {kMsMincho, 0, 1}, {kMsMincho, 1, 1}}, kMsMincho, 1},
      {"a free system's face", {{"DejaVu Sans", 1, 1}, {kIpaPGothic, 0, 1}, {kIpaPGothic, 1, 1}}, kIpaPGothic, 1},
      {"no faces", {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFonts fonts(c.faces);
    BuildFontList();
    EXPECT_EQ(GetFaceCount(), static_cast<int32_t>(c.faces.size()));
    for (int s = 0; s < kFontSlotCount; ++s) {
      SetFontSlot(s);
      EXPECT_EQ(GetSlotFaceName(), c.expected);
      EXPECT_EQ(GetSlotFaceIndex(), c.index);
    }
    SetFontSlot(0);
  }
}

// What a test listed goes with it: its faces, the fallbacks and the faces its slots chose are gone for the next test
// of the program, which finds them as a fresh process has them (none until the fonts are listed).
TEST(FontListReset, WhatATestListedIsGoneForTheNext) {
  {
    FakeFonts fonts({{"A", 1, 1}, {kIpaPGothic, 0, 1}});
    BuildFontList();
    ASSERT_EQ(GetFaceCount(), 2);
    ASSERT_EQ(g_FallbackFaces, std::vector<std::string>{kIpaPGothic});
    ASSERT_EQ(g_FontSlots[0].face, 1);
    SetFontSlot(5);
    ASSERT_EQ(SetSlotFace(0), 1);
  }
  ResetEngineGlobalsForTest();
  EXPECT_EQ(GetFaceCount(), 0);
  EXPECT_TRUE(g_FontList.names.empty());
  EXPECT_TRUE(g_FallbackFaces.empty());
  for (int s = 0; s < kFontSlotCount; ++s) EXPECT_EQ(g_FontSlots[s].face, 0) << "slot " << s;
  EXPECT_EQ(g_CurrentFontSlot, 0);
}

// The installed IPA fonts: every slot uses "IPA Pゴシック"; the fixed-pitch IPAGothic has pitch flag 0, the
// proportional IPAPGothic 1; each is listed for Japanese and for Western script, in the order of the name bytes.
TEST_F(TextDrawTest, InstalledIpaFonts) {
  BuildFontList();
  ASSERT_GT(GetFaceCount(), 0);
  for (int s = 0; s < kFontSlotCount; ++s) {
    SetFontSlot(s);
    EXPECT_EQ(GetSlotFaceName(), kIpaPGothic);
  }
  SetFontSlot(0);
  int found = 0;
  for (int32_t i = 0; i < GetFaceCount(); ++i) {
    if (i > 0) {
      EXPECT_LE(g_FontList.names[i - 1], g_FontList.names[i]);
    }
    if (g_FontList.names[i] == kIpaGothic) {
      EXPECT_EQ(g_FontList.pitchFlags[i], 0);
      found |= 1 << g_FontList.scriptFlags[i];
    }
    if (g_FontList.names[i] == kIpaPGothic) {
      EXPECT_EQ(g_FontList.pitchFlags[i], 1);
      found |= 4 << g_FontList.scriptFlags[i];
    }
  }
  EXPECT_EQ(found, 15);
}

// The file of a fontconfig family.
std::string FontFile(const char* family) {
  FcInit();
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcChar8* file = nullptr;
  std::string out;
  if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<const char*>(file);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  FcFini();
  return out;
}

// FreeType's own 1-bit rendering of a character at an em of 4 x size, unhinted, placed with the face's ascender
// on row 0 and the pen origin on column 0 of a side x side square: 1 = ink.
std::vector<uint8_t> ReferenceInk(const std::string& file, uint32_t codepoint, int32_t size, int32_t side) {
  std::vector<uint8_t> ink(static_cast<size_t>(side) * side, 0);
  FT_Library lib;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(4 * size));
  EXPECT_EQ(
      FT_Load_Char(face, codepoint,
                   FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO),
      0);
  const FT_GlyphSlot g = face->glyph;
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  for (unsigned r = 0; r < g->bitmap.rows; ++r)
    for (unsigned c = 0; c < g->bitmap.width; ++c) {
      const int y = ascender - g->bitmap_top + static_cast<int>(r), x = g->bitmap_left + static_cast<int>(c);
      if (x >= 0 && y >= 0 && x < side && y < side &&
          (g->bitmap.buffer[r * g->bitmap.pitch + c / 8] & (0x80 >> (c % 8))))
        ink[y * side + x] = 1;
    }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ink;
}

// Slot 22's alpha-over of one colour channel and the alpha, written out here.
void Over(uint8_t* d, const uint8_t s[3], int a) {
  const int da = d[3];
  const int out = da + a - da * a / 255;
  const int w = out ? 256 * a / out : 0;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * w) >> 8));
  d[3] = static_cast<uint8_t>(out);
}

// Each pixel of the glyph square is the alpha-over of the colour with the level of its 4x4 block's ink count
// (mode 1) or with its block's top-left sample (mode 0); nothing outside the square changes.
TEST_F(TextDrawTest, PixelsMatchFreeTypesRendering) {
  const std::string file = FontFile("IPAPGothic");
  ASSERT_FALSE(file.empty());
  BuildFontList();
  ASSERT_EQ(GetSlotFaceName(), kIpaPGothic);
  struct Char {
    uint16_t sjis;
    uint32_t unicode;
  } chars[] = {{0x82A0, 0x3042}, {0x8ABF, 0x6F22}, {'A', 'A'}, {'g', 'g'}};
  const uint32_t backgrounds[] = {0x00000000, 0xFF808080};
  constexpr int64_t kX = 7, kY = 9;
  int layer = 0;
  for (const Char& ch : chars)
    for (int32_t size : {20, 24})
      for (uint32_t bg : backgrounds)
        for (uint8_t mode : {1, 0}) {
          SCOPED_TRACE(testing::Message()
                       << "char " << ch.unicode << " size " << size << " bg " << bg << " mode " << int(mode));
          const int32_t side = g_GlyphSide[size], n = side / 4;
          const std::vector<uint8_t> ink = ReferenceInk(file, ch.unicode, size, side);
          ObjectNode* node = Layer("t" + std::to_string(layer++), 160, 160, bg);
          TextDrawStyle style;
          style.colour = 0xFFFFFF;
          style.size = size;
          style.height = size;
          style.flags[2] = mode;
          DrawTextToCg(node, style, 0, kX, kY, ch.sjis);
          int mismatches = 0, inked = 0;
          for (int64_t y = 0; y < 160; ++y)
            for (int64_t x = 0; x < 160; ++x) {
              uint8_t want[4];
              std::memcpy(want, &bg, 4);
              const int64_t px = x - kX, py = y - kY;
              if (px >= 0 && py >= 0 && px < n && py < n) {
                int a = 0;
                if (mode == 1) {
                  int count = 0;
                  for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) count += ink[(4 * py + sy) * side + 4 * px + sx];
                  a = std::min(18 * count, 255);
                } else {
                  a = ink[4 * py * side + 4 * px] ? 255 : 0;
                }
                const uint8_t white[3] = {255, 255, 255};
                if (a) Over(want, white, a);
                inked += a != 0;
              }
              uint32_t w;
              std::memcpy(&w, want, 4);
              if (Pixel(node, x, y) != w && ++mismatches < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << Pixel(node, x, y) << " want " << w;
            }
          EXPECT_EQ(mismatches, 0);
          EXPECT_GT(inked, 20);
        }
}

class SyntheticGlyphTest : public TextDrawTest {
 protected:
  void SetUp() override {
    TextDrawTest::SetUp();
    BuildFontList();
  }
  // One output pixel of ink at (2, 3) of the glyph square: samples 8..11 x 12..15.
  FakeFonts fonts_{{{"F", 1, 1}, {"Fixed", 1, 0}, {kIpaPGothic, 0, 1}}};
  void AddDot(const std::string& face, uint32_t codepoint) {
    fonts_.glyphs.push_back({face, codepoint, {{8, 12, 12, 16}}});
  }
  TextDrawStyle Style() const {
    TextDrawStyle s;
    s.colour = 0xFF0000;
    s.colour2 = 0x0000FF;
    s.size = 20;
    s.height = 20;
    return s;
  }
};

// Outline 1 paints the centre and its four neighbours in the second colour, then the centre in the colour; a
// shadow (12: offset 2) paints three offsets; without a second colour the outline is black.
TEST_F(SyntheticGlyphTest, OutlineAndShadowPasses) {
  AddDot(kIpaPGothic, 'X');
  constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kBlack = 0xFF000000;
  struct Case {
    int32_t outline;
    int32_t colour2;
    uint8_t mode;
    std::vector<std::array<int, 2>> second;  // offsets from the centre painted in the second colour
    uint32_t secondPixel;
  } cases[] = {
      {0, 0x0000FF, 1, {}, kBlue},
      {1, 0x0000FF, 1, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}, kBlue},
      {3, 0x0000FF, 1, {{3, 0}, {-3, 0}, {0, 3}, {0, -3}}, kBlue},
      {1, -1, 1, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}, kBlack},
      {1, 0x0000FF, 0, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}, kBlue},
      {11, 0x0000FF, 1, {{1, 0}, {0, 1}, {1, 1}}, kBlue},
      {12, 0x0000FF, 1, {{2, 0}, {0, 2}, {2, 2}}, kBlue},
      {-3, 0x0000FF, 1, {}, kBlue},
  };
  int layer = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "outline " << c.outline << " mode " << int(c.mode));
    ObjectNode* node = Layer("o" + std::to_string(layer++), 30, 30, 0);
    TextDrawStyle style = Style();
    style.colour2 = c.colour2;
    style.flags[2] = c.mode;
    EXPECT_EQ(DrawTextToCg(node, style, c.outline, 10, 10, 'X'), 6);  // ink up to sample column 11
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        uint32_t want = 0;
        for (const auto& o : c.second)
          if (x == 12 + o[0] && y == 13 + o[1]) want = c.secondPixel;
        if (x == 12 && y == 13) want = kRed;
        EXPECT_EQ(Pixel(node, x, y), want) << x << "," << y;
      }
  }
}

// The measures: for a proportional face the ink's extent (width = min(size, rightmost ink column / 4 + 4), height
// = min(bound, (side - top ink row) / 4 + 4)), 4 x 4 for a glyph without ink; for a fixed-pitch face the size
// (half of it for a single-byte character) and the bound.
TEST_F(SyntheticGlyphTest, Measures) {
  fonts_.glyphs.push_back({kIpaPGothic, 'a', {{40, 100, 44, 104}}});
  fonts_.glyphs.push_back({kIpaPGothic, 'b', {{120, 12, 121, 13}}});
  fonts_.glyphs.push_back({kIpaPGothic, ' ', {}});
  fonts_.glyphs.push_back({"Fixed", 'a', {{0, 0, 4, 4}}});
  fonts_.glyphs.push_back({"Fixed", 0x3042, {{0, 0, 4, 4}}});
  struct Case {
    std::string face;
    uint16_t ch;
    int32_t size, bound;
    int32_t width, height;
  } cases[] = {
      {kIpaPGothic, 'a', 20, 20, 14, 11}, {kIpaPGothic, 'a', 20, 8, 14, 8}, {kIpaPGothic, 'b', 20, 20, 20, 20},
      {kIpaPGothic, 'b', 40, 40, 34, 40}, {kIpaPGothic, ' ', 20, 20, 4, 4}, {kIpaPGothic, ' ', 2, 3, 2, 3},
      {kIpaPGothic, 'a', 0, 20, 0, 4},    {"Fixed", 'a', 20, 17, 10, 17},   {"Fixed", 0x82A0, 20, 17, 20, 17},
      {"Fixed", 0x82A0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face << " " << c.ch << " size " << c.size << " bound " << c.bound);
    ASSERT_EQ(SelectFaceByName(c.face.c_str()), 1);
    int32_t w = -1, h = -1;
    EXPECT_EQ(DrawTextToDib(c.ch, c.size, c.bound, false, 1, w, h), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

// Drawing partly or wholly outside the layer touches only the pixels inside it.
TEST_F(SyntheticGlyphTest, DrawingPastEveryEdge) {
  fonts_.glyphs.push_back({kIpaPGothic, 'W', {{0, 0, 128, 128}}});  // the whole square: 32 x 32 pixels
  const int64_t positions[][2] = {{-1000, -1000}, {-31, -31}, {-32, 0},      {9, 9},         {10, 10},      {-5, 3},
                                  {3, -5},        {5, 9},     {-20, 100000}, {INT32_MAX, 0}, {0, INT32_MIN}};
  int layer = 0;
  for (const auto& p : positions)
    for (int32_t outline : {0, 1, 12}) {
      SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << " outline " << outline);
      ObjectNode* node = Layer("e" + std::to_string(layer++), 10, 10, 0);
      TextDrawStyle style = Style();
      DrawTextToCg(node, style, outline, p[0], p[1], 'W');
      std::vector<std::array<int64_t, 2>> passes;
      if (outline == 1) passes = {{1, 0}, {0, -1}, {0, 1}, {-1, 0}};
      if (outline == 12) passes = {{2, 0}, {0, 2}, {2, 2}};
      auto in = [&](int64_t x, int64_t y, int64_t dx, int64_t dy) {
        return x >= p[0] + dx && x < p[0] + dx + 32 && y >= p[1] + dy && y < p[1] + dy + 32;
      };
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
          uint32_t want = 0;
          for (const auto& d : passes)
            if (in(x, y, d[0], d[1])) want = 0xFF0000FFu;
          if (in(x, y, 0, 0)) want = 0xFFFF0000u;
          EXPECT_EQ(Pixel(node, x, y), want) << x << "," << y;
        }
    }
}

// A character the slot's face lacks comes from the first preferred face that has it; an invalid pair or a
// character no face has draws nothing. A layer without pixels draws nothing but still gives the advance.
TEST_F(SyntheticGlyphTest, SubstitutionAndNothingToDraw) {
  AddDot(kIpaPGothic, 'Q');
  ASSERT_EQ(SelectFaceByName("F"), 1);
  ObjectNode* node = Layer("s", 30, 30, 0);
  LayerRecord* group = LayerOf(node->mParent);
  ASSERT_NE(group, nullptr);
  ResetDirtyState(*group);
  EXPECT_EQ(DrawTextToCg(node, Style(), 0, 0, 0, 'Q'), 6);
  EXPECT_EQ(group->mDirtyPresent, 1);  // the layer is marked dirty in its group
  EXPECT_LE(group->mDirtyRect.x0, 2);
  EXPECT_GE(group->mDirtyRect.x1, 2);
  EXPECT_EQ(Pixel(node, 2, 3), 0xFFFF0000u);
  ASSERT_EQ(fonts_.requests.size(), 2u);
  EXPECT_EQ(fonts_.requests[0].face, "F");
  EXPECT_EQ(fonts_.requests[1].face, kIpaPGothic);
  EXPECT_EQ(fonts_.requests[1].codepoint, uint32_t{'Q'});
  EXPECT_EQ(fonts_.requests[1].emPixels, 80);

  fonts_.requests.clear();
  ObjectNode* other = Layer("s2", 30, 30, 0);
  EXPECT_EQ(DrawTextToCg(other, Style(), 1, 0, 0, 0x8120), 4);  // not a character: no ink, the empty measure
  EXPECT_TRUE(fonts_.requests.empty());
  EXPECT_EQ(DrawTextToCg(other, Style(), 1, 0, 0, 'Z'), 4);  // no face has it
  EXPECT_EQ(fonts_.requests.size(), 2u);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) EXPECT_EQ(Pixel(other, x, y), 0u);

  ObjectNode* empty = CreateObjectNode(CgRoot(), "W0/empty", 0, 1);
  ASSERT_NE(GetLayerRecord(empty), nullptr);
  ASSERT_EQ(LayerOf(empty)->mPixels, nullptr);
  EXPECT_EQ(DrawTextToCg(empty, Style(), 1, 0, 0, 'Q'), 6);
  EXPECT_EQ(DrawTextToCg(nullptr, Style(), 1, 0, 0, 'Q'), 6);
}

}  // namespace

namespace {

// Bold (style value 1) asks the font for the bold face; IPA P Gothic has none, so its outline is emboldened and
// inks more of the square, in a glyph of its own.
TEST_F(TextDrawTest, BoldGlyphs) {
  {
    FakeFonts fonts({{"F", 1, 1}});
    fonts.glyphs.push_back({"F", 'b', {{0, 0, 4, 4}}});
    BuildFontList();
    int32_t w, h;
    DrawTextToDib('b', 20, 20, true, 1, w, h);
    DrawTextToDib('b', 20, 20, false, 1, w, h);
    ASSERT_EQ(fonts.requests.size(), 2u);
    EXPECT_TRUE(fonts.requests[0].bold);
    EXPECT_FALSE(fonts.requests[1].bold);
  }
  BuildFontList();
  ASSERT_EQ(GetSlotFaceName(), kIpaPGothic);
  auto ink = [](bool bold) {
    int32_t w, h;
    DrawTextToDib(0x8ABF, 24, 24, bold, 1, w, h);  // 漢
    const FontSlot& s = g_FontSlots[0];
    int count = 0;
    for (int32_t i = 0; i < s.side * s.side / 8; ++i) count += 8 - std::popcount(static_cast<unsigned>(s.bits[i]));
    return count;
  };
  const int regular = ink(false), bold = ink(true);
  EXPECT_GT(regular, 500);
  EXPECT_GT(bold, regular + regular / 10);
  EXPECT_EQ(ink(false), regular);  // the regular glyph again, from the cache
}

}  // namespace
