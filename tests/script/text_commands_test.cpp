// The scripts' tools for text, numbers and files through assembled scripts on a headless engine: the math command,
// the array and text edit command, CSV and text files, the clipboard and the file query.
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

#include "base/hash.h"
#include "core/runtime_state.h"
#include "files/pack_set.h"
#include "platform/clipboard.h"
#include "script/message_text.h"
#include "script/script_errors.h"
#include "tests/script/script_fixture.h"
#include "tools/qvmake/pack_writer.h"

namespace {

const char kIdle[] = "loop\n  wait frames=1\nendloop\n";

class TextCommandsTest : public ScriptTest {
 protected:
  // Runs `body` as SYSTEM's first frame after the globals; `before` may set variables first (texts the assembler
  // cannot spell, such as a lead byte as the last byte). The code reported: 0 for none, 1 for a report whose code
  // has no text in the test's error list.
  uint32_t Run(const std::string& globals, const std::string& body, const std::function<void()>& before = {}) {
    if (ran_) Restart();  // every run starts from a fresh engine
    ran_ = true;
    EXPECT_EQ(Start(globals + "\nSYSTEM_START:\n" + body + "\n" + kIdle), 0);
    if (before) before();
    Frame();
    return g_ErrorReportText.empty() ? 0 : std::max(LastCode(), 1u);
  }
  void SetText(const std::string& var, const std::string& bytes, int64_t k = 0) {
    ASSERT_EQ(StoreVariableString(VarId(var), k, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  }
  size_t MessageBoxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    return backend_->messageBoxes.size();
  }
  std::string LastMessage() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    return backend_->messageBoxes.empty() ? "" : backend_->messageBoxes.back().text;
  }
  void WritePack(const std::string& name, const std::string& entry, const std::string& text) {
    PackSourceFile f;
    f.name = entry;
    f.data.assign(text.begin(), text.end());
    f.compress = false;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildPack({f}, {}, bytes, error)) << error;
    dir_.Write(name, bytes);
  }

 private:
  bool ran_ = false;
};

// --- math ---

TEST_F(TextCommandsTest, MathFunctions) {
  const struct {
    const char* args;
    double want;
  } cases[] = {
      {"sin, x=0.5", std::sin(0.5)},
      {"cos, x=0.5", std::cos(0.5)},
      {"atan2, x=1, y=-1", std::atan2(1.0, -1.0)},
      {"sqrt, x=2", std::sqrt(2.0)},
      {"abs, x=-2.5", 2.5},
      {"pow, x=2, y=0.5", std::pow(2.0, 0.5)},
      {"log10, x=1000", 3.0},
      {"sin, cos, x=0.5", std::sin(0.5)},  // the first selector in the table's order decides
      {"cos, tan, x=0.5", std::cos(0.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run("global float f = 0", std::string("calc var=f, ") + c.args), 0u);
    EXPECT_DOUBLE_EQ(Float("f"), c.want);
  }
  ASSERT_EQ(Run("global float f = 0", "calc var=f, log, x=-1"), 0u);
  EXPECT_TRUE(std::isnan(Float("f")));
}

TEST_F(TextCommandsTest, MathIntegerResults) {
  const struct {
    const char* args;
    int64_t want;
  } cases[] = {
      {"abs, x=-7", 7},
      {"abs, x=-9223372036854775807-1", INT64_MIN},  // no positive counterpart: it stays
      {"random, x=3, y=3", 3},
      {"crc, text=\"123456789\"", 0xCBF43926},
      {"crc, text=\"\"", 0},
      {"evaltext, text=\"2+3*4\"", 14},
      {"evaltext, text=\"(-9223372036854775807-1)/(-1)\"", INT64_MIN},
      {"sqrt, x=10", 3},  // a double into an integer variable is truncated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run("global int i = 0", std::string("calc var=i, ") + c.args), 0u);
    EXPECT_EQ(Int("i"), c.want);
  }
  EXPECT_EQ(Run("global str s = \"\"", "calc var=s, sin, x=1"), kErrTextNumberMix);
}

TEST_F(TextCommandsTest, RandomStaysInItsRangeEitherWay) {
  ASSERT_EQ(Start("global int r(64) = 0\nglobal int w(64) = 0\nglobal int k = 0\nSYSTEM_START:\nloop 64\n"
                  "  calc var=r(k), random, x=5, y=1\n"
                  "  calc var=w(k), random, x=-9223372036854775807-1, y=9223372036854775807\n"
                  "  k += 1\n"
                  "endloop\n" +
                  std::string(kIdle)),
            0);
  g_RandomState = {1, 2, 3, 4};
  Frame();
  ASSERT_EQ(LastCode(), 0u);
  bool seen[6] = {};
  bool negative = false, positive = false;
  for (int k = 0; k < 64; ++k) {
    const int64_t v = Int("r", k);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 5);
    seen[v] = true;
    // The full range takes lo + r: the 32-bit draw itself, from INT64_MIN up.
    const int64_t w = Int("w", k);
    EXPECT_LT(w, INT64_MIN + (int64_t{1} << 32));
    (w - INT64_MIN < (int64_t{1} << 31) ? negative : positive) = true;
  }
  for (int v = 1; v <= 5; ++v) EXPECT_TRUE(seen[v]) << v;
  EXPECT_TRUE(negative && positive);
}

