// The screen-saver switches, on qvrun run as a child with a game's program file whose block has a preview size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pe_writer.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ScreenSaverSwitches, EachSwitchEndsOrStarts) {
  TempDir dir;
  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  // The game leaves a mark that it ran, then ends: a crash before it ran leaves none.
  std::string error;
  ASSERT_TRUE(WriteScriptGame(dir,
                              {{"main.qvs",
                                "SYSTEM_START:\n"
                                "saveimage file=\"seed.txt\", file2=\"ran.txt\", copy=1\n"
                                "end\n"}},
                              AssembleOptions{}, error))
      << error;
  dir.Write("seed.txt", std::string("ran"));
  PeWriterOptions saver;
  saver.appended = AttachedBlock(64, 10, std::vector<uint8_t>(100, 1));
  dir.Write("saver.scr", WritePeFile(saver));
  const std::string program = dir.path() + "saver.scr";
  struct Case {
    std::vector<std::string> args;
    bool infoBox;
    bool ends;  // with status 0, before the game starts
  } cases[] = {
      {{}, true, true},
      {{"/c:1234"}, true, true},
      {{"/C"}, true, true},
      {{"/P", "1234"}, false, true},
      {{"-p", "1234"}, false, true},
      {{"/a", "1"}, false, true},
      {{"/s"}, false, false},
      {{"/p"}, false, false},
      {{"/a"}, false, false},
      {{"/c", "1"}, false, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> argv{QvrunPath(), program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::filesystem::remove(dir.path() + "ran.txt");
    const ProcessResult r = RunProcess(argv, {"QVRUN_BACKEND=headless"}, 20000);
    const bool box = r.stderrText.find("スクリーンセーバー") != std::string::npos;
    EXPECT_EQ(box, c.infoBox) << r.stderrText;
    if (c.infoBox) {
      EXPECT_NE(r.stderrText.find("情報"), std::string::npos) << r.stderrText;
    }
    // Either way the run ends with success; only a game that started left its mark.
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(dir.Exists("ran.txt"), !c.ends) << r.stderrText;
  }
}

}  // namespace
