// The system-service command (slot 116) through assembled scripts on the headless backend, and its services
// called directly over a small game's variables.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/commands/system_services.h"
#include "app/edit_control.h"
#include "app/main_window.h"
#include "base/byte_reader.h"
#include "core/debug_log.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_state.h"
#include "files/pack_set.h"
#include "graphics/gpu_state.h"
#include "platform/folders.h"
#include "plugins/plugin_table.h"
#include "render/present.h"
#include "script/game_clocks.h"
#include "tests/script/script_fixture.h"
#include "tests/support/plain_user.h"
#include "tools/qvmake/pack_writer.h"

namespace {

// Every test's script declares these globals. The scalars start at sentinels (r = -99, f = -1, t =
// "x"), so a test can tell a stored value from no store at all. The arrays are sized for the
// tokenizer (16 elements), the measure tests (4 words, 5 lengths) and the past-the-end checks on
// ri(2).
const char kVars[] =
    "global int r = -99\n"
    "global float f = -1\n"
    "global str t = \"x\"\n"
    "global int ri(2) = 7\n"
    "global str tok(16) = \"-\"\n"
    "global int kind(16) = -1\n"
    "global float fkind(16) = -1\n"
    "global int flag = 0\n"
    "global int p2 = 0\n"
    "global int p3 = 0\n"
    "global int p4 = 0\n"
    "global str words(4) = \"\"\n"
    "global int lens(5) = -1\n";
// Follows every body, so the SYSTEM task stays alive after the body is done and each later Frame()
// only runs this one-frame wait.
const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

// Adds script-building and variable helpers over ScriptTest. Each test starts a game with Begin or
// Run, drives it frame by frame, and then reads variables and the headless backend's records.
class SystemCommandTest : public ScriptTest {
 protected:
  using Texts = std::vector<std::pair<std::string, std::string>>;
  // Starts the game whose SYSTEM task runs `body` in its first frame, with string variables s1, s2, ... holding
  // `texts` (the command reads its texts from string elements); Frame() runs it.
  void Begin(const std::string& body, const std::vector<std::string>& texts = {}) {
    // Each text becomes its own global: texts {"a", "b"} add the lines global str s1 = "a" and
    // global str s2 = "b" after kVars.
    std::string decls = kVars;
    for (size_t i = 0; i < texts.size(); ++i)
      decls += "global str s" + std::to_string(i + 1) + " = \"" + texts[i] + "\"\n";
    // Declarations first, then the SYSTEM_START label with the body and the idle loop; Start must
    // return 0 before any frame runs.
    ASSERT_EQ(Start(decls + "SYSTEM_START:\n" + body + kIdle), 0);
  }
  // Runs `body` in the first frame; the code reported (0 for none).
  uint32_t Run(const std::string& body, const std::vector<std::string>& texts = {}) {
    Begin(body, texts);
    Frame();
    // LastCode is read after the frame, so it reports what the body's commands set during that
    // frame.
    return LastCode();
  }
  // Puts the variable id in the high 32 bits and the first element in the low 32 bits. Id 5 with
  // first 3 gives 0x0000000500000003. The command reads its array references from n2..n4 in this
  // form.
  int64_t Packed(const std::string& name, int64_t first = 0) {
    return static_cast<int64_t>(uint64_t{VarId(name)} << 32 | static_cast<uint64_t>(first));
  }
  // The same variable and first element as Packed, as a struct for direct calls to the services.
  ArrayRef Ref(const std::string& name, int64_t first = 0) { return ArrayRef{VarId(name), first}; }
  void SetInt(const std::string& name, int64_t v, int64_t k = 0) {
    // Element k of an int global; the assertion stops the test if the store reports a nonzero
    // code.
    ASSERT_EQ(StoreVariableNumber(VarId(name), k, v), 0);
  }
  std::vector<plat::MessageBoxRequest> Boxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    // Returns a copy taken while holding the backend's mutex, so the test reads no list the
    // backend is changing.
    return backend_->messageBoxes;
  }
};

TEST_F(SystemCommandTest, VersionAndZeroGoStraightIntoTheElement) {
  struct Case {
    const char* body;
    const char* var;
    int64_t element;
    double expected;
    uint32_t code;
  };
  // func=1 stores 502 and func=3 stores 0, into an int or a float alike. A string target (t)
  // reports 101140 and leaves r at -99. Indices 2 and -1 on the two-element ri store nothing, and
  // ri(0) keeps its 7.
  const Case cases[] = {
      {"system func=1, result=r", "r", 0, 502, 0},
      {"system func=1, result=f", "f", 0, 502.0, 0},
      {"system func=3, result=r", "r", 0, 0, 0},
      {"system func=1, result=ri(2)", "ri", 1, 7, 0},  // one past the end: nothing stored, nothing said
      {"system func=1, result=ri(-1)", "ri", 0, 7, 0},
      {"system func=1, result=t", "r", 0, -99, 101140},
      {"system func=99999, result=r", "r", 0, -99, 0},  // not a sub-function: nothing happens
      {"system result=r", "r", 0, -99, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.body), c.code) << c.body;
    EXPECT_EQ(Float(c.var, c.element), c.expected) << c.body;
    // Each case starts from the initial values, so -99 and 7 really mean nothing was stored.
    Restart();
  }
}