TEST_F(TextCommandsTest, RandomFollowsTheGeneratorsSequence) {
  ASSERT_EQ(Start("global int r(2) = 0\nSYSTEM_START:\n"
                  "calc var=r(0), random, x=0, y=4294967295\ncalc var=r(1), random, x=10, y=0\n" +
                  std::string(kIdle)),
            0);
  g_RandomState = {1, 2, 3, 4};
  Frame();
  EXPECT_EQ(Int("r", 0), 641);
  EXPECT_EQ(Int("r", 1), 1573767 % 11);
}

// --- array and text edit ---

// "K" below is the double-byte character 0x88 0x9F.
TEST_F(TextCommandsTest, TakeAndDeleteCharacters) {
  const struct {
    const char* args;
    const char* want;
    uint32_t code;
  } cases[] = {
      {"take, start=2, count=2", "\x88\x9Fy", 0},
      {"take, start=0, count=1", "x", 0},
      {"take, start=1, count=1", "x", 0},
      {"take, start=3, count=1", "y", 0},
      {"take, start=2, count=0", "", 0},
      {"take, start=4, count=1", "", 120010},
      {"take, start=3, count=2", "", 120020},
      {"delete, start=2, count=1", "xy", 0},
      {"delete, start=1, count=3", "", 0},
      {"delete, start=5, count=1", "", 120110},
      {"delete, start=1, count=4", "", 120120},
      {"take, start=-9223372036854775807-1, count=9223372036854775807", "", 120020},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const uint32_t code =
        Run("global str t = \"x\x88\x9Fy\"\nglobal str u = \"-\"", std::string("arrayedit src=t, dst=u, ") + c.args);
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(Text("u"), c.want);
    }
    EXPECT_EQ(Text("t"), "x\x88\x9Fy");
  }
  // Without a destination the source itself receives the result.
  ASSERT_EQ(Run("global str t = \"x\x88\x9Fy\"", "arrayedit src=t, delete, start=2, count=1"), 0u);
  EXPECT_EQ(Text("t"), "xy");
  // A lead byte as the text's last byte is one character.
  ASSERT_EQ(Run("global str t = \"\"\nglobal str u = \"\"", "arrayedit src=t, dst=u, take, start=2, count=1",
                [&] { SetText("t", "a\x88"); }),
            0u);
  EXPECT_EQ(Text("u"), "\x88");
  ASSERT_EQ(Run("global str t = \"\"", "arrayedit src=t, delete, start=1, count=1", [&] { SetText("t", "\x88"); }), 0u);
  EXPECT_EQ(Text("t"), "");
  EXPECT_EQ(Run("global int n = 0\nglobal str u = \"\"", "arrayedit src=n, dst=u, take, count=1"), kErrNotAString);
}

