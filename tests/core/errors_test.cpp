#include "core/errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_reader.h"
#include "core/game_paths.h"
#include "platform/folders.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

// An error list: header of 16 bytes (count at 8), then {u32 code, Shift-JIS text, NUL} rows.
std::vector<uint8_t> ErrorList(const std::vector<std::pair<uint32_t, std::string>>& rows, int64_t countOverride = -1) {
  std::vector<uint8_t> f(16, 0);
  PutU32(f.data() + 8, countOverride >= 0 ? static_cast<uint32_t>(countOverride) : static_cast<uint32_t>(rows.size()));
  for (auto& [code, text] : rows) {
    uint8_t c[4];
    PutU32(c, code);
    f.insert(f.end(), c, c + 4);
    f.insert(f.end(), text.begin(), text.end());
    f.push_back(0);
  }
  return f;
}

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    ResetErrorsForTests();
  }
  plat::HeadlessBackend* backend_ = nullptr;
};

TEST_F(ErrorsTest, TextSources) {
  // "\x83\x65\x83\x58\x83\x67" is "テスト" in Shift-JIS.
  ASSERT_EQ(ParseErrorTextTable(ErrorList({{104030, "list text"}, {555000, "\x83\x65\x83\x58\x83\x67 %d"},
                                            {555000, "second row"}})),
            0);
  struct Case {
    uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},  // the built-in text wins
      {555000, "テスト %d"},                                             // the first row of the list
      {777777, "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetErrorText(c.code), c.text) << c.code;
}

// A code the game's list has no text for still tells the player which code and which file.
TEST_F(ErrorsTest, ACodeWithoutTextIsReportedWithItsCodeAndArguments) {
  ASSERT_EQ(ParseErrorTextTable(ErrorList({{555000, "other"}})), 0);
  const std::string internal = GetErrorText(777777);
  ReportErrorF(901050, false, "qvbin\\qvt00001.qbn");
  EXPECT_EQ(g_ErrorReportText, internal + "\n\n[901050] qvbin\\qvt00001.qbn");
  ReportErrorF(901030, false, 12);
  EXPECT_EQ(g_ErrorReportText, internal + "\n\n[901030] 12");
  ReportError(900080, false);
  EXPECT_EQ(g_ErrorReportText, internal + "\n\n[900080]");
}

TEST_F(ErrorsTest, BuiltInTextFormattedWithItsArgument) {
  ParseErrorTextTable(ErrorList({{104030, "other %d"}}));
  ReportErrorF(104030, false, "cg\\a.png");
  EXPECT_EQ(g_ErrorReportText, "メモリ不足のため[cg\\a.png]ファイルを\n読み込めませんでした。");
  EXPECT_EQ(g_AbortAll.load(), 0);
}

TEST_F(ErrorsTest, FatalSetsAbortAndSecondDialogIsNotShown) {
  ReportError(100010, true);
  EXPECT_EQ(g_AbortAll.load(), 1);
  EXPECT_EQ(g_FatalErrorReported.load(), 1);
  ASSERT_EQ(backend_->errorDialogs.size(), 1u);
  EXPECT_EQ(backend_->errorDialogs[0].text, "メモリ不足です。");
  EXPECT_EQ(backend_->errorDialogs[0].caption, "ORMELA Debug Info.");
  EXPECT_FALSE(backend_->errorDialogs[0].hasEditButton);  // outside debug mode only the exit button
  ReportError(104060, true);
  ReportError(104060, false);
  EXPECT_EQ(backend_->errorDialogs.size(), 1u);
  EXPECT_EQ(g_AbortAll.load(), 1);
}

TEST_F(ErrorsTest, PlainEntriesKeepConversionsAsText) {
  ReportError(104060, false);
  EXPECT_EQ(g_ErrorReportText, "[%s]ファイルが\n存在しません。");
}

bool PositionWithPercent(std::string& file, int32_t& line) {
  file = "scene%s%n.txt";
  line = 120;
  return true;
}

TEST_F(ErrorsTest, PositionPrefixIsPlainText) {
  g_ScriptPositionHook = PositionWithPercent;
  ReportScriptErrorF(104060, false, "a.png");
  EXPECT_EQ(g_ErrorReportText,
            "[対象ファイル]\nscene%s%n.txt\n\n[場所]\n120 行目\n\n[内容]\n\n[a.png]ファイルが\n存在しません。");
  EXPECT_EQ(g_ErrorFile, "scene%s%n.txt");
  EXPECT_EQ(g_ErrorLine, 120);
  // The plain entries without a position report no file.
  ResetErrorsForTests();
  ReportError(100010, false);
  EXPECT_EQ(g_ErrorFile, "");
  EXPECT_EQ(g_ErrorLine, 1);
}

TEST_F(ErrorsTest, ListTextsNeverReachTheCLibraryAsFormats) {
  // A list text asks for more and other arguments than the caller gives.
  ParseErrorTextTable(ErrorList({{555001, "%s %s %n %d %f %x %c %%"}}));
  ReportErrorF(555001, false, 42);
  EXPECT_EQ(g_ErrorReportText, "42 %s %n %d %f %x %c %");
}

TEST_F(ErrorsTest, LongReportsAreCutAtACharacterBoundary) {
  std::string longName(2000, 'x');
  longName[1020] = '\x83';
  longName[1021] = '\x65';
  ReportErrorF(104060, false, longName);
  EXPECT_LE(g_ErrorReportText.size(), 1023u);
  // Still valid UTF-8: no cut inside a multi-byte character.
  unsigned char last = static_cast<unsigned char>(g_ErrorReportText.back());
  EXPECT_TRUE(last < 0x80 || (last & 0xC0) != 0xC0);
}

TEST_F(ErrorsTest, ErrorListBoundsChecked) {
  // A count that claims more rows than exist, and a last row without its NUL: the good rows are kept.
  std::vector<uint8_t> f = ErrorList({{111, "one"}, {222, "two"}}, 1000);
  f.push_back(0x4D);
  f.push_back(0x01);
  f.push_back(0);
  f.push_back(0);
  f.push_back('x');
  ASSERT_EQ(ParseErrorTextTable(f), 0);
  EXPECT_EQ(g_ErrorTextTable.size(), 2u);
  EXPECT_EQ(GetErrorText(222), "two");
  // A header cut short is refused.
  EXPECT_EQ(ParseErrorTextTable(std::vector<uint8_t>(10, 0)), -1);
  // Only the first 256 rows are kept.
  std::vector<std::pair<uint32_t, std::string>> many;
  for (uint32_t i = 0; i < 300; ++i) many.push_back({600000 + i, "t"});
  ASSERT_EQ(ParseErrorTextTable(ErrorList(many)), 0);
  EXPECT_EQ(g_ErrorTextTable.size(), 256u);
  EXPECT_EQ(GetErrorText(600255), "t");
  EXPECT_NE(GetErrorText(600256), "t");
}

TEST_F(ErrorsTest, DebugModeEditButton) {
  g_DebugMode = 1;
  g_ScriptPositionHook = PositionWithPercent;
  ReportScriptError(100010, false);
  ASSERT_EQ(backend_->errorDialogs.size(), 1u);
  EXPECT_TRUE(backend_->errorDialogs[0].hasEditButton);
  EXPECT_TRUE(backend_->errorDialogs[0].editEnabled);
}

TEST_F(ErrorsTest, LicenseNoticeFitsTheReportBuffer) {
  std::string notice = GetErrorText(100000);
  EXPECT_EQ(notice.rfind("■ライセンスについて", 0), 0u);
  EXPECT_LE(notice.size(), 1023u);
  EXPECT_NE(notice.find("Ogg Vorbis"), std::string::npos);
  EXPECT_NE(notice.find("libspng"), std::string::npos);
  EXPECT_NE(notice.find("zlib"), std::string::npos);
}

// The path is one argument in every row, whatever blanks and quotes it holds.
TEST(EditorParameters, KnownEditorsAndTheRest) {
  using Args = std::vector<std::string>;
  const std::string path = "/games/My Games/x -c \"!touch p\" y.qvs";
  const struct {
    std::string program;
    Args params;
  } cases[] = {
      {"sakura.exe", {path, "-Y=120"}},   {"SAKURA.EXE", {path, "-Y=120"}},
      {"TeraPad.exe", {"/jl=120", path}}, {"MIW.exe", {path + "+120"}},
      {"JmEdit2.exe", {path + "/120"}},   {"hidemaru.exe", {"/j120", path}},
      {"QXW32.exe", {"-J120", path}},     {"vim", {path}},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildEditorParameters(c.program, path, 120), c.params) << c.program;
}

// The edit button starts the editor with the script's path as one argument: a game folder with a blank in its
// name, and a script name that an editor would read as a command, reach it as they are.
TEST_F(ErrorsTest, EditorGetsThePathAsOneArgument) {
  TempDir dir;
  const std::string script = "x -c \"!touch p\" y.qvs";
  dir.Write("My Games/" + script, std::string("text"));
  dir.Write("editor", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir.path() +
                          "args.tmp'\nmv '" + dir.path() + "args.tmp' '" + dir.path() + "args'\n");
  ASSERT_EQ(chmod((dir.path() + "editor").c_str(), 0755), 0);
  const char* oldVisual = std::getenv("VISUAL");
  const std::string savedVisual = oldVisual ? oldVisual : "";
  setenv("VISUAL", (dir.path() + "editor").c_str(), 1);
  std::strncpy(g_ProgramFolder, (dir.path() + "My Games/").c_str(), sizeof g_ProgramFolder - 1);
  plat::SetGameFolder(dir.path() + "My Games/", dir.path() + "My Games/");
  g_DebugMode = 1;
  g_ScriptPositionHook = [](std::string& file, int32_t& line) {
    file = "x -c \"!touch p\" y.qvs";
    line = 7;
    return true;
  };
  backend_->errorDialogAnswers = {plat::kErrorDialogEdit, plat::kErrorDialogExit};
  ReportScriptError(100010, false);
  if (oldVisual)
    setenv("VISUAL", savedVisual.c_str(), 1);
  else
    unsetenv("VISUAL");
  std::string text;
  ASSERT_TRUE(WaitUntil([&] { return dir.Exists("args"); })) << "the editor was not started";
  const std::vector<uint8_t> bytes = dir.Read("args");
  text.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(text, dir.path() + "My Games/" + script + "\n");
  EXPECT_FALSE(dir.Exists("p"));
  g_ProgramFolder[0] = '\0';
  plat::SetGameFolder("", "");
}

TEST(MessageBox, FormatsItsOwnTexts) {
  plat::HeadlessBackend& b = plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  ShowMessageBox(nullptr, "ＣＧサイズが大きすぎます。X=%d, Y=%d", 9000, 10);
  ASSERT_EQ(b.messageBoxes.size(), 1u);
  EXPECT_EQ(b.messageBoxes[0].text, "ＣＧサイズが大きすぎます。X=9000, Y=10");
}

}  // namespace