TEST_F(SystemCommandTest, EngineSwitchesAndConstants) {
  // Switches 27, 80 and 20011 set g_DrawDuringMovie, g_GpuLayerDrawing and g_HoldOnWindowEvents,
  // and 28, 81 and 20012 clear them. func=21031 answers a fixed folder text, and func=20021
  // answers 0.
  ASSERT_EQ(Run("system func=27\nsystem func=80\nsystem func=20011\nsystem func=21031, result=t\n"
                "system func=20021, result=r"),
            0u);
  EXPECT_EQ(g_DrawDuringMovie, 1);
  EXPECT_EQ(g_GpuLayerDrawing, 1);
  EXPECT_EQ(g_HoldOnWindowEvents, 1);
  EXPECT_EQ(Text("t"), "C:\\Windows");
  EXPECT_EQ(Int("r"), 0);
  Restart();
  ASSERT_EQ(Run("system func=28\nsystem func=81\nsystem func=20012\nsystem func=38, result=r\n"
                "system func=2, ta=s1\nsystem func=30",
                {"hello"}),
            0u);
  EXPECT_EQ(g_DrawDuringMovie, 0);
  EXPECT_EQ(g_GpuLayerDrawing, 0);
  EXPECT_EQ(g_HoldOnWindowEvents, 0);
  // func=38 answers 1 only when the effective user is root, so the expectation follows whoever
  // runs the test.
  EXPECT_EQ(Int("r"), geteuid() == 0 ? 1 : 0);
  const auto boxes = Boxes();
  // func=2 shows its text after "= ", and func=30 shows a fixed notice; they are the only boxes in
  // this run.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "= hello");
  EXPECT_EQ(boxes[1].text, "COM:30 Deleted.");
}

// The administrator question is answered for the user the game runs as: yes for root, no for anyone else, whoever
// runs the tests.
TEST_F(SystemCommandTest, OnlyRootIsAnAdministrator) {
  Begin("system func=38, result=r");
  // One game, one frame per user. A reported code turns into 99, so a failure cannot pass for the
  // answer 0.
  for (const uid_t id : {0u, 4242u}) {
    const UserRun run = RunAsUser(id, [this] {
      Frame();
      return LastCode() == 0 ? static_cast<int>(Int("r")) : 99;
    });
    // The test goes no further unless RunAsUser gives an empty why.
    ASSERT_EQ(run.why, "");
    EXPECT_EQ(run.result, id == 0 ? 1 : 0) << "as user " << id;
  }
}

TEST_F(SystemCommandTest, FreeSpaceIsTheGameVolumes) {
  // The path in ta is ignored here: the answer is the free space of the volume that holds the game
  // folder.
  ASSERT_EQ(Run("system func=34, ta=s1, result=r", {"Z:/anything"}), 0u);
  struct statvfs st;
  ASSERT_EQ(statvfs(dir_.path().c_str(), &st), 0);
  const double expected = static_cast<double>(st.f_bavail) * st.f_frsize;
  EXPECT_GT(Int("r"), 0);
  // The margin allows for other disk use between the two readings. With 10 GB expected, the answer
  // may be 0.6 GB off.
  EXPECT_NEAR(static_cast<double>(Int("r")), expected, expected * 0.05 + 1e8);
}

