// The screen-saver switches, on qvrun run as a child with a game's program file whose block has a preview size.
#include <gtest/gtest.h>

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
  WriteMinimalGame(dir);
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
      {{"/c", "1"}, false, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> argv{QvrunPath(), program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess(argv, {"QVRUN_BACKEND=headless"}, 2000);
    const bool box = r.stderrText.find("スクリーンセーバー") != std::string::npos;
    EXPECT_EQ(box, c.infoBox) << r.stderrText;
    if (c.infoBox) {
      EXPECT_NE(r.stderrText.find("情報"), std::string::npos) << r.stderrText;
    }
    // A game that starts runs on (or stops on its own data), never ending with success at once.
    if (c.ends) {
      EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    } else {
      EXPECT_NE(r.exitCode, 0) << r.stderrText;
    }
  }
}

}  // namespace
