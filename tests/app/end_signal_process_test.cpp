// The signals that ask qvrun to end (a logout's SIGTERM, a closed terminal's SIGHUP, Ctrl+C's SIGINT) end the run
// as a closed window does: its threads stop, its lock and window files go, and it ends by that signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/game_paths.h"
#include "platform/headless/headless.h"
#include "platform/instance_lock.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Starts qvrun headless on `game` with its lock files in `runtime` and its stderr in `errPath`. The end signals
// start at their defaults whatever this program was started with (a background job's Ctrl+C is ignored, and stays
// so across exec).
pid_t StartQvrun(const std::string& game, const std::string& runtime, const std::string& errPath) {
  std::vector<std::string> args{QvrunPath(), game};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore{"QVRUN_BACKEND=headless", "XDG_RUNTIME_DIR=" + runtime};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QVRUN_BACKEND=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) envStore.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& e : envStore) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  for (int sig : kEndSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// The wait status once the child has ended; -1 when it still runs at the hang limit (it is killed then).
int WaitForEnd(pid_t pid) {
  int status = 0;
  if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

std::string ReadText(const TempDir& dir, const std::string& name) {
  const std::vector<uint8_t> bytes = dir.Read(name);
  return std::string(bytes.begin(), bytes.end());
}

// The names of a game's locks, as qvrun run with its lock files in `runtime` makes them.
struct LockPaths {
  std::string program, folder;
};
LockPaths GameLockPaths(const std::string& game, const std::string& runtime) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  GameLocation where;
  std::vector<std::string> rest;
  std::string error;
  LockPaths paths;
  EXPECT_TRUE(LocateGame({game}, where, rest, error)) << error;
  if (BuildProgramPaths(where)) {
    paths.program = plat::LockFilePath(g_InstanceName);
    paths.folder = g_FolderMutexName;
  }
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  return paths;
}

TEST(EndSignalProcess, ASignalEndsTheRunAsAClosedWindowDoes) {
  const struct {
    const char* name;
    int sig;
    bool threaded;      // the frame tick on a thread of its own
    bool duringStartUp;  // else once the window is there
    int count;           // times the signal is sent, one right after the other
  } cases[] = {
      {"SIGTERM", SIGTERM, false, false, 1},
      {"SIGHUP", SIGHUP, false, false, 1},
      {"SIGINT", SIGINT, false, false, 1},
      {"SIGTERM, threaded frame mode", SIGTERM, true, false, 1},
      {"SIGTERM again while it ends", SIGTERM, false, false, 5},
      {"SIGINT twice, threaded", SIGINT, true, false, 2},
      {"SIGTERM during start-up", SIGTERM, false, true, 1},
      {"SIGHUP during start-up, threaded", SIGHUP, true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, runtime;
    AssembleOptions options;
    options.config.threadedMode = c.threaded ? 1 : 0;
    std::string error;
    ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", "SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"}}, options, error))
        << error;
    const std::string folder = runtime.path().substr(0, runtime.path().size() - 1);
    const LockPaths locks = GameLockPaths(dir.path(), folder);
    ASSERT_FALSE(locks.program.empty());
    // During start-up: the game folder's lock is held here, so the start-up waits for it; the signal comes while it
    // waits, or before it got so far.
    plat::InstanceLock held;
    if (c.duringStartUp) {
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
      ASSERT_EQ(held.TryAcquire(locks.folder), plat::InstanceLock::kAcquired);
      unsetenv("XDG_RUNTIME_DIR");
    }
    const pid_t pid = StartQvrun(dir.path(), folder, dir.path() + "err.txt");
    ASSERT_GT(pid, 0);
    if (c.duringStartUp) {
      ASSERT_TRUE(WaitUntil([&] { return access(locks.program.c_str(), F_OK) == 0; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& name : Entries(folder))
          if (name.size() > 7 && name.compare(name.size() - 7, 7, ".window") == 0) return true;
        return false;
      })) << ReadText(dir, "err.txt");
    }
    for (int k = 0; k < c.count; ++k) kill(pid, c.sig);
    held.Release();
    const int status = WaitForEnd(pid);
    ASSERT_NE(status, -1) << "qvrun did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)))
        << "\n"
        << ReadText(dir, "err.txt");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{}) << "lock or window files left behind";
  }
}

}  // namespace