TEST_F(SystemCommandTest, TokenizerSplitsLinesAndCarriesBlockComments) {
  Begin("");
  struct Case {
    std::string line;
    int64_t flagIn;
    std::vector<std::pair<std::string, int64_t>> tokens;
    int64_t flagOut;
  };
  const std::string kanji = "\x8a\xbf\x8e\x9a";  // two double-byte characters
  // The kinds are read from these expectations: 32 for a word, 31 for a quoted text (open or
  // closed), 16 for "=", and 0 for the "\r" that ends a line comment. Carried flag 1 means the
  // line ended inside a block comment. "#=" yields a single "#". "-=" splits into "-" as a word
  // and "=".
  const Case cases[] = {
      {"a+=1;// x", 0, {{"a", 32}, {"+=", 12}, {"1", 32}, {"\r", 0}}, 0},
      {"x /* y", 0, {{"x", 32}}, 1},
      {"z */ w", 1, {{"w", 32}}, 0},
      {"cg name=\"a b\", x=-5",
       0,
       {{"cg", 32}, {"name", 32}, {"=", 16}, {"\"a b\"", 31}, {",", 54}, {"x", 32}, {"=", 16}, {"-5", 32}},
       0},
      {"i++ *= /= #= # \\ ( ) @ $ -= +",
       0,
       {{"i", 32},
        {"++", 11},
        {"*=", 14},
        {"/=", 15},
        {"#", 57},
        {"#", 57},
        {"\\", 51},
        {"(", 52},
        {")", 53},
        {"@", 55},
        {"$", 56},
        {"-", 32},
        {"=", 16},
        {"+", 16}},
       0},
      {"a/b.c_d\t\t" + kanji + "x", 0, {{"a/b.c_d", 32}, {kanji + "x", 32}}, 0},
      {"\"open to the end", 0, {{"\"open to the end", 31}}, 0},
      {"\"cr\rx", 0, {{"\"cr\r", 31}, {"x", 32}}, 0},
      {"in comment\r*/", 1, {{"\r", 0}}, 0},
      {"word\x81", 0, {{"word\x81", 32}}, 0},  // a lead byte as the last byte is a character of its own
      {"\x81", 0, {{"\x81", 32}}, 0},
      {"/* a */ b /* c", 0, {{"b", 32}}, 1},
      {"", 1, {}, 1},
  };
  for (const Case& c : cases) {
    // Every token slot is reset to "-" first, so a text left over from the previous case cannot
    // match.
    for (int k = 0; k < 16; ++k) StoreVariableString(VarId("tok"), k, "-", 1);
    SetInt("flag", c.flagIn);
    const int64_t n = TokenizeText(c.line, Ref("tok"), Ref("kind"), Ref("flag"));
    ASSERT_EQ(n, static_cast<int64_t>(c.tokens.size())) << c.line;
    for (size_t k = 0; k < c.tokens.size(); ++k) {
      EXPECT_EQ(Text("tok", k), c.tokens[k].first) << c.line << " #" << k;
      EXPECT_EQ(Int("kind", k), c.tokens[k].second) << c.line << " #" << k;
    }
    EXPECT_EQ(Int("flag"), c.flagOut) << c.line;
  }
  // A comment that ends leaves its text where the next token goes, and a float kind array takes the kinds.
  SetInt("flag", 1);
  // Text before a closing comment mark counts as no token, but the text stays in the slot where
  // the next token goes.
  EXPECT_EQ(TokenizeText("z */", Ref("tok", 2), Ref("fkind", 2), Ref("flag")), 0);
  EXPECT_EQ(Text("tok", 2), "z */");
  EXPECT_EQ(TokenizeText("a", Ref("tok", 2), Ref("fkind", 2), Ref("flag")), 1);
  EXPECT_EQ(Float("fkind", 2), 32.0);
  // More tokens than elements: the extra ones are counted, not stored.
  EXPECT_EQ(TokenizeText("a b c", Ref("tok", 14), Ref("kind", 14), Ref("flag")), 3);
  EXPECT_EQ(Text("tok", 15), "b");
  EXPECT_EQ(LastCode(), 0u);
}

TEST_F(SystemCommandTest, TokenizerAndMeasureThroughTheCommand) {
  Begin(
      "system func=22, ta=s1, n2=p2, n3=p3, n4=p4, result=r\n"
      "system func=23, n2=p2, n3=p3, result=ri(1)",
      {"a+=1"});
  // The tokenizer's arrays are passed as packed numbers in p2..p4, since the command takes only
  // numbers there.
  SetInt("p2", Packed("tok"));
  SetInt("p3", Packed("kind"));
  SetInt("p4", Packed("flag"));
  Frame();
  ASSERT_EQ(LastCode(), 0u);
  // "a+=1" gives three tokens, "a", "+=" and "1"; the line has no comment, so no "\r" is added.
  EXPECT_EQ(Int("r"), 3);
  EXPECT_EQ(Text("tok", 1), "+=");
  // The second call reads p3 as the lengths' target: kind takes 1, 2, 1, then 1 for "-", ...: every element of
  // tok is non-empty, so the count stops at the end of the source array.
  EXPECT_EQ(Int("ri", 1), 16);
  EXPECT_EQ(Int("kind", 1), 2);
}

