// scripts/run.sh as a newcomer uses it, from any folder: qvrun starts in that folder, so a relative GAME is the game
// there, and the arguments reach qvrun as they were given. The build is stood in for (the script copied into a
// folder of its own beside a deps step, a cmake and a qvrun that only tell what they were given), so nothing is built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadText(const TempDir& dir, const std::string& name) {
  const std::vector<uint8_t> bytes = dir.Read(name);
  return std::string(bytes.begin(), bytes.end());
}

void WriteProgram(const TempDir& dir, const std::string& name, const std::string& text) {
  dir.Write(name, text);
  ASSERT_EQ(chmod((dir.path() + name).c_str(), 0755), 0);
}

TEST(RunScript, QvrunStartsInTheFolderTheCommandWasStartedIn) {
  TempDir repo, tools, start;
  std::ifstream script(QV_SOURCE_DIR "/scripts/run.sh", std::ios::binary);
  WriteProgram(repo, "scripts/run.sh", std::string(std::istreambuf_iterator<char>(script), {}));
  WriteProgram(repo, "scripts/deps.sh", "#!/bin/sh\nexit 0\n");
  // qvrun tells the folder it started in, whether its first argument is a folder there, and every argument.
  WriteProgram(repo, "build/release/qvrun",
               "#!/bin/sh\n{ pwd; [ -d \"$1\" ] && echo folder || echo no-folder; for a in \"$@\"; do echo \"[$a]\"; "
               "done; } > \"$QV_RUN_REPORT\"\n");
  WriteProgram(tools, "cmake", "#!/bin/sh\nexit 0\n");
  start.Write("games/my game/qvcfg.dat", std::string());
  const std::string sample = repo.path() + "build/release/samples/demo/game";
  const struct {
    std::vector<std::string> args;
    std::string report;  // after the folder line
  } cases[] = {
      {{"games/my game", "/s", "-x"}, "folder\n[games/my game]\n[/s]\n[-x]\n"},
      {{"./games/my game/"}, "folder\n[./games/my game/]\n"},
      {{}, "no-folder\n[" + sample + "]\n"},
      {{"", "/c"}, "no-folder\n[" + sample + "]\n[/c]\n"},
      {{"--help"}, "no-folder\n[--help]\n"},
  };
  const char* path = std::getenv("PATH");
  for (const auto& c : cases) {
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$1\" && shift && exec bash \"$@\"", "sh", start.path(),
                                  repo.path() + "scripts/run.sh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.empty() ? std::string("no GAME") : "GAME " + c.args[0]);
    const ProcessResult r = RunProcess(
        argv, {"PATH=" + tools.path() + ":" + (path ? path : "/usr/bin:/bin"), "QV_RUN_REPORT=" + repo.path() + "report"});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const std::string report = ReadText(repo, "report");
    // pwd names the folder as the shell reached it: the start folder, not the repository.
    EXPECT_EQ(report, start.path().substr(0, start.path().size() - 1) + "\n" + c.report);
  }
}

}  // namespace