TEST_F(TextCommandsTest, NumberAndTextConversion) {
  // Sources: m (integer), g (float), s (text); destinations: n (integer), f (float), u (text).
  const struct {
    const char* setup;
    std::string source;  // the text of s
    const char* args;
    const char* var;
    double want;       // a number result
    const char* text;  // a text result
    uint32_t code;
  } cases[] = {
      {"m = -12", "", "src=m, dst=u", "u", 0, "-12", 0},
      {"m = -9223372036854775807-1", "", "src=m, dst=u", "u", 0, "-9223372036854775808", 0},
      {"g = 2.5", "", "src=g, dst=u", "u", 0, "2.500000", 0},
      {"g = -0.0000004", "", "src=g, dst=u", "u", 0, "-0.000000", 0},
      {"", "0x1F", "src=s, dst=n", "n", 31, nullptr, 0},
      {"", "0xffffffffffffffff", "src=s, dst=n", "n", -1, nullptr, 0},
      {"", "0x1fz", "src=s, dst=n", "n", 31, nullptr, 0},  // the digits up to the first other byte
      {"", "1.5", "src=s, dst=n", "n", 1, nullptr, 0},
      {"", "1.2.3", "src=s, dst=f", "f", 1.2, nullptr, 0},
      {"", ".", "src=s, dst=f", "f", 0, nullptr, 0},
      {"", "-7", "src=s, dst=n", "n", -7, nullptr, 0},
      {"", "", "src=s, dst=n", "n", 0, nullptr, 0},
      {"", "-", "src=s, dst=n", "n", 0, nullptr, 0},
      {"", "-7", "src=s, dst=f", "f", -7, nullptr, 0},
      {"", "12a", "src=s, dst=n", "n", 99, nullptr, kErrNotANumber},
      {"", "0X1F", "src=s, dst=n", "n", 99, nullptr, kErrNotANumber},
      {"", " 1", "src=s, dst=n", "n", 99, nullptr, kErrNotANumber},
      {"", "1\x88\x9F", "src=s, dst=n", "n", 99, nullptr, kErrNotANumber},
      {"", "0x", "src=s, dst=n", "n", 99, nullptr, 0},  // refused without a report
      {"", "0x11111111111111111", "src=s, dst=n", "n", 99, nullptr, 0},
      {"", "", "src=m, dst=n", "n", 99, nullptr, 108200},
      {"", "", "src=g, dst=n", "n", 99, nullptr, 108200},
      {"", "", "src=s, dst=u", "u", 0, "-", 108200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " " + c.setup + c.source);
    const uint32_t code =
        Run("global int m = 0\nglobal float g = 0\nglobal str s = \"\"\nglobal int n = 99\nglobal float f = 99\n"
            "global str u = \"-\"",
            std::string(c.setup) + "\narrayedit convert, " + c.args, [&] { SetText("s", c.source); });
    EXPECT_EQ(code, c.code);
    if (c.text)
      EXPECT_EQ(Text(c.var), c.text);
    else if (c.var[0] == 'n')
      EXPECT_EQ(Int("n"), static_cast<int64_t>(c.want));
    else
      EXPECT_DOUBLE_EQ(Float("f"), c.want);
  }
  // Past 19 digits a decimal text wraps modulo 2^64.
  ASSERT_EQ(Run("global str s = \"1234567890123456789012345\"\nglobal int n = 0", "arrayedit convert, src=s, dst=n"),
            0u);
  EXPECT_EQ(Int("n"), 0x0F36A6443DE2DF79);
}

TEST_F(TextCommandsTest, HugeFloatTextIsKeptWhole) {
  ASSERT_EQ(Run("global float f = 1e300\nglobal str u = \"\"", "arrayedit convert, src=f, dst=u"), 0u);
  char want[400];
  std::snprintf(want, sizeof want, "%f", 1e300);
  EXPECT_EQ(Text("u"), want);
  EXPECT_EQ(Text("u").size(), 308u);
}

