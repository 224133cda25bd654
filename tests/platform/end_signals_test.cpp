// A run asked to end by a signal has a bound: one that has not ended some time after the first signal (a thread stuck
// in a library that nothing can wake), or that gets a second signal, removes the files it registered and ends by the
// signal at once. A file whose owner has let go of it (its name may be another copy's file by now) stays.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/end_signals.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/shared_block.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

// The wait status once the child has ended; -1 when it still runs at the hang limit (it is killed then).
int WaitForEnd(pid_t pid) {
  int status = 0;
  if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string Describe(int status) {
  if (status == -1) return "still running at the hang limit";
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// A stand-in for a run stuck somewhere: it catches the end signals with the bound given, registers its files, sends
// itself the signals, and then hangs. Its exit status 10 and up tells which step of its own failed.
pid_t StartStuckRun(const TempDir& dir, int orderlyEndMs, bool answerHangs, const std::vector<int>& signals) {
  const pid_t child = fork();
  if (child != 0) return child;
  // The end signals start at their defaults, whatever this test program was started with.
  sigset_t ends;
  sigemptyset(&ends);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    signal(sig, SIG_DFL);
    sigaddset(&ends, sig);
  }
  pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
  if (!plat::CatchEndSignals(
          [answerHangs](int) {
            while (answerHangs) sleep(1000);
          },
          orderlyEndMs))
    _exit(10);
  dir.Write("owned.lock", std::string("held"));
  dir.Write("released.lock", std::string("held"));
  dir.Write("renamed.tmp", std::string("written"));
  if (plat::AddEndFile(dir / "owned.lock") < 0) _exit(11);
  // Let go of by its owner, then made again by another copy of the game.
  const int released = plat::AddEndFile(dir / "released.lock");
  if (released < 0) _exit(12);
  plat::RemoveEndFile(released, dir / "released.lock");
  if (dir.Exists("released.lock")) _exit(13);
  dir.Write("released.lock", std::string("another copy's"));
  // A temporary file renamed into place: its name is no longer ours to remove.
  const int renamed = plat::AddEndFile(dir / "renamed.tmp");
  if (renamed < 0) _exit(14);
  plat::ForgetEndFile(renamed);
  for (int sig : signals) raise(sig);
  for (;;) pause();
}

TEST(EndSignals, AStuckRunEndsByTheSignalAndTakesItsFilesWithIt) {
  const struct {
    const char* what;
    int orderlyEndMs;
    bool answerHangs;  // the answer to the first signal never returns either
    std::vector<int> signals;
    int endsBy;
  } cases[] = {
      {"one signal, the orderly end overdue", 100, false, {SIGTERM}, SIGTERM},
      {"one signal while its answer hangs, the orderly end overdue", 100, true, {SIGHUP}, SIGHUP},
      {"a second signal long before the bound", 3600 * 1000, false, {SIGHUP, SIGINT}, SIGINT},
      {"a second signal while the answer to the first hangs", 3600 * 1000, true, {SIGTERM, SIGTERM}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const pid_t child = StartStuckRun(dir, c.orderlyEndMs, c.answerHangs, c.signals);
    ASSERT_GT(child, 0);
    const int status = WaitForEnd(child);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == c.endsBy) << Describe(status);
    EXPECT_FALSE(dir.Exists("owned.lock")) << "a registered file was left behind";
    ASSERT_TRUE(dir.Exists("released.lock")) << "the forced end removed a name its owner had let go of";
    const std::vector<uint8_t> now = dir.Read("released.lock");
    EXPECT_EQ(std::string(now.begin(), now.end()), "another copy's");
    EXPECT_TRUE(dir.Exists("renamed.tmp")) << "the forced end removed a file that was forgotten";
  }
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// Whether a process has ended (a zombie nobody has reaped yet counts as ended).
bool Ended(long id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

// What a run makes and must not leave behind, ended by force while it writes a save: its lock file and window
// marker, its shared memory block, a dialog program it waits for, and the save's temporary file. A second signal
// (a logout sends its signals one right after the other) lets the save go into place first; a write that hangs past
// the bound is left, and the old save stays whole.
TEST(EndSignals, AForcedEndLeavesNothingOfTheRunBehind) {
  const struct {
    const char* what;
    int orderlyEndMs;
    bool writeHangs;  // the save's flush never returns after the signals
    int signals;
    const char* save;
  } cases[] = {
      {"a second signal while the save is flushed", 3600 * 1000, false, 2, "new save"},
      {"the bound runs out while the save's flush hangs", 200, true, 1, "old save"},
      {"a second signal while the save's flush hangs", 200, true, 2, "old save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game, runtime;
    game.Write("save.dat", std::string("old save"));
    const std::string block = "/qvtest-forced-end-" + std::to_string(getpid());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int sig : {SIGTERM, SIGHUP, SIGINT}) signal(sig, SIG_DFL);
      setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
      if (!plat::CatchEndSignals([](int) {}, c.orderlyEndMs)) _exit(10);
      plat::InstanceLock lock;
      if (lock.TryAcquire("test-forced-end") != plat::InstanceLock::kAcquired) _exit(11);
      plat::PublishWindowClass("test-forced-end");
      plat::SharedBlock shared;
      if (!shared.Create(block, 4096)) _exit(12);
      // A dialog program the run waits for on another thread, as a question to the player does.
      std::thread dialog([&] {
        std::string out;
        int code = 0;
        plat::RunProgramForOutput({"/bin/sh", "-c", "echo $$ > '" + game.path() + "dialog.tmp'; mv '" +
                                                        game.path() + "dialog.tmp' '" + game.path() +
                                                        "dialog'; exec sleep 60"},
                                  out, code);
      });
      while (!game.Exists("dialog")) usleep(1000);
      plat::SetGameFolder(game.path(), "\\g\\");
      plat::RunAtAtomicWriteStepForTests(3, [&c] {
        for (int i = 0; i < c.signals; ++i) raise(SIGTERM);
        while (c.writeHangs) pause();
      });
      plat::WriteFileAtomic("save.dat", "new save", 8);
      _exit(13);
    }
    const int status = WaitForEnd(child);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << Describe(status);
    const std::vector<uint8_t> noted = game.Read("dialog");
    const long dialog = std::stol(std::string(noted.begin(), noted.end()));
    EXPECT_TRUE(WaitUntil([dialog] { return Ended(dialog); })) << "the dialog program still runs";
    EXPECT_EQ(Entries(runtime.path()), std::vector<std::string>{}) << "lock file or window marker left behind";
    EXPECT_FALSE(std::filesystem::exists("/dev/shm" + block)) << "shared memory block left behind";
    shm_unlink(block.c_str());
    std::vector<std::string> left = Entries(game.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"dialog", "save.dat"})) << "temporary file left behind";
    const std::vector<uint8_t> save = game.Read("save.dat");
    EXPECT_EQ(std::string(save.begin(), save.end()), c.save);
  }
}

}  // namespace
