// The test command's runner: a test program ends with everything it started and leaves no temporary files, and a
// failed run shows each failed test's own message and keeps the failed programs' logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/scripts/script_shell.h"
#include "tests/support/wait_until.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The runner's settings, as scripts/test.sh gives them: $1 the build folder, $2 the logs' folder, $3 the run's own.
constexpr const char* kRunner = "BUILD=$1 LOGS=$2 RUN_DIR=$3 SEED=7; ";

// A program that starts helpers (one of them deaf to SIGTERM) and fills its temporary folder, then dies or hangs
// without ending them: the runner ends them all and removes the folder.
TEST(TestRunner, ProgramEndsWithWhatItStarted) {
  struct Case {
    const char* what;
    const char* end;      // how the program ends
    const char* timeout;  // PROGRAM_TIMEOUT (s)
    const char* rc;       // the exit status the runner notes
  } cases[] = {
      {"killed", "kill -KILL $$\n", "600", "137"},
      {"aborted", "kill -ABRT $$\n", "600", "134"},
      {"hung", "exec sleep 600\n", "1", "124"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir build, logs, run, outside;
    WriteProgram(build, "tests/test_fake",
                 "ulimit -c 0\n"
                 "stat -c %a \"${TMPDIR:-/tmp}\" >\"$PIDS.mode\"\n"
                 "mkdir \"${TMPDIR:-/tmp}/qvtest-left\" && : >\"${TMPDIR:-/tmp}/qvtest-left/m.mpg\"\n"
                 "sleep 600 & echo $! >>\"$PIDS\"\n"
                 "sh -c 'trap \"\" TERM; exec sleep 600' & echo $! >>\"$PIDS\"\n"
                 "echo '[ RUN      ] Servers.LeftBehind'\n" +
                     std::string(c.end));
    const ProcessResult r =
        RunPiece("test_programs.sh",
                 std::string(kRunner) +
                     "PROGRAM_TIMEOUT=$4; run_test_program test_fake; echo \"rc=$(cat \"$LOGS/test_fake.rc\")\"",
                 {build.path(), logs.path(), run.path(), c.timeout},
                 {"PIDS=" + outside.path() + "pids", "TMPDIR=" + outside.path()});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Field(r.stderrText, "rc"), c.rc) << r.stderrText;
    const std::vector<pid_t> pids = ReadPids(outside / "pids");
    ASSERT_EQ(pids.size(), 2u);
    for (pid_t pid : pids) {
      const bool gone = WaitUntil([&] { return ProcessGone(pid); });
      EXPECT_TRUE(gone) << "process " << pid << " outlived its test program";
      if (!gone) kill(pid, SIGKILL);
    }
    EXPECT_FALSE(outside.Exists("qvtest-left")) << "the program's temporary folder was left in TMPDIR";
    // The program's folder is as /tmp is: a test acts as a second user there.
    const std::vector<uint8_t> mode = outside.Read("pids.mode");
    EXPECT_EQ(std::string(mode.begin(), mode.end()), "1777\n");
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(run / "tmp", ec) || !std::filesystem::exists(run / "tmp"))
        << "the program's temporary folder was left in the run's folder";
  }
}

// A program that passes yet leaves many files in its temporary folder fails, and the folder goes all the same (the
// names of more than a pipe holds).
TEST(TestRunner, ProgramThatLeavesFiles) {
  TempDir build, logs, run;
  WriteProgram(build, "tests/test_fake",
               "cd \"$TMPDIR\" && seq -f 'left-%.0f-of-many-files-with-long-names' 1000 3999 | xargs touch\n"
               "echo '[ RUN      ] Files.Left'\necho '[       OK ] Files.Left (1 ms)'\n");
  const ProcessResult r = RunPiece("test_programs.sh",
                                   std::string(kRunner) +
                                       "PROGRAM_TIMEOUT=600; run_test_program test_fake; PROGRAMS=(test_fake);"
                                       " summarise_programs; report_program test_fake",
                                   {build.path(), logs.path(), run.path()}, {});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_THAT(r.stderrText, HasSubstr("FAILED (left files in its temporary folder)"));
  EXPECT_THAT(r.stderrText, HasSubstr("left-1000-of-many-files-with-long-names\nleft-1001-"));
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(run / "tmp/test_fake", ec));
}

