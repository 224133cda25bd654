// The end command as a player sees it: qvrun run as a child on a tiny game that ends itself, once with a restart
// and once without, and what became of the processes.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

// The game notes each run in a file of its own (the second run finds the first one's) and ends at once.
std::string EndingGame(const char* endCommand) {
  return std::string(
             "global int n = 0\n"
             "SYSTEM_START:\n"
             "fileinfo third=\"ran1.txt\", exists, var=n\n"
             "if n == 0\n"
             "  saveimage file=\"seed.txt\", file2=\"ran1.txt\", copy=1\n"
             "  ") +
         endCommand +
         "\n"
         "else\n"
         "  saveimage file=\"seed.txt\", file2=\"ran2.txt\", copy=1\n"
         "  end\n"
         "endif\n"
         "loop\n"
         "  wait frames=1\n"
         "endloop\n";
}

// While it lives, programs that qvrun starts and leaves become this test's children, so that the test can wait
// for them; at its end it waits for those still running (each game here ends by itself).
class AdoptOrphans {
 public:
  AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptOrphans() {
    // One deadline for all: a game that restarted for ever fails to start once its folder is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WaitForOne(100) != -2 && std::chrono::steady_clock::now() < deadline) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  // The exit status of the next adopted child that ends, -1 when none ends before the deadline, -2 when there is
  // none at all.
  int WaitForOne(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid > 0) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (pid < 0 && errno == ECHILD) return -2;
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TEST(EndCommandProcess, RestartStartsTheGameAgainAndExitEndsIt) {
  const struct {
    const char* end;
    bool restarts;
  } cases[] = {{"end restart=1", true}, {"end", false}, {"end restart=0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", EndingGame(c.end)}}, AssembleOptions{}, error)) << error;
    dir.Write("seed.txt", std::string("ran"));
    AdoptOrphans orphans;
    const ProcessResult first = RunProcess({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless"}, 30000);
    EXPECT_EQ(first.exitCode, 0) << first.stderrText;
    EXPECT_TRUE(dir.Exists("ran1.txt"));
    if (c.restarts) {
      // The game started again on its own folder, ran, and ended with success.
      EXPECT_EQ(orphans.WaitForOne(30000), 0);
      EXPECT_TRUE(dir.Exists("ran2.txt"));
    } else {
      EXPECT_EQ(orphans.WaitForOne(0), -2) << "a process was left running";
      EXPECT_FALSE(dir.Exists("ran2.txt"));
    }
  }
}

}  // namespace