TEST_F(TextCommandsTest, CaseAndWidth) {
  const struct {
    const char* args;
    std::string source, want;
  } cases[] = {
      {"full", "Ab1", "\x82\x60\x82\x82\x82\x50"},
      {"full", "\xB6\xDE", "\x83\x4A\x81\x4A"},
      {"full", "\t\x80\xFD", "\t\x80\xFD"},
      {"full", "a\x88", "\x82\x81\x88"},  // a lead byte as the last byte is copied as it is
      {"half", "\x83\x4B\x82\xA0\x88\x9F", "\xB6\xB1\x88\x9F"},
      {"half", "\x82\x60\x83", "A\x83"},
      {"upper", "ab\x82\x81\x83\x61z", "AB\x82\x81\x83\x61Z"},  // the trail byte 'a' of 0x83 0x61 stays
      {"upperall", "ab\x82\x81\x83\xBF", "AB\x82\x60\x83\x9F"},
      {"lower", "AB\x82\x60", "ab\x82\x60"},
      {"lowerall", "AB\x82\x60\x84\x40", "ab\x82\x81\x84\x70"},
      {"upper", "ab\x82", "AB\x82"},
      {"upperall", "\x82\x81\x82", "\x82\x60\x82"},  // a lead byte as the last byte is one character
      {"full, upper", "ab", "AB"},                   // the later operation starts again from the source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + (" " + c.source));
    ASSERT_EQ(Run("global str t = \"\"\nglobal str u = \"-\"", std::string("arrayedit src=t, dst=u, ") + c.args,
                  [&] { SetText("t", c.source); }),
              0u);
    EXPECT_EQ(Text("u"), c.want);
    EXPECT_EQ(Text("t"), c.source);
  }
  // Without a destination the source is converted in place.
  ASSERT_EQ(Run("global str t = \"ab\"", "arrayedit src=t, full"), 0u);
  EXPECT_EQ(Text("t"), "\x82\x81\x82\x82");
  EXPECT_EQ(Run("global int n = 0\nglobal str u = \"\"", "arrayedit src=n, dst=u, upper"), kErrNotAString);
}

TEST_F(TextCommandsTest, FullWidthResultIsCutAtACharacter) {
  // 2,100 one-byte characters would take 4,200 bytes full-width; the result stops at 4,094 (2,047 characters).
  ASSERT_EQ(Run("global str t = \"\"\nglobal str u = \"\"",
                "t = \"" + std::string(2100, 'a') + "\"\narrayedit src=t, dst=u, full"),
            0u);
  std::string want;
  for (int i = 0; i < 2047; ++i) want += "\x82\x81";
  EXPECT_EQ(Text("u"), want);
}

TEST_F(TextCommandsTest, ResizeInsertDelete) {
  const struct {
    const char* args;
    std::vector<int64_t> want;
    size_t boxes;
    uint32_t code;
  } cases[] = {
      {"size+=2", {1, 2, 3, 0, 0}, 0, 0},
      {"size=1", {1}, 0, 0},
      {"size*=2", {1, 2, 3, 0, 0, 0}, 0, 0},
      {"size/=0", {1, 2, 3}, 0, 0},
      {"size=0", {1, 2, 3}, 1, 0},
      {"size=4000001", {1, 2, 3}, 0, kErrTooManyElements},
      {"size*=4611686018427387904", {1, 2, 3}, 0, kErrTooManyElements},  // 3 x 2^62 overflows
      {"size-=-9223372036854775807-1", {1, 2, 3}, 0, kErrTooManyElements},
      {"remove=0", {2, 3, 0}, 0, 0},
      {"remove=2", {1, 2, 0}, 0, 0},
      {"remove=5", {1, 2, 3}, 0, 0},
      {"remove=-1", {2, 3, 0}, 0, 0},
      {"remove=-9223372036854775807-1", {2, 3, 0}, 0, 0},  // low 32 bits: 0
      {"remove=4294967297", {1, 3, 0}, 0, 0},              // low 32 bits: 1
      {"insert=1", {1, 0, 2}, 0, 0},
      {"insert=2", {1, 2, 0}, 0, 0},
      {"insert=9", {1, 2, 0}, 0, 0},
      {"insert=-1", {0, 1, 2}, 0, 0},
      {"insert=-9223372036854775807-1", {0, 1, 2}, 0, 0},
      {"size+=1, insert=1", {1, 0, 2, 3}, 0, 0},  // resize runs first: nothing is lost
      {"size=0, insert=1", {1, 2, 3}, 1, 0},      // a refused size ends the command
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const size_t before = MessageBoxes();
    const uint32_t code =
        Run("global int a(3) = 0", std::string("a(0) = 1\na(1) = 2\na(2) = 3\narrayedit src=a(0), ") + c.args);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(MessageBoxes() - before, c.boxes);
    ScriptVariable* v = Variable(VarId("a"));
    ASSERT_EQ(v->mCount, static_cast<int64_t>(c.want.size()));
    EXPECT_EQ(v->mDims[0], static_cast<int32_t>(c.want.size()));
    for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(Int("a", static_cast<int64_t>(k)), c.want[k]) << k;
  }
  EXPECT_EQ(LastMessage(), "変更後の配列サイズが不正です。");
}

