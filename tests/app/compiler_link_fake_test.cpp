// StartCompilerLink against fake compilers: small shell scripts that play the compiler's side of the two blocks
// (files under /dev/shm), some of them lying.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/compiler_link.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "files/file_access.h"
#include "platform/headless/headless.h"
#include "platform/shared_block.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"

namespace {

// The script's helpers: w FILE BYTES OFFSET writes printf-escaped bytes; ready waits for offset 4.
const char kPrelude[] =
    "#!/bin/sh\n"
    "B=/dev/shm/ORMELACompilerFileMapObject.$QV_LINK_NAME\n"
    "B2=/dev/shm/ORMELACompilerFileMapObject2.$QV_LINK_NAME\n"
    "w() { printf \"$2\" | dd of=\"$1\" bs=1 seek=$3 conv=notrunc 2>/dev/null; }\n"
    "ready() { while [ \"$(od -An -tu4 -j4 -N4 $B | tr -d ' ')\" != 1 ]; do sleep 0.01; done; }\n";

// A u32 as printf escapes.
std::string Le(uint32_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\\%03o\\%03o\\%03o\\%03o", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return buf;
}

class CompilerLinkFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
    EngineParts parts;
    ASSERT_TRUE(engine_.Start(parts));
    dir_.Write("main.qvs", std::string("SYSTEM_START:\n"));
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    std::strncpy(g_ProgramFolder, dir_.path().c_str(), sizeof g_ProgramFolder - 1);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd_), 0);
    g_CompilerProgram.clear();
    plat::QueueNameTokensForTests({});
    engine_.Stop();
  }
  // Installs a fake compiler whose body follows the prelude.
  void Fake(const std::string& body) {
    const std::string path = dir_.path() + "fakec";
    std::ofstream(path) << kPrelude << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    g_CompilerProgram = path;
  }
  // The compiler's answer: result, count and block 2's size, then done.
  static std::string Answer(int result, uint32_t count, uint32_t size) {
    return "w $B '" + Le(static_cast<uint32_t>(result)) + "' 12\nw $B '" + Le(count) + "' 16\nw $B '" + Le(size) +
           "' 20\nw $B '" + Le(1) + "' 0\nready\n";
  }
  size_t Boxes() {
    std::lock_guard<std::mutex> lk(engine_.backend().mutex);
    return engine_.backend().messageBoxes.size();
  }
  std::string LastBox() {
    std::lock_guard<std::mutex> lk(engine_.backend().mutex);
    return engine_.backend().messageBoxes.empty() ? "" : engine_.backend().messageBoxes.back().text;
  }
  static bool ObjectsLeft() {
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
      if (e.path().filename().string().find("." + std::to_string(getpid()) + "-") != std::string::npos) return true;
    return false;
  }

  HeadlessEngine engine_;
  TempDir dir_;
  char oldCwd_[4096] = {};
};

TEST_F(CompilerLinkFakeTest, CompilerThatEndsFirstStopsWithoutABox) {
  Fake("exit 3\n");
  EXPECT_EQ(StartCompilerLink(), 1);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_FALSE(ObjectsLeft());
}

TEST_F(CompilerLinkFakeTest, ZeroFilesLeaveTheDiskToServe) {
  Fake(Answer(1, 0, 0));
  EXPECT_EQ(StartCompilerLink(), 0);
  EXPECT_EQ(g_LinkFileCount, 0u);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(g_WritableFolder, dir_.path());
  EXPECT_FALSE(ObjectsLeft());
}

TEST_F(CompilerLinkFakeTest, FilesHandedOverAndResultZeroStops) {
  // One record: "qvbin\a" (7 bytes), 2 bytes "hi".
  const std::string block = Le(7) + "qvbin\\\\a" + Le(2) + "hi";
  Fake(Answer(1, 1, 17) + "w $B2 '" + block + "' 0\n");
  ASSERT_EQ(StartCompilerLink(), 0);
  ASSERT_EQ(g_LinkFileCount, 1u);
  EXPECT_STREQ(g_LinkFiles[0].name, "qvbin\\a");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_LinkFiles[0].data), g_LinkFiles[0].size), "hi");
  // A failed compilation: the compiler has shown its errors.
  Fake(Answer(0, 0, 0));
  EXPECT_EQ(StartCompilerLink(), 1);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_FALSE(ObjectsLeft());
}