TEST_F(SystemCommandTest, MeasureStopsAtTheFirstEmptyTextOrTheArraysEnd) {
  Begin("");
  const char* texts[] = {"ab", "\x82\xa0", "", "not reached"};
  for (int k = 0; k < 4; ++k)
    ASSERT_EQ(StoreVariableString(VarId("words"), k, texts[k], static_cast<uint32_t>(strlen(texts[k]))), 0);
  // The lengths are in bytes, so the two-byte second text also measures 2. The empty third text is
  // stored as 0 and ends the count, so 2 is returned and lens(3..4) keep -1.
  EXPECT_EQ(MeasureStringArray(Ref("words"), Ref("lens")), 2);
  const int64_t lens[] = {2, 2, 0, -1, -1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Int("lens", k), lens[k]) << k;
  // From element 3 the source runs out after one text.
  EXPECT_EQ(MeasureStringArray(Ref("words", 3), Ref("lens", 3)), 1);
  // "not reached" is 11 bytes long. After element 3 the source array ends, so lens(4) is never
  // written.
  EXPECT_EQ(Int("lens", 3), 11);
  EXPECT_EQ(Int("lens", 4), -1);
}

TEST_F(SystemCommandTest, BadPackedReferencesAreReported) {
  struct Case {
    int func;
    int64_t p2, p3, p4;
  };
  // Variable id 0x7FFFFFFF in the high half; no global of the test has that id.
  const int64_t huge = int64_t{0x7FFFFFFF} << 32;
  // A bad token target, a p4 of -1 (all bits set) as the flag reference, and a bad lengths target
  // for func=23. Each must report 900070 and store no result.
  const Case cases[] = {{22, huge, 0, 0}, {22, 0, 0, -1}, {23, 0, huge, 0}};
  for (const Case& c : cases) {
    Begin("system func=" + std::to_string(c.func) + ", ta=s1, n2=p2, n3=p3, n4=p4, result=r", {"a"});
    // A zero in a case stands for the valid reference, so each case breaks exactly one argument.
    SetInt("p2", c.p2 ? c.p2 : Packed("tok"));
    SetInt("p3", c.p3 ? c.p3 : Packed("kind"));
    SetInt("p4", c.p4 ? c.p4 : Packed("flag"));
    Frame();
    EXPECT_EQ(LastCode(), 900070u) << c.func;
    EXPECT_EQ(Int("r"), -99);
    Restart();
  }
}

TEST_F(SystemCommandTest, TextFileReplacesAndFollowsTheCurrentFolder) {
  dir_.Write("old.txt", "a much longer earlier content");
  dir_.Write("Sub/Deeper/keep", "");
  // func=15 writes tb to the file named by ta, replacing its content. func=32 changes the folder
  // that later names are read against. "sub/deeper" reaches the existing Sub/Deeper, and a missing
  // folder leaves Sub/Deeper current.
  ASSERT_EQ(Run("system func=15, ta=s1, tb=s2\nsystem func=32, ta=s3\nsystem func=15, ta=s4, tb=s5\n"
                "system func=32, ta=s6\nsystem func=15, ta=s7, tb=s8",
                {"old.txt", "new", "sub/deeper", "there.txt", "\x82\xa0", "no/such/folder", "still.txt", ""}),
            0u);
  const auto old = dir_.Read("old.txt");
  // The longer earlier content is gone completely, and "\r\n" ends the written line.
  EXPECT_EQ(std::string(old.begin(), old.end()), "new\r\n");
  ASSERT_TRUE(dir_.Exists("Sub/Deeper/there.txt"));
  const auto there = dir_.Read("Sub/Deeper/there.txt");
  EXPECT_EQ(std::string(there.begin(), there.end()), "\x82\xa0\r\n");
  // A folder that does not exist leaves the current folder where it was.
  EXPECT_TRUE(dir_.Exists("Sub/Deeper/still.txt"));
  EXPECT_FALSE(dir_.Exists("there.txt"));
}

TEST_F(SystemCommandTest, ExtractCopiesAGameFileOut) {
  dir_.Write("Data/Source.TXT", "payload");
  // The game file is found although the case of its name differs. A missing target folder and a
  // missing source both write nothing, and the run still reports 0.
  ASSERT_EQ(Run("system func=12, ta=s1, tb=s2\nsystem func=12, ta=s3, tb=s4",
                {"DATA/source.txt", "out/copy.txt", "data/missing.txt", "copy2.txt"}),
            0u);
  // The target folder does not exist: nothing is written, and nothing stops.
  EXPECT_FALSE(dir_.Exists("out/copy.txt"));
  EXPECT_FALSE(dir_.Exists("copy2.txt"));
  Restart();
  ASSERT_EQ(Run("system func=12, ta=s1, tb=s2", {"DATA/source.txt", "copy.txt"}), 0u);
  const auto copy = dir_.Read("copy.txt");
  EXPECT_EQ(std::string(copy.begin(), copy.end()), "payload");
}

