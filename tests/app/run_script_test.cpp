// scripts/run.sh as a newcomer uses it, from any folder: qvrun starts in that folder, so a relative GAME is the game
// there, and the arguments reach qvrun as they were given; a second start goes straight to the build. The build is
// stood in for (the script copied into a folder of its own beside a deps step, a cmake and a qvrun that only tell
// what they were given), so nothing is built. scripts/deps.sh with stand-ins for dpkg-query, id, sudo and apt-get,
// so nothing is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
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

std::string ReadScript(const char* name) {
  std::ifstream script(std::string(QV_SOURCE_DIR "/scripts/") + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(script), {});
}

TEST(RunScript, QvrunStartsInTheFolderTheCommandWasStartedIn) {
  TempDir repo, tools, start;
  WriteProgram(repo, "scripts/run.sh", ReadScript("run.sh"));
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

// The first start configures a new build folder, without the tests (whose packages it does not install); a later one
// only builds.
TEST(RunScript, ConfiguresOnlyANewBuildFolderWithoutTheTests) {
  TempDir repo, tools;
  WriteProgram(repo, "scripts/run.sh", ReadScript("run.sh"));
  WriteProgram(repo, "scripts/deps.sh", "#!/bin/sh\necho \"deps $*\" >> \"$QV_RUN_REPORT\"\n");
  WriteProgram(repo, "build/release/qvrun", "#!/bin/sh\nexit 0\n");
  WriteProgram(tools, "cmake",
               "#!/bin/sh\necho \"cmake $*\" >> \"$QV_RUN_REPORT\"\n"
               "[ \"$1\" = --preset ] && : > build/release/build.ninja\nexit 0\n");
  const char* path = std::getenv("PATH");
  const std::vector<std::string> env{"PATH=" + tools.path() + ":" + (path ? path : "/usr/bin:/bin"),
                                     "QV_RUN_REPORT=" + repo.path() + "report", "CMAKE_BUILD_PARALLEL_LEVEL=3"};
  const std::string build = "cmake --build --preset release -j 3 --target qvrun qvmake demo_game\n";
  const std::string runs[] = {
      "deps run\ncmake --preset release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF\n" + build,
      "deps run\n" + build,
  };
  for (const std::string& expected : runs) {
    std::remove((repo.path() + "report").c_str());
    const ProcessResult r = RunProcess({"/bin/bash", repo.path() + "scripts/run.sh"}, env);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(ReadText(repo, "report"), expected);
  }
}

// The packages: `run` asks only for what building and running need, `test` for the tests' too; what is missing is
// installed with sudo (as root without it), and where neither can be, the command to run as root is printed and
// nothing is tried.
TEST(DepsScript, InstallsWhatIsMissingOrSaysHowToAsRoot) {
  const struct {
    const char* name;
    const char* set;
    const char* missing;
    const char* uid;
    bool sudo;
    int exitCode;
    const char* installed;  // what apt-get was asked, one call a line
    const char* says;       // on stderr
  } cases[] = {
      {"all there", "test", "", "1000", false, 0, "", ""},
      {"a test package, for running", "run", "openbox", "1000", false, 0, "", ""},
      {"a test package, for the tests, without sudo", "test", "openbox xvfb", "1000", false, 1, "",
       "As root, run:\n  apt-get update && apt-get install -y --no-install-recommends xvfb openbox\n"},
      {"with sudo", "run", "libsdl2-dev", "1000", true, 0,
       "sudo apt-get update -q\nsudo apt-get install -y -q --no-install-recommends libsdl2-dev\n", ""},
      {"as root", "test", "libsdl2-dev openbox", "0", false, 0,
       "apt-get update -q\napt-get install -y -q --no-install-recommends libsdl2-dev openbox\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteProgram(dir, "deps.sh", ReadScript("deps.sh"));
    // dpkg-query -W -f=FORMAT PACKAGE...: a line for each package installed, as that format writes it.
    WriteProgram(
        dir, "bin/dpkg-query",
        "#!/bin/bash\nshift 2\nfor p; do case \" $QV_MISSING \" in *\" $p \"*) ;; *) echo \"ii  $p\";; esac; done\n");
    WriteProgram(dir, "bin/id", std::string("#!/bin/bash\necho ") + c.uid + "\n");
    WriteProgram(dir, "bin/apt-get", "#!/bin/bash\necho \"${SUDO_MARK}apt-get $*\" >> \"$QV_REPORT\"\n");
    if (c.sudo) WriteProgram(dir, "bin/sudo", "#!/bin/bash\nSUDO_MARK='sudo ' \"$@\"\n");
    dir.Write("report", std::string());
    // Only the stand-ins are in PATH: the machine's own sudo is not there to be found.
    const ProcessResult r = RunProcess(
        {"/bin/bash", dir.path() + "deps.sh", c.set},
        {"PATH=" + dir.path() + "bin", "QV_MISSING=" + std::string(c.missing), "QV_REPORT=" + dir.path() + "report"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
    EXPECT_EQ(ReadText(dir, "report"), c.installed);
    if (*c.says) {
      EXPECT_NE(r.stderrText.find(c.says), std::string::npos) << r.stderrText;
    } else {
      EXPECT_EQ(r.stderrText, "");
    }
  }
}

}  // namespace