TEST_F(TextCommandsTest, StringArraysMoveTheirTexts) {
  const struct {
    const char* args;
    std::vector<std::string> want;
  } cases[] = {
      {"remove=0", {"y", "z", ""}},
      {"remove=-1", {"y", "z", ""}},
      {"insert=1", {"x", "", "y"}},
      {"insert=-1", {"", "x", "y"}},
      {"insert=-9223372036854775807-1", {"", "x", "y"}},
      {"size=1", {"x"}},
      {"size+=1", {"x", "y", "z", ""}},
      {"size+=1, insert=0", {"", "x", "y", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run("global str s(3) = \"\"",
                  std::string("s(0) = \"x\"\ns(1) = \"y\"\ns(2) = \"z\"\narrayedit src=s(0), ") + c.args),
              0u);
    ASSERT_EQ(Variable(VarId("s"))->mCount, static_cast<int64_t>(c.want.size()));
    for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(Text("s", static_cast<int64_t>(k)), c.want[k]) << k;
  }
}

TEST_F(TextCommandsTest, ArrayOperationsNeedOneDimension) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"size=4", "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。"},
      {"insert=0", "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"},
      {"remove=0", "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run("global int m(2, 2) = 7", std::string("arrayedit src=m(0, 0), ") + c.args), 0u);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(Variable(VarId("m"))->mCount, 4);
    EXPECT_EQ(Int("m", 0), 7);
  }
}

TEST_F(TextCommandsTest, ResetByKind) {
  ASSERT_EQ(Run("global int i = 5\nglobal str s = \"a\"\nglobal float f = 1.5",
                "i = 9\ns = \"b\"\nf = 2.5\narrayedit reset, int1, str1"),
            0u);
  EXPECT_EQ(Int("i"), 5);
  EXPECT_EQ(Text("s"), "a");
  EXPECT_DOUBLE_EQ(Float("f"), 2.5);
}

// --- CSV and text files ---

TEST_F(TextCommandsTest, CsvFromAPackEntry) {
  WritePack("data.qpf", "table/items.csv", "sword, 10\r\n\"a,b\" ,x\r\n");
  ASSERT_EQ(Start("global str f(8) = \"-\"\nglobal int n = 0\nSYSTEM_START:\n"
                  "csvread file=\"Table/Items.CSV\", var=f(0)\ncsvcount file=\"table/items.csv\", do, var=n\n" +
                  std::string(kIdle)),
            0);
  ASSERT_EQ(LoadPackIndex(), 0);
  Frame();
  ASSERT_EQ(LastCode(), 0u);
  const char* want[] = {"sword", "10", "\"a,b\" ", "x", "", "-"};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Text("f", k), want[k]) << k;
  EXPECT_EQ(Int("n"), 4);
}

TEST_F(TextCommandsTest, CsvAndTextFilesFromDisk) {
  dir_.Write("lines.txt", std::string("x\r\ny"));
  dir_.Write("data/a.csv", std::string("1,2,3\n4,5"));
  ASSERT_EQ(Run("global str l(6) = \"-\"\nglobal str c(2) = \"-\"\nglobal int n = 0",
                "textfile file=\"lines.txt\", var=l(0)\ncsvread file=\"data/a.csv\", var=c(0)\n"
                "csvcount file=\"data/a.csv\", var=n"),
            0u);
  const char* lines[] = {"x\r", "y\r", "", "", "-", "-"};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Text("l", k), lines[k]) << k;
  EXPECT_EQ(Text("c", 0), "1");
  EXPECT_EQ(Text("c", 1), "2");  // elements past the variable's end are not stored
  EXPECT_EQ(Int("n"), 0);        // without "do" nothing is read or stored
}