TEST_F(SystemCommandTest, FolderListingFiltersSortsAndReplacesTheDroppedFiles) {
  // The emoji name has no Shift-JIS form: the game could never name it, so it is left out.
  for (const char* name : {"b.PNG", "a.png", "C.png", "notes.txt", "png", "x.png.bak", "Zeta/inner.png", "alpha/k",
                           "ファ.png", "\xF0\x9F\x98\x80.png"})
    dir_.Write(std::string("pics/") + name, "x");
  {
    ScopedLock lock(g_MainLock);
    // Seven entries are set beforehand, so a listing that appended instead of replacing would show
    // them.
    g_DroppedFiles = {"old1", "old2", "old3", "old4", "old5", "old6", "old7"};
    g_DroppedFileCount = 7;
  }
  // With n2=0 and the filter "png", only files whose extension is png in any case are kept; "png"
  // and "x.png.bak" fail the filter. The order is case-blind, and the converted non-ASCII name
  // sorts after the ASCII ones.
  ASSERT_EQ(Run("system func=21, ta=s1, tb=s2, n2=0", {"pics/", "png"}), 0u);
  EXPECT_EQ(g_DroppedFiles, (std::vector<std::string>{"a.png", "b.PNG", "C.png", "\x83\x74\x83\x40.png"}));
  EXPECT_EQ(g_DroppedFileCount, 4);
  Restart();
  // n2=1 with an empty filter lists every entry, with folders marked by a trailing "/".
  ASSERT_EQ(Run("system func=21, ta=s1, tb=s2, n2=1", {"pics", ""}), 0u);
  EXPECT_EQ(FileNameList(), (std::vector<std::string>{"a.png", "alpha/", "b.PNG", "C.png", "notes.txt", "png",
                                                      "x.png.bak", "Zeta/", "\x83\x74\x83\x40.png"}));
  EXPECT_EQ(g_DroppedFileCount, 9);
  // An unreadable folder gives an empty list.
  Restart();
  ASSERT_EQ(Run("system func=21, ta=s1, n2=1", {"nowhere"}), 0u);
  EXPECT_EQ(g_DroppedFileCount, 0);
  EXPECT_TRUE(g_DroppedFiles.empty());
}

TEST_F(SystemCommandTest, ListingsStopAt8192Names) {
  // 8193 numbered files plus Zz.dat make 8194 names against the 8192 limit.
  for (int i = 0; i < 8193; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%05d.dat", i);
    dir_.Write(name, std::string());
  }
  dir_.Write("many/Zz.dat", std::string());  // sorts after the numbered names whatever its case
  ASSERT_EQ(Run("system func=21, ta=s1, tb=s2", {"many", "DAT"}), 0u);
  ASSERT_EQ(g_DroppedFileCount, 8192);
  EXPECT_EQ(g_DroppedFiles.front(), "f00000.dat");
  // The kept names are f00000 through f08191, so f08192 and Zz.dat are the ones left out; the
  // single box reports the cut.
  EXPECT_EQ(g_DroppedFiles.back(), "f08191.dat");
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "リストが 8192 個に達しました. 取得を中断します。");
}

// Writes packs through the pack builder, with one byte 'x' per entry. The given options can make a
// pack lie about its table.
class SystemPackTest : public SystemCommandTest {
 protected:
  void WritePack(const std::string& relative, const std::vector<std::string>& names,
                 const PackWriteOptions& options = {}) {
    std::vector<PackSourceFile> files;
    for (const std::string& n : names) {
      PackSourceFile f;
      f.name = n;
      f.data = {'x'};
      files.push_back(f);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildPack(files, options, bytes, error)) << error;
    dir_.Write(relative, bytes);
  }
  void Register(const std::vector<std::string>& packs) {
    // The pack set is emptied first, and the packs then get indices 0, 1, ... in the order given.
    ResetPackSetForTests();
    for (const std::string& p : packs) ASSERT_EQ(AddPackFile(p), 0) << p;
  }
};

TEST_F(SystemPackTest, PackListingMatchesNinePrefixCharactersOnceEach) {
  // Both listings run in one frame, so g_DroppedFiles holds only the second one.
  Begin("system func=24, ta=s1\nsystem func=24, ta=s2, result=r", {"sound/bgm", "se"});
  // "sound\\bg" is shorter than the prefix and "sound\\se01.ogg" does not match it. bgm01 appears
  // in both packs but is listed once. The prefix's "/" matches the "\\" in the names.
  WritePack("one.qpf", {"sound\\bgm01.ogg", "sound\\bgm02.ogg", "sound\\se01.ogg", "se", "sound\\bg"});
  WritePack("two.qpf", {"sound\\bgm01.ogg", "sound\\bgm03.ogg", "se"});
  Register({"one.qpf", "two.qpf"});
  Frame();
  ASSERT_EQ(LastCode(), 0u);
  // The last listing is the short prefix's: only a name equal to it, once.
  EXPECT_EQ(g_DroppedFiles, (std::vector<std::string>{"se"}));
  Restart();
  Begin("system func=24, ta=s1", {"sound/bgm"});
  Register({"one.qpf", "two.qpf"});
  Frame();
  EXPECT_EQ(g_DroppedFiles, (std::vector<std::string>{"sound\\bgm01.ogg", "sound\\bgm02.ogg", "sound\\bgm03.ogg"}));
}

