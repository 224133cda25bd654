// The script-compiler link: the block-2 walk on blocks that lie, and qvrun run on a folder of sources, which starts
// qvmake as its compiler.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "files/compiler_link_block.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/qvmake/image_writers.h"

namespace {

void Put(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Record(std::vector<uint8_t>& b, const std::string& name, const std::string& data) {
  Put(b, static_cast<uint32_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  Put(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

TEST(CompilerLinkBlock, GoodBlockGivesRowsIntoItsOwnCopy) {
  std::vector<uint8_t> b;
  Record(b, "qvbin\\qvt.qbn", "abc");
  Record(b, "qvbin\\qvc.qbn", "");
  CompilerLinkTable t;
  ASSERT_TRUE(ParseCompilerLinkBlock(b.data(), b.size(), 2, t));
  ASSERT_EQ(t.rows.size(), 2u);
  b.assign(b.size(), 0);  // the table keeps its own copy
  EXPECT_STREQ(t.rows[0].name, "qvbin\\qvt.qbn");
  EXPECT_EQ(t.rows[0].size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.rows[0].data), 3), "abc");
  EXPECT_STREQ(t.rows[1].name, "qvbin\\qvc.qbn");
  EXPECT_EQ(t.rows[1].size, 0u);
  InstallCompilerLinkTable(std::move(t));
  ASSERT_EQ(g_LinkFileCount, 2u);
  EXPECT_STREQ(g_LinkFiles[1].name, "qvbin\\qvc.qbn");
}

TEST(CompilerLinkBlock, BlocksThatLieAreRefused) {
  auto lengthPast = [] {
    std::vector<uint8_t> b;
    Put(b, 100);
    b.insert(b.end(), 20, 'a');
    return b;
  };
  auto sizePast = [] {
    std::vector<uint8_t> b;
    Record(b, "a", "xyz");
    b[5] = 0xFF, b[6] = 0xFF, b[7] = 0xFF, b[8] = 0xFF;
    return b;
  };
  auto oneRecord = [] {
    std::vector<uint8_t> b;
    Record(b, "a", "xyz");
    b.resize(b.size() + 16, 0);
    return b;
  };
  auto longName = [] {
    std::vector<uint8_t> b;
    Record(b, std::string(261, 'n'), "x");
    return b;
  };
  auto nulInName = [] {
    std::vector<uint8_t> b;
    Record(b, std::string("a\0b", 3), "x");
    return b;
  };
  auto emptyName = [] {
    std::vector<uint8_t> b;
    Record(b, "", "x");
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    uint32_t count;
  } cases[] = {
      {"name past the end", lengthPast(), 1},   {"size past the end", sizePast(), 1},
      {"count 2, one record", oneRecord(), 2},  {"261-byte name", longName(), 1},
      {"NUL in a name", nulInName(), 1},        {"empty name", emptyName(), 1},
      {"huge count", oneRecord(), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    CompilerLinkTable t;
    EXPECT_FALSE(ParseCompilerLinkBlock(c.block.data(), c.block.size(), c.count, t)) << c.name;
    EXPECT_TRUE(t.rows.empty()) << c.name;
  }
  std::vector<uint8_t> b;
  Record(b, std::string(260, 'n'), "x");
  CompilerLinkTable t;
  EXPECT_TRUE(ParseCompilerLinkBlock(b.data(), b.size(), 1, t));
}

// The link objects of one run of qvrun (named after its process id and a random part): other tests run the link
// at the same time.
bool LinkObjectsLeft(int pid) {
  const std::string part = "." + std::to_string(pid) + "-";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find("ORMELACompiler") != std::string::npos && name.find(part) != std::string::npos) return true;
  }
  return false;
}

// qvrun on a folder of sources: qvmake compiles them at start-up, over a stale qvbin; an assembler error ends the
// start-up; nothing is left in shared memory.
TEST(CompilerLinkProcess, SourcesRunWithoutABuildStep) {
  TempDir dir;
  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  dir.Write("main.qvs", std::string("SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"));
  dir.Write("qvbin/qvt.qbn", std::string("stale"));
  const std::vector<std::string> env{"QVRUN_BACKEND=headless"};
  // The game starts: its window comes once the compiled files are in place, and it runs until it is stopped.
  plat::InstallHeadlessForTests();
  GameLocation game;
  std::vector<std::string> rest;
  std::string error;
  ASSERT_TRUE(LocateGame({dir.path()}, game, rest, error)) << error;
  ASSERT_TRUE(BuildProgramPaths(game));
  const pid_t started = StartBackground({QvrunPath(), dir.path()}, env, dir.path() + "started.err");
  ASSERT_GT(started, 0);
  bool ended = false;
  const bool shown = WaitUntil([&] {
    int status = 0;
    ended = waitpid(started, &status, WNOHANG) == started;
    return ended || plat::OtherProcessHasWindow(g_InstanceName);
  });
  if (!ended) StopBackground(started);
  const std::vector<uint8_t> errors = dir.Read("started.err");
  EXPECT_TRUE(shown && !ended) << "the game did not start\n" << std::string(errors.begin(), errors.end());
  EXPECT_FALSE(LinkObjectsLeft(started));
  dir.Write("zbad.qvs", std::string("nosuchcommand a=1\n"));
  ProcessResult r = RunProcess({QvrunPath(), dir.path()}, env, 10000);
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("zbad.qvs:1"), std::string::npos) << r.stderrText;
  EXPECT_FALSE(LinkObjectsLeft(r.pid));
}

// A fault in the sources is shown in the error box as a running script's error is: the file, the line and what is
// wrong, with names and quoted text in UTF-8 whatever the scripts' encoding; the run then ends as failed.
TEST(CompilerLinkProcess, AFaultInTheSourcesIsShownInTheErrorBox) {
  const struct {
    const char* name;
    const char* file;
    const char* text;
    const char* shownFile;
    int line;
    const char* says;
  } cases[] = {
      {"unknown command", "main.qvs", "SYSTEM_START:\nnop\nfoo a=1\n", "main.qvs", 3, "unknown command foo"},
      {"block left open", "sub/b.qvs", "B:\nnop\nif 1\n  nop\n", "sub\\b.qvs", 3,
       "the block that begins here is not closed"},
      {"Japanese names", "シナリオ.qvs", "開始:\nほげ x=1\n", "シナリオ.qvs", 2, "unknown command ほげ"},
      {"game.cfg", "game.cfg", "width = 640\ncolour = 3\n", "game.cfg", 2, "unknown setting colour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
    dir.Write("main.qvs", std::string("SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"));
    dir.Write(c.file, std::string(c.text));
    const ProcessResult r = RunProcess({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless"});
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    const std::string box = std::string("qvrun: [ORMELA Debug Info.] [対象ファイル]\n") + c.shownFile + "\n\n[場所]\n" +
                            std::to_string(c.line) + " 行目\n\n[内容]\n\n" + c.says + "\n";
    EXPECT_NE(r.stderrText.find(box), std::string::npos) << r.stderrText;
    EXPECT_FALSE(LinkObjectsLeft(r.pid));
  }
}

// What `qvmake build` warns of, a game run from its sources says on qvrun's stderr: the pictures, sounds and movies
// its scripts name and its folder lacks.
TEST(CompilerLinkProcess, MissingFilesAreWarnedOfOnStderr) {
  TempDir dir;
  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  dir.Write("main.qvs",
            std::string("SYSTEM_START:\ncg name=\"bg\", num=1, file=\"cg/gone\"\n"
                        "cg name=\"fg\", num=1, file=\"cg/here\"\nsound path=\"m\", file=\"bgm/none\"\nend\n"));
  std::string error;
  dir.Write("cg/here.png", EncodePng(RgbaImage(2, 2), PngColour::kRgba, error));
  const ProcessResult r = RunProcess({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless"});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  for (const char* warning : {"main.qvs:2: warning: no picture \"cg/gone\" in the source folder (tried with .png ",
                              "main.qvs:4: warning: no sound \"bgm/none\" in the source folder (tried with "}) {
    EXPECT_NE(r.stderrText.find(warning), std::string::npos) << r.stderrText;
  }
  EXPECT_EQ(r.stderrText.find("cg/here"), std::string::npos) << r.stderrText;
}

// A qvrun copied elsewhere without its qvmake names the qvmake it looked for, and the run ends as failed.
TEST(CompilerLinkProcess, AQvrunWithoutItsQvmakeNamesIt) {
  TempDir bin, game;
  const std::string copy = bin.path() + "qvrun";
  std::error_code ec;
  // A hard link is enough: the program finds its folder by the path it was started by.
  std::filesystem::create_hard_link(QvrunPath(), copy, ec);
  if (ec) {
    ASSERT_TRUE(std::filesystem::copy_file(QvrunPath(), copy)) << copy;
  }
  game.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  game.Write("main.qvs", std::string("SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"));
  const ProcessResult r = RunProcess({copy, game.path()}, {"QVRUN_BACKEND=headless"});
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("qvmake not found beside qvrun at \"" + bin.path() + "qvmake\""), std::string::npos)
      << r.stderrText;
}

// A folder of sources with a picture: the script loads the PNG as a CG and writes that CG out as a BMP, which the
// test compares with the picture it wrote. `compiled` builds the folder with qvmake first and removes the sources,
// so that qvrun runs the compiled files alone.
class ScreenshotGame {
 public:
  explicit ScreenshotGame(bool compiled) {
    RgbaImage img(5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        img.Set(x, y, static_cast<uint8_t>(40 * x), static_cast<uint8_t>(70 * y), static_cast<uint8_t>(200 - 9 * x),
                255);
    picture_ = img;
    std::string error;
    src_.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
    src_.Write("pic.png", EncodePng(img, PngColour::kRgba, error));
    src_.Write("main.qvs", std::string("SYSTEM_START:\ncg name=\"p\", num=1, file=\"pic\"\n"
                                       "saveimage file=\"shot\", cg=\"p\", num=1, bmp=1\n"
                                       "loop\n  wait frames=1\nendloop\n"));
    if (!compiled) {
      src_.Write("qvbin/qvt.qbn", std::string("stale"));  // the sources win over it
      game_ = src_.path();
      return;
    }
    const std::string qvmake = std::filesystem::path(QvrunPath()).parent_path() / "qvmake";
    const ProcessResult r = RunProcess({qvmake, "build", src_.path(), built_.path()}, {}, 20000);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    for (const auto& e : std::filesystem::recursive_directory_iterator(built_.path()))
      EXPECT_NE(e.path().extension(), ".qvs") << e.path();
    game_ = built_.path();
  }
  const std::string& folder() const { return game_; }
  int pid() const { return pid_; }  // of the last run

  // Runs qvrun on the folder until the shot appears and compares it with the picture.
  void RunAndCompare() {
    const std::string shot = game_ + "shot.bmp";
    const pid_t pid = StartBackground({QvrunPath(), game_}, {"QVRUN_BACKEND=headless"}, src_.path() + "stderr.txt");
    ASSERT_GT(pid, 0);
    pid_ = pid;
    WaitUntil([&] { return std::filesystem::exists(shot); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the write is atomic; let the game run on a bit
    StopBackground(pid);
    ASSERT_TRUE(std::filesystem::exists(shot));
    std::ifstream in(shot, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(b.size(), 54u + 3 * 16);  // rows of 5 pixels padded to 16 bytes
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const uint8_t* p = &b[54 + static_cast<size_t>(2 - y) * 16 + static_cast<size_t>(x) * 3];  // bottom-up
        const uint8_t* want = &picture_.rgba[(static_cast<size_t>(y) * 5 + static_cast<size_t>(x)) * 4];
        EXPECT_EQ((std::vector<int>{p[2], p[1], p[0]}), (std::vector<int>{want[0], want[1], want[2]})) << x << "," << y;
      }
  }

 private:
  TempDir src_, built_;
  std::string game_;
  RgbaImage picture_{1, 1};
  int pid_ = 0;
};

// The sources run: their picture is loaded and written out, though a stale qvbin lies beside them.
TEST(CompilerLinkProcess, SourcesShowTheirPicture) {
  ScreenshotGame game(false);
  game.RunAndCompare();
  EXPECT_FALSE(LinkObjectsLeft(game.pid()));
}

// A folder of compiled files alone (what `qvmake build` makes) starts without the compiler and runs the same.
TEST(CompilerLinkProcess, CompiledFilesAloneRunWithoutTheCompiler) {
  ScreenshotGame game(true);
  ASSERT_FALSE(HasFailure());
  game.RunAndCompare();
  EXPECT_FALSE(LinkObjectsLeft(game.pid()));
}

}  // namespace
