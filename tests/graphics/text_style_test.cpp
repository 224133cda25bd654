// The text-style commands through assembled scripts, over an injected face list.
#include <gtest/gtest.h>

#include <string>

#include "graphics/font_list.h"
#include "script/message_text.h"
#include "tests/graphics/fake_fonts.h"
#include "tests/script/script_fixture.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class TextStyleTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    CreateTextRecord();
    BuildFontList();
  }
  void TearDown() override {
    FreeTextSlots();
    ScriptTest::TearDown();
  }
  // Runs `body` in SYSTEM's first frame; the code reported (0 for none).
  uint32_t Run(const std::string& body) {
    EXPECT_EQ(Start("global int r = -99\nglobal str t = \"\"\nSYSTEM_START:\n" + body + kIdle), 0);
    Frame();
    return LastCode();
  }
  void Again() {
    Restart();
    CreateTextRecord();
    InitTextTables();
    for (FontSlot& s : g_FontSlots) s.face = 0;
  }
  FakeFonts fonts_{{{"A", 1, 1}, {"B", 0, 1}, {"C", 1, 0}}};
};

// A slot's attribute is clamped to its range; slot 0's values are mirrored in the message text record, other
// slots' are not; slot 0 is current after the command.
TEST_F(TextStyleTest, SlotsAndTheTextRecord) {
  ASSERT_EQ(Run("textstyle slot=3, a1=300"), 0u);
  EXPECT_EQ(g_FontSlotStyles[3].size, 256);
  EXPECT_EQ(g_TextRecord.attr1, 20);
  EXPECT_EQ(g_CurrentFontSlot, 0);
  Again();
  ASSERT_EQ(Run("textstyle a1=30, a2=-4, a7=0x1FF, color2=0x123456, a5=1, a6=7, a3=2, a4=9"), 0u);
  const FontSlotStyle& s = g_FontSlotStyles[0];
  EXPECT_EQ(s.size, 30);
  EXPECT_EQ(s.height, 0);
  EXPECT_EQ(s.flags[2], 0xFF);
  EXPECT_EQ(s.colour2, 0x123456);
  EXPECT_EQ(s.styleValue, 1);
  EXPECT_EQ(s.flags[3], 1);
  EXPECT_EQ(s.flags[0], 2);
  EXPECT_EQ(s.flags[1], 8);
  EXPECT_EQ(g_TextRecord.attr1, 30);
  EXPECT_EQ(g_TextRecord.attr2, 0);
  EXPECT_EQ(g_TextRecord.attr7, 0xFF);
  EXPECT_EQ(g_TextRecord.colour2, 0x123456);
  EXPECT_EQ(g_TextRecord.colour, 0xFFFFFF);
  EXPECT_EQ(g_TextRecord.attr5, 1);
  EXPECT_EQ(g_TextRecord.attr6, 1);
  EXPECT_EQ(g_TextRecord.attr3, 2);
  EXPECT_EQ(g_TextRecord.attr4, 8);
}

// The value modes combine with the current value and the result is kept inside the field's range.
TEST_F(TextStyleTest, ValueModesAreClamped) {
  struct Case {
    const char* script;
    int32_t colour, colour2;
  } cases[] = {
      {"textstyle color=0x123456", 0x123456, -1},
      {"textstyle color=0xFFFFF0\ntextstyle color+=0x100", 0xFFFFFF, -1},
      {"textstyle color=5\ntextstyle color-=10", 0, -1},
      {"textstyle color=0x10\ntextstyle color*=2", 0x20, -1},
      {"textstyle color=0x10\ntextstyle color*=0x7FFFFFFFFFFFFFFF", 0xFFFFFF, -1},
      {"textstyle color=0x10\ntextstyle color/=0", 0x10, -1},
      {"textstyle color=-5, color2=0x1000000", 0, 0xFFFFFF},
      {"textstyle color2+=1", 0xFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(Run(c.script), 0u);
    EXPECT_EQ(g_FontSlotStyles[0].colour, c.colour);
    EXPECT_EQ(g_FontSlotStyles[0].colour2, c.colour2);
    EXPECT_EQ(g_TextRecord.colour, c.colour);
    EXPECT_EQ(g_TextRecord.colour2, c.colour2);
    Again();
  }
}

// Face numbers count from 1 up to the number of faces; a name picks the face it names.
TEST_F(TextStyleTest, FaceNumbersAndNames) {
  struct Case {
    const char* script;
    uint32_t code;
    int32_t face;  // of slot 2
  } cases[] = {
      {"textstyle slot=2, face=0", 101010, 0},
      {"textstyle slot=2, face=-1", 101010, 0},
      {"textstyle slot=2, face=1", 0, 0},
      {"textstyle slot=2, face=3", 0, 2},
      {"textstyle slot=2, face=4", 101240, 0},
      {"textstyle slot=2, facename=\"B\"", 0, 1},
      {"textstyle slot=2, face=3\ntextstyle slot=2, facename=\"Z\"", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.code);
    EXPECT_EQ(g_FontSlots[2].face, c.face);
    EXPECT_EQ(g_FontSlots[0].face, 0);
    // A refused number leaves the chosen slot current (the engine stops).
    EXPECT_EQ(g_CurrentFontSlot, c.code ? 2 : 0);
    Again();
  }
}

// The query's selectors are tried in a fixed order and the first one given decides.
TEST_F(TextStyleTest, QuerySelectorsInTheirOrder) {
  fonts_.glyphs.push_back({"A", 'a', {{40, 100, 44, 104}}});
  const std::string style =
      "textstyle a7=0, color=0x111111, color2=0x222222, a3=3, a4=4, a6=1, a1=21, a2=22, a5=1\n"
      "textstyle slot=1, face=2\n";
  struct Case {
    const char* query;
    int64_t result;
  } cases[] = {
      {"a7, color", 0},
      {"color, color2", 0x111111},
      {"color2, a3", 0x222222},
      {"a3, a4", 3},
      {"a4, a6", 4},
      {"a6, a1", 1},
      {"a1, a2", 21},
      {"a2, a5", 22},
      {"a5, facecount", 1},
      {"facecount, zero", 3},
      {"facecount=2, zero", 0},
      {"zero, measure1, text=\"a\"", 0},
      {"measure1, measure2, text=\"a\"", 14},
      {"measure2, script=1, text=\"a\"", 11},
      {"measure1, text=\"\"", 0},
      {"script=1", 1},
      {"face=2, script=1", 0},
      {"facename=0, script=0", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string comma = *c.query ? ", " : "";
    ASSERT_EQ(Run(style + "gettextstyle " + c.query + comma + "var=r"), 0u);
    EXPECT_EQ(Int("r"), c.result);
    Again();
  }
}

// A face's name by its number, or the current slot's; numbers outside the list are refused.
TEST_F(TextStyleTest, FaceNameQuery) {
  struct Case {
    const char* query;
    uint32_t code;
    const char* name;
  } cases[] = {
      {"facename", 0, "A"},
      {"facename, face=3", 0, "C"},
      {"facename, face=0", 101010, ""},
      {"facename, face=4", 101240, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Run(std::string("gettextstyle ") + c.query + ", var=t"), c.code);
    EXPECT_EQ(Text("t"), c.name);
    Again();
  }
}

}  // namespace