TEST_F(SystemPackTest, APackThatLiesAboutItsTableIsUnopenable) {
  struct Case {
    const char* what;
    std::optional<uint32_t> count, tableSize;
  };
  const Case cases[] = {{"more entries than the table holds", 5, std::nullopt},
                        {"a table past the end", std::nullopt, 100000},
                        {"an entry running past the table", std::nullopt, 40}};
  for (const Case& c : cases) {
    Begin("system func=24, ta=s1\nsystem func=3, result=r", {"a"});
    WritePack("good.qpf", {"a"});
    PackWriteOptions lie;
    lie.claimedCount = c.count;
    lie.claimedTableSize = c.tableSize;
    WritePack("bad.qpf", {"a", "b"}, lie);
    Register({"good.qpf", "bad.qpf"});
    std::vector<std::string> names;
    // Index 1 is bad.qpf, the second pack registered.
    EXPECT_EQ(ReadPackEntryNames(1, names), -1) << c.what;
    Frame();
    // The listing meets bad.qpf in the same frame and stops the game with this report; func=3
    // never runs, so r stays -99.
    EXPECT_EQ(g_ErrorReportText, "[内部エラー]\n\nパックファイル[bad.qpf]が\nオープンできませんでした。") << c.what;
    EXPECT_TRUE(Aborted()) << c.what;
    EXPECT_EQ(Int("r"), -99) << c.what;  // the handler stopped the task
    Restart();
  }
}

TEST_F(SystemCommandTest, SaveDialogsAnswerInShiftJisWithBackslashes) {
  // The three dialog answers are used in order: a path, a cancel, and a path whose name has no
  // Shift-JIS form.
  backend_->dialogAnswers = {std::string("/home/player/ショット.png"), std::nullopt,
                             std::string("/home/player/\xF0\x9F\x98\x80.bmp")};
  ASSERT_EQ(
      Run("system func=26, ta=s1, result=t\nsystem func=26, ta=s1, result=r\nsystem func=25, result=t", {"shot.png"}),
      0u);
  // ショット in Shift-JIS; the emoji answer has no Shift-JIS form and counts as cancelled.
  EXPECT_EQ(Text("t"), "\\home\\player\\\x83\x56\x83\x87\x83\x62\x83\x67.png");
  // The cancelled save dialog leaves r untouched. The third answer, also treated as cancelled,
  // leaves t holding the first answer.
  EXPECT_EQ(Int("r"), -99);
  ASSERT_EQ(backend_->dialogRequests.size(), 3u);
  const plat::DialogRequest& png = backend_->dialogRequests[0];
  EXPECT_EQ(png.kind, plat::DialogKind::kSaveFile);
  EXPECT_EQ(png.title, "保存する場所を指定してください。");
  // func=26 takes its filter from the extension of the name in ta; func=25 asks with a .bmp
  // filter.
  EXPECT_EQ(png.filterName, "PNG File");
  EXPECT_EQ(png.filterGlob, "*.png");
  // The initial path is the given name inside the game folder.
  EXPECT_EQ(png.initialPath, dir_.path() + "shot.png");
  EXPECT_EQ(backend_->dialogRequests[2].filterGlob, "*.bmp");
}

TEST_F(SystemCommandTest, TextQuestionKeepsItsAnswerAndOkFlag) {
  backend_->dialogAnswers = {std::string("名前"), std::nullopt};
  ASSERT_EQ(Run("system func=10201, ta=s1, result=r\nsystem func=10205, result=t\n"
                "system func=10201, ta=s2, result=ri(0)\nsystem func=10205, result=words(0)",
                {"start", "again"}),
            0u);
  // OK gives 1 and cancel gives 0, in the result of func=10201.
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(Text("t"), "\x96\xbc\x91\x4f");
  EXPECT_EQ(Int("ri", 0), 0);
  // func=10205 reads back the last confirmed answer converted to Shift-JIS, so a cancel does not
  // clear it.
  EXPECT_EQ(Text("words", 0), "\x96\xbc\x91\x4f");  // a cancel keeps the earlier answer
  ASSERT_EQ(backend_->dialogRequests.size(), 2u);
  EXPECT_EQ(backend_->dialogRequests[0].kind, plat::DialogKind::kTextEntry);
  EXPECT_EQ(backend_->dialogRequests[0].text, "start");
}