TEST_F(CompilerLinkFakeTest, LyingBlocksStopWithTheCommunicationMessage) {
  const std::string padAt132(380, 'a');
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"name past the end", Answer(1, 1, 8) + "w $B2 '" + Le(100) + "' 0\n"},
      {"size past the end", Answer(1, 1, 9) + "w $B2 '" + Le(1) + "a" + Le(50) + "' 0\n"},
      {"count 2 with one record", Answer(1, 2, 9) + "w $B2 '" + Le(1) + "a" + Le(0) + "' 0\n"},
      {"261-byte name", Answer(1, 1, 273) + "w $B2 '" + Le(261) + std::string(261, 'n') + Le(0) + "' 0\n"},
      {"no NUL at 132", Answer(1, 0, 0) + "w $B '" + padAt132 + "' 132\n"},
      {"missing folder", Answer(1, 0, 0) + "w $B '/no/such/folder\\000' 132\n"},
      // A failed compilation's report (result 2): u32 line, the file's name and the text after their lengths.
      {"report: name past the end", Answer(2, 0, 12) + "w $B2 '" + Le(1) + Le(100) + "ab' 0\n"},
      {"report: text past the end", Answer(2, 0, 16) + "w $B2 '" + Le(1) + Le(1) + "a" + Le(50) + "xyz' 0\n"},
      {"report: empty text", Answer(2, 0, 13) + "w $B2 '" + Le(1) + Le(1) + "a" + Le(0) + "' 0\n"},
      {"report: NUL in the text", Answer(2, 0, 16) + "w $B2 '" + Le(1) + Le(1) + "a" + Le(3) + "x\\000y' 0\n"},
      {"report: 261-byte name",
       Answer(2, 0, 277) + "w $B2 '" + Le(1) + Le(261) + std::string(261, 'n') + Le(1) + "x' 0\n"},
      {"report: an empty block", Answer(2, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Boxes();
    Fake(c.body);
    EXPECT_EQ(StartCompilerLink(), -1);
    EXPECT_EQ(Boxes(), before + 1);
    EXPECT_NE(LastBox().find("データ通信が出来ませんでした"), std::string::npos) << LastBox();
    EXPECT_FALSE(ObjectsLeft());
  }
  std::lock_guard<std::mutex> lk(engine_.backend().mutex);
  EXPECT_TRUE(engine_.backend().errorDialogs.empty());
}

