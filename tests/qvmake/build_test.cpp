// `qvmake build`: a folder of sources becomes a game folder (loose or packed) that the runtime starts and runs.
#include <gtest/gtest.h>

#include "tests/support/movie_writer.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kQvmake = std::string(QV_TEST_BINARY_DIR) + "/qvmake";
const std::vector<std::string> kHeadless = {"QVRUN_BACKEND=headless"};

TEST(QvmakeBuild, ABuiltGameRunsInTheRuntimeLooseAndPacked) {
  TempDir dir;
  dir.Write("src/main.qvs",
            "; the sample's entry\nglobal int n = 0\nSYSTEM_START:\nthread name=\"t\", label=\"T\"\n"
            "loop\n  n += 1\n  wait frames=1\nendloop\n");
  dir.Write("src/sub/thread.qvs", "T:\nloop\n  wait ms=50\nendloop\n");
  dir.Write("src/game.cfg", "width = 320\nheight = 240\ntitle = テスト\n");
  dir.Write("src/cg/bg.png", "not really a picture");
  struct Mode {
    const char* flag;
    const char* out;
  } modes[] = {{"", "loose/"}, {"--pack", "packed/"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.out);
    std::vector<std::string> args = {kQvmake, "build", dir.path() + "src", dir.path() + m.out};
    if (*m.flag) args.push_back(m.flag);
    ProcessResult built = RunProcess(args, {});
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    EXPECT_TRUE(dir.Exists(std::string(m.out) + "qvcfg.dat"));
    bool packed = *m.flag != 0;
    EXPECT_EQ(dir.Exists(std::string(m.out) + "data.qpf"), packed);
    EXPECT_EQ(dir.Exists(std::string(m.out) + "qvbin/qvt00001.qbn"), !packed);
    EXPECT_EQ(dir.Exists(std::string(m.out) + "cg/bg.png"), !packed);
    // The game runs until it is stopped: no error ends it.
    ProcessResult run = RunProcess({QvrunPath(), dir.path() + m.out}, kHeadless, 1500);
    EXPECT_EQ(run.exitCode, -1) << run.stderrText;
  }
}

TEST(QvmakeBuild, AFaultyScriptStopsTheGameWithItsError) {
  TempDir dir;
  dir.Write("src/main.qvs", "SYSTEM_START:\nwait frames=1\nunknown16\n");
  ASSERT_EQ(RunProcess({kQvmake, "build", dir.path() + "src", dir.path() + "out"}, {}).exitCode, 0);
  ProcessResult run = RunProcess({QvrunPath(), dir.path() + "out"}, kHeadless, 10000);
  EXPECT_EQ(run.exitCode, 1) << run.stderrText;
  EXPECT_NE(run.stderrText.find("[900050] Command 16 has no handler."), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find("main.qvs"), std::string::npos) << run.stderrText;
}