TEST_F(SystemCommandTest, FolderBrowserStoresTheFolderOrNothing) {
  dir_.Write("saves/x", "");
  backend_->dialogAnswers = {std::string("/data/games"), std::nullopt};
  ASSERT_EQ(Run("system func=21000, ta=s1, tb=s2, result=t\nsystem func=21000, ta=s1, tb=s2, result=words(1)",
                {"saves", "Pick"}),
            0u);
  // The chosen folder is stored with backslashes in place of slashes.
  EXPECT_EQ(Text("t"), "\\data\\games");
  // A cancel leaves words(1) empty.
  EXPECT_EQ(Text("words", 1), "");
  ASSERT_EQ(backend_->dialogRequests.size(), 2u);
  EXPECT_EQ(backend_->dialogRequests[0].kind, plat::DialogKind::kChooseFolder);
  EXPECT_EQ(backend_->dialogRequests[0].title, "Pick");
  // ta is a folder relative to the game, and tb is the dialog's title.
  EXPECT_EQ(backend_->dialogRequests[0].initialPath, dir_.path() + "saves");
}

TEST_F(SystemCommandTest, SettingsValueGoesToTheFileOnlyWhenItIsAChoice) {
  struct Case {
    int value;
    size_t fileBytes;
    uint32_t dword23;
  };
  // In these cases 0, 2 and 3 are written to dword 23 of qvcfg.dat, while 5 and 300 leave the
  // file's 1. A 40-byte file is grown to 128 bytes, and a 140-byte file keeps its size.
  const Case cases[] = {{2, 128, 2}, {5, 128, 1}, {3, 40, 3}, {300, 128, 1}, {0, 140, 0}};
  for (const Case& c : cases) {
    Begin("system func=57, n2=" + std::to_string(c.value) + "\nsystem func=56, result=r");
    std::vector<uint8_t> cfg(c.fileBytes, 0);
    // Dword 23 occupies bytes 92..95, so only files of at least 96 bytes can carry the preset 1.
    // In the 40-byte case it reads 3 only because of the write.
    if (c.fileBytes >= 96) PutU32(cfg.data() + 23 * 4, 1);
    // Dword 8 is a marker: it must still be 9 afterwards, showing that the write replaces only
    // dword 23.
    PutU32(cfg.data() + 8 * 4, 9);
    dir_.Write("qvcfg.dat", cfg);
    Frame();
    ASSERT_EQ(LastCode(), 0u);
    // 300 reads back as 44 (300 & 0xFF).
    EXPECT_EQ(Int("r"), c.value & 0xFF) << c.value;  // the engine keeps the value's low byte
    const auto after = dir_.Read("qvcfg.dat");
    ASSERT_EQ(after.size(), std::max<size_t>(c.fileBytes, 128)) << c.value;
    EXPECT_EQ(GetU32(after.data() + 23 * 4), c.dword23) << c.value;
    EXPECT_EQ(GetU32(after.data() + 8 * 4), 9u) << c.value;
    Restart();
  }
}

TEST_F(SystemCommandTest, ClockPauseCountsTheStandstillOnce) {
  Begin(
      "system func=20014\nwait frames=1\nsystem func=20013\nwait frames=1\nsystem func=20013\nwait frames=1\n"
      "system func=20014");
  ResetGameClocks();
  // Clock 1 is switched off first, so only clock 0 should gain the pause time.
  SwitchGameClock(1, false, clock_.now());
  const auto before = g_ClockStoppedTotal;
  Frame();  // a resume without a pause changes nothing
  EXPECT_EQ(g_ClockStoppedTotal, before);
  EXPECT_EQ(g_ClockPauseOn, 0);
  Frame();
  clock_.Advance(100);
  Frame();  // a second pause keeps the first start
  clock_.Advance(150);
  // The pause ran from the first pause frame through 100 + 150 fake milliseconds until the resume,
  // which adds 250 once.
  Frame();
  EXPECT_EQ(g_ClockPauseOn, 0);
  EXPECT_EQ(g_ClockStoppedTotal[0], before[0] + 250);
  EXPECT_EQ(g_ClockStoppedTotal[1], before[1]);  // a stopped clock is counted elsewhere
}