// Names another user made in advance (the names a run of this process could be expected to use, and even the very
// names drawn) do not stop the start: a name in use is left as it is and another is drawn. The compiler gets the
// name in use, and only the user may map the blocks.
TEST_F(CompilerLinkFakeTest, NamesMadeInAdvanceDoNotStopTheStart) {
  const std::string pid = std::to_string(getpid());
  const std::string shm = "/dev/shm/ORMELACompilerFileMapObject";
  // A folder cannot be removed as a block would be; files stand for blocks of another user.
  const std::vector<std::string> folders = {shm + "." + pid, shm + "2." + pid};
  const std::vector<std::string> files = {shm + "." + pid + "-taken1", shm + "2." + pid + "-taken2"};
  for (const std::string& f : folders) ASSERT_TRUE(std::filesystem::create_directory(f)) << f;
  for (const std::string& f : files) std::ofstream(f) << "theirs";
  plat::QueueNameTokensForTests({"taken1", "taken2", "free"});
  Fake("stat -c %a $B $B2 > modes\necho \"$QV_LINK_NAME\" > name\n" + Answer(1, 0, 0));
  EXPECT_EQ(StartCompilerLink(), 0);
  EXPECT_EQ(Boxes(), 0u) << LastBox();
  auto read = [&](const char* name) {
    std::ifstream in(dir_.path() + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(read("name"), pid + "-free\n");
  EXPECT_EQ(read("modes"), "600\n600\n");
  for (const std::string& f : files) {
    std::ifstream in(f);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "theirs") << f;
    std::filesystem::remove(f);
  }
  for (const std::string& f : folders) std::filesystem::remove(f);
  EXPECT_FALSE(std::filesystem::exists(shm + "." + pid + "-free"));
}

TEST_F(CompilerLinkFakeTest, NoSourcesRunNothing) {
  Fake("touch ran\n");
  std::filesystem::remove(dir_.path() + "main.qvs");
  EXPECT_EQ(StartCompilerLink(), 0);
  EXPECT_FALSE(dir_.Exists("ran"));
  EXPECT_EQ(Boxes(), 0u);
}

// A compiler that is not there (or cannot be run) is named in a box, and the start-up stops; compiled files on disk
// run the game instead, with a word on stderr.
TEST_F(CompilerLinkFakeTest, AMissingCompilerIsNamed) {
  dir_.Write("plain", std::string("#!/bin/sh\n"));
  const struct {
    const char* name;
    const char* program;
    bool compiledOnDisk;
    int result;
    const char* says;  // in the box; empty: no box
  } cases[] = {
      {"missing", "nothere", false, 1, "qvmake not found beside qvrun at \"%s\"."},
      {"not executable", "plain", false, 1, "qvmake beside qvrun at \"%s\" cannot be run (Permission denied)."},
      {"missing, compiled files on disk", "nothere", true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.compiledOnDisk) dir_.Write("QVBIN/qvcfg.qbn", std::string("compiled"));
    g_CompilerProgram = dir_.path() + c.program;
    const size_t before = Boxes();
    EXPECT_EQ(StartCompilerLink(), c.result);
    if (!*c.says) {
      EXPECT_EQ(Boxes(), before) << LastBox();
      continue;
    }
    ASSERT_EQ(Boxes(), before + 1);
    std::string says = c.says;
    says.replace(says.find("%s"), 2, g_CompilerProgram);
    EXPECT_EQ(LastBox().rfind(says, 0), 0u) << LastBox();
    EXPECT_FALSE(ObjectsLeft());
  }
}

// A failed compilation that hands over its report: shown in the error box as a running script's error is (file,
// line, text), fatal, and the start-up stops. The report's file becomes the position the editor button opens.
TEST_F(CompilerLinkFakeTest, AFaultReportIsShownAsAScriptError) {
  auto report = [](uint32_t line, const std::string& file, const std::string& text) {
    const std::string block =
        Le(line) + Le(static_cast<uint32_t>(file.size())) + file + Le(static_cast<uint32_t>(text.size())) + text;
    return Answer(2, 0, static_cast<uint32_t>(12 + file.size() + text.size())) + "w $B2 '" + block + "' 0\n";
  };
  const struct {
    const char* name;
    std::string body;
    const char* shown;
    const char* file;  // g_ErrorFile after it
    int line;
  } cases[] = {
      {"file and line", report(7, "main.qvs", "unknown command foo"),
       "[対象ファイル]\nmain.qvs\n\n[場所]\n7 行目\n\n[内容]\n\nunknown command foo", "main.qvs", 7},
      {"in a folder", report(3, "sub/b.qvs", "endif without if"),
       "[対象ファイル]\nsub\\b.qvs\n\n[場所]\n3 行目\n\n[内容]\n\nendif without if", "sub\\b.qvs", 3},
      {"no line", report(0, "a.qvs", "not UTF-8 text"), "a.qvs: not UTF-8 text", "", 1},
      {"no file", report(0, "", "cannot read ."), "cannot read .", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetErrorsForTests();
    g_AbortAll = 0;
    Fake(c.body);
    EXPECT_EQ(StartCompilerLink(), 1);
    {
      std::lock_guard<std::mutex> lk(engine_.backend().mutex);
      ASSERT_FALSE(engine_.backend().errorDialogs.empty());
      EXPECT_EQ(engine_.backend().errorDialogs.back().text, c.shown);
    }
    EXPECT_EQ(g_ErrorFile, c.file);
    EXPECT_EQ(g_ErrorLine, c.line);
    EXPECT_EQ(g_FatalErrorReported.load(), 1);
    EXPECT_EQ(g_LinkFileCount, 0u);
    EXPECT_FALSE(ObjectsLeft());
  }
  g_AbortAll = 0;
}

}  // namespace