std::string Lines(const std::string& prefix, int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

// Logs of a run's programs; the summary shows each failed test's block, however much output follows it, and names
// the log it keeps; a passing program's log goes.
TEST(TestRunner, SummaryOfAFailedRun) {
  TempDir logs;
  const std::string passing = "[ RUN      ] A.One\n[       OK ] A.One (1 ms)\n";
  logs.Write("test_pass.log", passing);
  logs.Write("test_pass.rc", "0 1\n");
  // The failed test's message is followed by many lines of other tests.
  logs.Write("test_fail.log", passing +
                                  "[ RUN      ] B.Fails\n"
                                  "x_test.cpp:10: Failure\n"
                                  "Expected equality of these values:\n"
                                  "  Width()\n    Which is: 640\n  1280\n"
                                  "the run requires a display, yet :5 has no window manager\n"
                                  "[  FAILED  ] B.Fails (3 ms)\n" +
                                  "[ RUN      ] B.Chatty\n" + Lines("chatter ", 200) +
                                  "[       OK ] B.Chatty (1 ms)\n" +
                                  "[  FAILED  ] 1 test, listed below:\n[  FAILED  ] B.Fails\n");
  logs.Write("test_fail.rc", "1 2\n");
  // A crash inside a test: its block runs to the end of the log, where the report is.
  logs.Write("test_crash.log", passing + "[ RUN      ] C.Crashes\n==1==ERROR: AddressSanitizer: heap-use-after-free\n" +
                                   Lines("    #frame ", 300) + "==1==ABORTING\n");
  logs.Write("test_crash.rc", "134 3\n");
  // Every test passed, and the leak check at the end failed the program.
  logs.Write("test_leak.log", passing + "[  PASSED  ] 1 test.\n==2==ERROR: LeakSanitizer: detected memory leaks\n" +
                                  "Direct leak of 8 byte(s)\n");
  logs.Write("test_leak.rc", "1 1\n");
  const ProcessResult r = RunPiece(
      "test_programs.sh",
      "LOGS=$1 SEED=7 PROGRAM_TIMEOUT=900; PROGRAMS=(test_pass test_fail test_crash test_leak); summarise_programs;"
      " for name in \"${broken[@]}\"; do report_program \"$name\"; done; drop_passed_logs;"
      " echo \"broken=${broken[*]}\" >&2",
      {logs.path()}, {});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const std::string& out = r.stderrText;
  EXPECT_THAT(out, HasSubstr("broken=test_fail test_crash test_leak"));
  for (const char* said : {"Which is: 640", "has no window manager", "heap-use-after-free", "#frame 300",
                           "==1==ABORTING", "detected memory leaks", "Direct leak of 8 byte(s)"})
    EXPECT_THAT(out, HasSubstr(said));
  EXPECT_THAT(out, Not(HasSubstr("chatter 100"))) << "a passing test's output is no failure's message";
  // A long block is cut in its middle, and says so.
  EXPECT_THAT(out, Not(HasSubstr("#frame 150\n")));
  EXPECT_THAT(out, HasSubstr("lines left out"));
  EXPECT_FALSE(logs.Exists("test_pass.log"));
  for (const char* kept : {"test_fail.log", "test_crash.log", "test_leak.log"}) {
    EXPECT_TRUE(logs.Exists(kept)) << kept;
    EXPECT_THAT(out, HasSubstr(logs / kept)) << "the summary names the log it keeps";
  }
}

}  // namespace