TEST_F(TextCommandsTest, MissingFilesStoreNothing) {
  const char* bodies[] = {"csvread file=\"none.csv\", var=c(0)", "csvcount file=\"none.csv\", do, var=n",
                          "textfile file=\"none.txt\", var=c(0)"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_NE(Run("global str c(2) = \"-\"\nglobal int n = 5", body), 0u);
    EXPECT_EQ(Text("c", 0), "-");
    EXPECT_EQ(Int("n"), 5);
  }
}

TEST_F(TextCommandsTest, TextFileCanFinishTheMessageText) {
  ASSERT_EQ(Run("", "text \"hello\"\ntextfile finish=1"), 0u);
  EXPECT_EQ(g_TextRecord.complete, 1);
  EXPECT_EQ(g_TextRecord.length, 0);
}

// --- clipboard ---

TEST_F(TextCommandsTest, ClipboardRoundTrip) {
  // "日本" in Shift-JIS, a tab and a line feed (dropped on the way in), and a lead byte as the last byte.
  ASSERT_EQ(Run("global str t = \"\"\nglobal str s = \"\"", "clipset do, text=s\nclipget do, var=t",
                [&] { SetText("s", "\x93\xFA\x96\x7B\tA\nB"); }),
            0u);
  {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    EXPECT_EQ(backend_->clipboard, "日本\tA\nB");
  }
  EXPECT_EQ(Text("t"),
            "\x93\xFA\x96\x7B"
            "AB");
  // Set without its text: nothing happens.
  ASSERT_EQ(Run("global str t = \"\"", "clipset do"), 0u);
  {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    backend_->clipboard = "x😀y";  // a character code page 932 cannot hold
  }
  ASSERT_EQ(Run("global str t = \"\"", "clipget do, var=t"), 0u);
  EXPECT_EQ(Text("t"), "x?y");
  std::string sjis;
  ASSERT_TRUE(plat::SetClipboardTextCp932("a\x88"));
  ASSERT_TRUE(plat::GetClipboardTextCp932(sjis));
  EXPECT_EQ(sjis, "a?");  // the lone lead byte has no character
}

TEST_F(TextCommandsTest, EmptyClipboardEndsTheTurn) {
  ASSERT_EQ(
      Start("global str t = \"-\"\nglobal int n = 0\nSYSTEM_START:\nclipget do, var=t\nn = 1\n" + std::string(kIdle)),
      0);
  Frame();
  EXPECT_EQ(LastCode(), 0u);
  EXPECT_EQ(Text("t"), "-");
  EXPECT_EQ(Int("n"), 0);  // -1: the rest waits for the next frame
  Frame();
  EXPECT_EQ(Int("n"), 1);
}

// --- file query ---

TEST_F(TextCommandsTest, FileQuery) {
  WritePack("data.qpf", "se/voice.ogg", "not really a sound");
  dir_.Write("save/slot1.dat", std::string(1234, 'x'));
  dir_.Write("cg/bg.png", std::string("png"));
  const struct {
    const char* args;
    int64_t want;
  } cases[] = {
      {"folder=\"save\", exists", 1},
      {"folder=\"Save/\", exists", 1},
      {"folder=\"none\", exists", 0},
      {"file=\"save\", exists", 0},      // a folder is not a file
      {"file=\"se/voice\", exists", 1},  // only inside the pack, found through the sound list
      {"file=\"se/voice.ogg\", exists", 1},
      {"file=\"cg/bg\", exists", 0},  // not a sound
      {"image=\"cg/bg\", exists", 1},
      {"third=\"se/voice\", exists", 0},  // the name as given
      {"third=\"SE/Voice.ogg\", exists", 1},
      {"third=\"cg/bg.png\", exists", 1},
      {"file=\"save/slot1.dat\", size", 1234},
      {"file=\"save\", size", 0},
      {"file=\"nothing.dat\", size", 0},
      {"image=\"save/slot1.dat\", size", 0},
      {"folder=\"save\", file=\"se/voice\", size, exists", 1},  // the last name and the first query decide
      {"folder=\"save\", program", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Start("global int n = 99\nSYSTEM_START:\nfileinfo var=n, " + std::string(c.args) + "\n" + kIdle), 0);
    ASSERT_EQ(LoadPackIndex(), 0);
    Frame();
    EXPECT_EQ(LastCode(), 0u);
    EXPECT_EQ(Int("n"), c.want);
    Restart();
  }
}

