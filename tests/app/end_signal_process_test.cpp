// The signals that ask qvrun to end (a logout's SIGTERM, a closed terminal's SIGHUP, Ctrl+C's SIGINT) end the run
// as a closed window does: its threads stop, its lock and window files go, and it ends by that signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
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

// Starts qvrun on `game` with its lock files in `runtime` and its stderr in `errPath`: headless, unless `env`
// ("NAME=value", over ours) says otherwise. The end signals start at their defaults whatever this program was
// started with (a background job's Ctrl+C is ignored, and stays so across exec).
pid_t StartQvrun(const std::string& game, const std::string& runtime, const std::string& errPath,
                 const std::vector<std::string>& env = {}) {
  std::vector<std::string> args{QvrunPath(), game};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Ours first, then the defaults and this program's environment where they name another variable.
  std::vector<std::string> envStore = env;
  auto named = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& e : envStore)
      if (e.rfind(name, 0) == 0) return true;
    return false;
  };
  for (const std::string& entry : {std::string("QVRUN_BACKEND=headless"), "XDG_RUNTIME_DIR=" + runtime})
    if (!named(entry)) envStore.push_back(entry);
  for (char** e = environ; *e; ++e)
    if (!named(*e)) envStore.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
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
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// The wait status once the child has ended; -1 when it still runs at `limit` (it is killed then).
int WaitForEnd(pid_t pid, std::chrono::milliseconds limit = kHangLimit) {
  int status = 0;
  if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return status;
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

std::string StatusText(int status) {
  return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                             : "exit status " + std::to_string(WEXITSTATUS(status));
}

// A sound server that takes the connection and then says nothing: the sound start waits in the sound library, where
// nothing can wake it, up to the start's freeze limit of 30 s. An end signal still ends the run by the signal, far
// sooner, with its lock and window files gone; a second signal ends it at once.
TEST(EndSignalProcess, ASilentSoundServerDoesNotHoldTheEnd) {
  const struct {
    const char* name;
    int sig;
    int count;
  } cases[] = {
      {"SIGTERM", SIGTERM, 1},
      {"SIGINT twice", SIGINT, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, runtime, home;
    std::string error;
    ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", "SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"}}, {}, error))
        << error;
    const std::string socketPath = dir / "pulse";
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 8), 0);
    const std::string folder = runtime.path().substr(0, runtime.path().size() - 1);
    // SDL's own video stand-in: no display is needed, SDL's sound runs as with a desktop's.
    const pid_t pid = StartQvrun(dir.path(), folder, dir / "err.txt",
                                 {"QVRUN_BACKEND=sdl", "SDL_VIDEODRIVER=dummy", "DISPLAY=:qvrun-none",
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path() + "no-bus",
                                  "SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + socketPath,
                                  "HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + ".config"});
    ASSERT_GT(pid, 0);
    std::vector<int> taken;
    const bool connected = WaitUntil([&] {
      const int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) taken.push_back(fd);
      return !taken.empty();
    });
    if (connected)
      for (int k = 0; k < c.count; ++k) kill(pid, c.sig);
    // Far below the freeze limit, which ended the run 27 s after the signal; far above the end's own bound of 2 s.
    const int status = WaitForEnd(pid, std::chrono::seconds(15));
    for (int fd : taken) close(fd);
    close(server);
    ASSERT_TRUE(connected) << "qvrun never connected to the sound server\n" << ReadText(dir, "err.txt");
    ASSERT_NE(status, -1) << "qvrun did not end within 15 s of the signal\n" << ReadText(dir, "err.txt");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << StatusText(status) << "\n"
                                                                   << ReadText(dir, "err.txt");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{}) << "lock or window files left behind";
  }
}

}  // namespace