TEST_F(SystemCommandTest, EditFieldCallsReachTheField) {
  // func=10102 opens the field with text and n2..n5; 10104 sets its text, 10105 reads it, and
  // 10103 closes it.
  ASSERT_EQ(Run("system func=10102, ta=s1, n2=10, n3=20, n4=200, n5=24\nsystem func=10105, result=t\n"
                "system func=10104, ta=s2\nsystem func=20005\nsystem func=10105, result=words(0)\n"
                "system func=10104, ta=s3\nsystem func=10105, result=words(2)\n"
                "system func=10103\nsystem func=20006\nsystem func=10105, result=words(1)\n"
                "system func=10104, ta=5\nsystem func=10105, result=words(3)",
                {"first", "second", std::string(1500, 'a')}),
            0u);
  EXPECT_EQ(Text("t"), "first");
  EXPECT_EQ(Text("words", 0), "second");
  EXPECT_EQ(Text("words", 1), "");                     // closed: no field, no text
  // The 1500-character text is kept only up to the field's limit of 256.
  EXPECT_EQ(Text("words", 2), std::string(256, 'a'));  // the field holds at most 256 characters
  EXPECT_EQ(Text("words", 3), "");                     // a number names no text, and the field is gone
}

TEST_F(SystemCommandTest, PluginCallsTakeTheirFailurePathsOrNothing) {
  // Without the modules nothing happens.
  ASSERT_EQ(Run("system func=24001, ta=s1\nsystem func=24009\nsystem func=1001, n2=1, n3=2\n"
                "system func=24002, ta=s2, result=r",
                {"movie.webm", "nolayer"}),
            0u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Int("r"), -99);
  Restart();
  // With the plugins loaded, only the preload of the movie fails visibly, with the box below. The
  // other calls leave g_WebmTime at 0 and r at -99.
  ASSERT_EQ(LoadPluginDlls(), 0);
  ASSERT_EQ(Run("system func=24001, ta=s1\nsystem func=24003\nsystem func=24009\n"
                "system func=1001, n2=1, n3=2\nsystem func=1002\nsystem func=24002, ta=s2, result=r",
                {"movie.webm", "nolayer"}),
            0u);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "QVWEBM_PRELOAD Error. ret = -1");
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_EQ(g_WebmTime, 0);
  EXPECT_EQ(Int("r"), -99);  // a layer that does not exist is left alone
  FreePluginDlls();
}

}  // namespace

namespace {

TEST_F(SystemCommandTest, DebugLogLinesAndTheirDeletion) {
  dir_.Write("debuglog.txt", "an earlier run's log\n");
  // Marks this as a fresh run, so the first line written starts a new file.
  g_LogFirstWrite = 1;  // a fresh run
  ASSERT_EQ(Run("system func=52, ta=s1\nsystem func=52, ta=s2", {"line one", "\x82\xa0"}), 0u);
  const auto bytes = dir_.Read("debuglog.txt");
  const std::string log(bytes.begin(), bytes.end());
  // The run's first line starts the file afresh, under the dated header; lines are written as UTF-8.
  EXPECT_EQ(log.find("an earlier run"), std::string::npos);
  EXPECT_EQ(log.rfind("//---", 0), 0u);
  // The second text's Shift-JIS bytes are expected converted to UTF-8 at the end of the log.
  const std::string tail = "line one\nあ\n";
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  Restart();
  // func=51 deletes the log file itself.
  ASSERT_EQ(Run("system func=51"), 0u);
  EXPECT_FALSE(dir_.Exists("debuglog.txt"));
}

}  // namespace

namespace {

// Builds a real main window on the headless backend before each test: window record 0 is
// initialised, a 640x480 view buffer is allocated, and the window is created. TearDown undoes
// these in reverse order before the base class tears down.
class SystemWindowTest : public SystemCommandTest {
 protected:
  void SetUp() override {
    SystemCommandTest::SetUp();
    ResetPresentationForTests();
    WindowRecord& w0 = *g_Windows[0];
    InitWindowRecord(w0, "Game");
    ASSERT_EQ(AllocViewBuffer(640, 480), 0);
    ASSERT_EQ(CreateMainWindow(w0, "game", "Game"), 1);
  }
  void TearDown() override {
    DestroyMainWindow();
    FreeViewBuffer();
    SystemCommandTest::TearDown();
  }
};

TEST_F(SystemWindowTest, MainWindowHidesAndShows) {
  Begin("system func=100\nwait frames=1\nsystem func=110");
  const plat::WindowHandle hwnd = g_Windows[0]->mWindow;
  ASSERT_NE(hwnd, 0u);
  // The window starts visible, so the hide by func=100 is seen as a change.
  backend_->windows[hwnd].visible = true;
  Frame();
  // The backend's events are pumped after each frame, so the hide or show request is applied
  // before visibility is checked.
  backend_->PumpEvents();
  EXPECT_FALSE(backend_->windows[hwnd].visible);
  Frame();
  backend_->PumpEvents();
  EXPECT_TRUE(backend_->windows[hwnd].visible);
}

}  // namespace