// The associated program comes from the desktop's own association (xdg-mime, here a stand-in planted first in
// PATH): the program of the default application's entry, found in PATH. Empty when the file is missing, nothing is
// associated, xdg-mime is missing or does not answer in time.
TEST_F(TextCommandsTest, FileQueryAssociatedProgram) {
  TempDir desk;
  desk.Write("bin/xdg-mime",
             "#!/bin/sh\n"
             "case \"$2:$3\" in\n"
             "  filetype:/*/cg/bg.png) echo image/png ;;\n"
             "  filetype:/*/save/notes.txt) echo 'text/plain; charset=us-ascii' ;;\n"
             "  filetype:/*/doc/a.odt) echo application/x-odt ;;\n"
             "  filetype:/*/save/slow.hang) exec sleep 60 ;;\n"
             "  default:image/png) echo viewer.desktop ;;\n"
             "  default:application/x-odt) echo writer.desktop ;;\n"
             "  default:*) ;;\n"
             "  *) exit 2 ;;\n"
             "esac\n");
  desk.Write("bin/picview", "#!/bin/sh\n");
  desk.Write("share/applications/viewer.desktop",
             "[Desktop Action Other]\nExec=other %f\n[Desktop Entry]\nName=View\nExec=\"picview\" --full %f\n");
  ASSERT_EQ(chmod((desk / "bin/xdg-mime").c_str(), 0755), 0);
  ASSERT_EQ(chmod((desk / "bin/picview").c_str(), 0755), 0);
  // The environment comes back whatever happens below.
  struct SavedEnvironment {
    const char* names[3] = {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::optional<std::string> values[3];
    SavedEnvironment() {
      for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(names[i])) values[i] = v;
    }
    ~SavedEnvironment() {
      for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i]->c_str(), 1) : unsetenv(names[i]);
    }
  } saved;
  const std::string oldPath = saved.values[0].value_or("/usr/bin:/bin");
  setenv("PATH", (desk / "bin:" + oldPath).c_str(), 1);
  setenv("XDG_DATA_HOME", (desk / "share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (desk / "none").c_str(), 1);
  dir_.Write("cg/bg.png", std::string("png"));
  dir_.Write("save/notes.txt", std::string("notes"));
  dir_.Write("save/slow.hang", std::string("?"));
  dir_.Write("doc/a.odt", std::string("odt"));
  const struct {
    const char* args;
    std::string want;
  } cases[] = {
      {"file=\"CG/BG.PNG\"", desk / "bin/picview"},
      {"image=\"cg/bg.png\"", desk / "bin/picview"},
      {"file=\"doc/a.odt\"", "writer.desktop"},  // the entry cannot be read: its name
      {"file=\"save/notes.txt\"", ""},           // a type without an application
      {"file=\"cg/none.png\"", ""},
      {"file=\"save/slow.hang\"", ""},  // no answer in time
      {"folder=\"cg\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run("global str s = \"-\"", std::string("fileinfo ") + c.args + ", program, var=s"), 0u);
    EXPECT_EQ(Text("s"), c.want);
  }
  setenv("PATH", (desk / "none").c_str(), 1);  // no xdg-mime at all
  ASSERT_EQ(Run("global str s = \"-\"", "fileinfo file=\"cg/bg.png\", program, var=s"), 0u);
  EXPECT_EQ(Text("s"), "");
}

}  // namespace