// A picture, sound or movie that a script names by a literal and the source folder lacks is warned of, each once at
// its first use, found as the engine finds names: either separator, "." and "..", any case, and a name without its
// extension tried with each of its kind's. The game is built all the same.
TEST(QvmakeBuild, WarnsOfNamedFilesTheSourcesLack) {
  TempDir dir;
  dir.Write("src/cg/here.png", "a picture");
  dir.Write("src/cg/Upper.PNG", "a picture");
  dir.Write("src/bgm/theme.ogg", "a sound");
  dir.Write("src/op.mpg", "a movie");
  const struct {
    std::string line;
    std::string warning;  // after "main.qvs:N: warning: ", or empty for none
  } cases[] = {
      {"cg name=\"a\", file=\"cg/here\"", ""},
      {"cg name=\"b\", file=\"cg/gone\"",
       "no picture \"cg/gone\" in the source folder (tried with .png .bmp .jpg .gif .qdg .webp .qoi .jxl .avif): the "
       "game shows nothing in its place"},
      {"cg name=\"c\", file=\"CG/upper\"", ""},
      {"cg name=\"d\", file=\"cg/HERE.png\"", ""},
      {"cg name=\"e\", file=\"cg/here.jpg\"", "no picture \"cg/here.jpg\" in the source folder: the game shows nothing "
                                             "in its place"},
      {"cg name=\"f\", file=\"cg\\\\here\"", ""},
      {"cg name=\"g\", file=\"./cg/../cg/here\"", ""},
      {"cg name=\"h\", file=\"\"", ""},
      {"cg name=\"i\", file=s", ""},
      {"cg name=\"j\", file=\"cg/\" + \"gone3\"", ""},
      {"cg name=\"k\", file=\"cg/gone\"", ""},  // told once
      {"cg name=\"l\", file=\"bgm/theme\"", "no picture \"bgm/theme\" in the source folder (tried with .png .bmp .jpg "
                                            ".gif .qdg .webp .qoi .jxl .avif): the game shows nothing in its place"},
      {"sound path=\"m\", file=\"BGM/theme\"", ""},
      {"sound path=\"n\", file=\"bgm/silence\"",
       "no sound \"bgm/silence\" in the source folder (tried with .ogg .opus .wav): the game plays nothing"},
      {"sound path=\"o\", file=\"bgm/theme.wav\"",
       "no sound \"bgm/theme.wav\" in the source folder: the game plays nothing"},
      {"movie file=\"OP.mpg\"", ""},
      {"movie file=\"intro.mpg\"", "no movie \"intro.mpg\" in the source folder: the game plays no movie"},
  };
  std::string source = "global str s = \"cg/gone2\"\nSYSTEM_START:\n";
  std::string expected;
  int line = 3;
  for (const auto& c : cases) {
    source += c.line + "\n";
    if (!c.warning.empty()) expected += "main.qvs:" + std::to_string(line) + ": warning: " + c.warning + "\n";
    ++line;
  }
  dir.Write("src/main.qvs", source);
  ProcessResult r = RunProcess({kQvmake, "build", dir.path() + "src", dir.path() + "out"}, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stderrText, expected);
  EXPECT_TRUE(dir.Exists("out/qvcfg.dat"));
}

// The fault is named in the terminal's encoding, UTF-8, though the assembler reads the scripts in Shift-JIS.
TEST(QvmakeBuild, AssemblerErrorsNameTheSourceLine) {
  const struct {
    const char* file;
    const char* source;
    const char* says;
  } cases[] = {
      {"main.qvs", "SYSTEM_START:\nnop\nfly high=1\n", "qvmake: main.qvs:3: unknown command fly\n"},
      {"シナリオ/第一話.qvs", "SYSTEM_START:\nほげ x=1\n", "qvmake: シナリオ/第一話.qvs:2: unknown command ほげ\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write(std::string("src/") + c.file, c.source);
    ProcessResult r = RunProcess({kQvmake, "build", dir.path() + "src", dir.path() + "out"}, {});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stderrText, c.says);
    EXPECT_FALSE(dir.Exists("out/qvcfg.dat"));
  }
}

// The engine reads movies from the game folder, never from a pack: a packed game keeps them beside its pack (the
// one a script names, whatever its case, and any file named as a movie is), and plays them.
TEST(QvmakeBuild, APackedGameKeepsItsMoviesBesideThePack) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteTestMovie(dir.path() + "op.mpg", TestMovieSpec{}, &error)) << error;
  const std::vector<uint8_t> movie = dir.Read("op.mpg");
  dir.Write("src/Movie/OP.mpg", movie);
  dir.Write("src/ed.webm", "another movie, named when the game runs");
  dir.Write("src/bg.png", "not really a picture");
  // The game ends well only when its movie plays.
  dir.Write("src/main.qvs",
            "global int p = -1\nSYSTEM_START:\nmovie file=\"movie/op.mpg\", play=1\nmovieinfo playing=1, var=p\n"
            "if p == 1\n  end\nendif\nunknown16\n");
  ProcessResult built = RunProcess({kQvmake, "build", dir.path() + "src", dir.path() + "out", "--pack"}, {});
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  EXPECT_EQ(built.stderrText, "");
  EXPECT_TRUE(dir.Exists("out/data.qpf"));
  EXPECT_EQ(dir.Read("out/Movie/OP.mpg"), movie);
  EXPECT_TRUE(dir.Exists("out/ed.webm"));
  EXPECT_FALSE(dir.Exists("out/bg.png"));
  ProcessResult run = RunProcess({QvrunPath(), dir.path() + "out"}, kHeadless);
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
}

}  // namespace
