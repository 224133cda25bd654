// The message text commands (literal text, value text, end of block) and the message text's system variables,
// through assembled scripts run by the scheduler.
#include "script/message_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/script/script_fixture.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class MessageTextTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    CreateTextRecord();
  }
  // Runs `body` in SYSTEM's first frame; the code reported (0 for none).
  uint32_t Run(const std::string& body) {
    EXPECT_EQ(Start("global int n = 0\nglobal str s = \"\"\nglobal str w = \"\"\nSYSTEM_START:\n" + body + kIdle), 0);
    Frame();
    return LastCode();
  }
  static std::string Literal(size_t n) { return "text \"" + std::string(n, 'a') + "\"\n"; }
  static std::string Value(size_t n) { return "textvalue value=\"" + std::string(n, 'b') + "\"\n"; }
};

// The text buffer holds at most 8,190 bytes. The value text may not reach that bound, and is refused from 1,025
// bytes on, the bound being checked first; a refused piece leaves the text as it was.
TEST_F(MessageTextTest, BufferLimits) {
  struct Case {
    const char* what;
    std::string script;
    uint32_t code;
    int32_t length;  // afterwards
  } cases[] = {
      {"literal filling the buffer", Literal(8190), 0, 8190},
      {"literal one byte over", Literal(8191), 102000, 0},
      {"literal over a filled part", Literal(8000) + Literal(191), 102000, 8000},
      {"value reaching the bound", Literal(4095) + Value(4095), 102000, 4095},
      {"value one short of the bound", Literal(7165) + Value(1024), 0, 8189},
      {"value just reaching the bound", Literal(7166) + Value(1024), 102000, 7166},
      {"value too long", Value(1025), 102030, 0},
      {"value too long and reaching the bound", Literal(7165) + Value(1025), 102000, 7165},
      {"longest value", Value(1024), 0, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.script), c.code);
    EXPECT_EQ(g_TextRecord.length, c.length);
    EXPECT_EQ(static_cast<int32_t>(std::string(g_TextRecord.text).size()), c.length);
    Restart();
    CreateTextRecord();
  }
}

// One width code per character: '1' for a single byte, '2' for a double-byte character. A value's control bytes and
// single-byte katakana become blanks; a lead byte that ends a piece becomes a blank too, so it cannot pair with the
// next piece.
TEST_F(MessageTextTest, WidthCodes) {
  struct Case {
    const char* what;
    std::string script;
    std::string text, widths;
  } cases[] = {
      {"integer", "textvalue value=12", "12", "11"},
      {"negative integer", "textvalue value=-7", "-7", "11"},
      {"float", "textvalue value=1.5", "1.500000", "11111111"},
      {"tab in a value", "textvalue value=\"a\\tb\"", "a b", "111"},
      {"double-byte character in a value",
       "textvalue value=\"\x82\xA0"
       "a\"",
       "\x82\xA0"
       "a",
       "21"},
      {"literal",
       "text \"\x82\xA0"
       "a\"",
       "\x82\xA0"
       "a",
       "21"},
      {"pieces", "text \"x\"\ntextvalue value=3\ntext \"\x8A\xBF\"", "x3\x8A\xBF", "112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.script), 0u);
    EXPECT_EQ(std::string(g_TextRecord.text), c.text);
    EXPECT_EQ(std::string(g_TextRecord.widths), c.widths);
    EXPECT_EQ(g_TextRecord.widthCount, static_cast<int32_t>(c.widths.size()));
    Restart();
    CreateTextRecord();
  }
  struct Bytes {
    bool value;  // the value command's rule, else the literal's
    std::string in, text, widths;
  } bytes[] = {
      {true, "a\x82", "a ", "11"},
      {false, "a\x82", "a ", "11"},
      {true, "\xB1\x7F\x1F", "   ", "111"},
      {false, "\t\xB1", "\t\xB1", "11"},
      {true, "\x82\xA0\x82", "\x82\xA0 ", "21"},
  };
  for (const Bytes& b : bytes) {
    SCOPED_TRACE(b.in);
    CreateTextRecord();
    if (b.value)
      AppendValueBytes(b.in.data(), static_cast<int32_t>(b.in.size()));
    else
      AppendMessageText(b.in.data(), static_cast<int32_t>(b.in.size()));
    EXPECT_EQ(std::string(g_TextRecord.text), b.text);
    EXPECT_EQ(std::string(g_TextRecord.widths), b.widths);
    EXPECT_EQ(g_TextRecord.length, static_cast<int32_t>(b.text.size()));
  }
}

// The end of a block marks the text complete, ends the width codes with 'E' and yields; the text is emptied at the
// task's next turn, before its next command.
TEST_F(MessageTextTest, EndOfBlockYieldsAndTheTextIsClearedAtTheNextTurn) {
  g_TextRecord.complete = 0;
  ASSERT_EQ(Run("text \"ab\"\nendtext\nn = 1\ns = $122\ntext \"c\"\nw = $123"), 0u);
  EXPECT_EQ(Int("n"), 0);
  EXPECT_EQ(std::string(g_TextRecord.text), "ab");
  EXPECT_EQ(std::string(g_TextRecord.widths), "11E");
  EXPECT_EQ(g_TextRecord.complete, 1);
  Frame();
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(Text("s"), "");
  EXPECT_EQ(Text("w"), "1");
  EXPECT_EQ(std::string(g_TextRecord.text), "c");
  EXPECT_EQ(g_TextRecord.length, 1);
}

// The end of a block keeps the first two words of its argument record (where the block ends) in the task.
TEST_F(MessageTextTest, EndOfBlockKeepsItsPosition) {
  ASSERT_EQ(Run("text \"ab\"\nendtext position=5"), 0u);
  const ScriptTask* t = Task("SYSTEM");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mTextEnd[0] & 0xFF, 0u);                             // the argument id
  EXPECT_EQ(t->mTextEnd[0] >> 16 & 0xFF, uint32_t{qbn::kExprInt});  // its expression type
  EXPECT_GT(t->mTextEnd[1], 0u);                                    // its expression's length
  EXPECT_EQ(t->mTextResetRequest, 1);
}

// System variables 122 and 123 read the text and the width codes, and a script may set or extend them.
TEST_F(MessageTextTest, SystemVariablesReadAndSetTheText) {
  ASSERT_EQ(Run("text \"ab\"\ntextvalue value=5\ns = $122\nw = $123\n$122 = \"xyz\"\n$123 += \"2\""), 0u);
  EXPECT_EQ(Text("s"), "ab5");
  EXPECT_EQ(Text("w"), "111");
  EXPECT_EQ(std::string(g_TextRecord.text), "xyz");
  EXPECT_EQ(g_TextRecord.length, 3);
  EXPECT_EQ(std::string(g_TextRecord.widths), "1112");
  EXPECT_EQ(g_TextRecord.widthCount, 4);
}

}  // namespace
