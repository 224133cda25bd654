// A session bus that greets the game wrongly or goes quiet (a stuck desktop service, a socket another program left
// listening): the game still opens its window at once, says why it goes on without the bus, and ends at once when
// asked, its tray icon too. qvrun runs as a child on the test's display with a stand-in bus of each shape.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/display/x11_windows.h"
#include "tests/support/display_required.h"
#include "tests/support/fake_bus.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "bus game";

TEST(SilentSessionBus, TheGameOpensAtOnceAndEndsAtOnce) {
  X11Windows windows;
  if (!windows.open()) QV_DISPLAY_MISSING("no display");
  TempDir dir, runtime;
  AssembleOptions options;
  options.config.title = kTitle;
  options.config.soundMode = 0;
  const auto text = [&](const char* name) {
    const std::vector<uint8_t> bytes = dir.Read(name);
    return std::string(bytes.begin(), bytes.end());
  };
  std::string error;
  // The tray icon is on the bus for as long as the game runs.
  ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", "SYSTEM_START:\ntray show=1\nloop\n  wait frames=1\nendloop\n"}},
                              options, error))
      << error;
  const struct {
    const char* name;
    FakeBus::Mode mode;
    bool left;  // the game goes without it
  } cases[] = {
      {"never takes the connection", FakeBus::kSilent, true},
      {"never answers Hello", FakeBus::kSilentAfterAuth, true},
      {"answers the cookie with DATA, then nothing", FakeBus::kCookieData, true},
      {"answers OKAY", FakeBus::kOkay, true},
      {"answers the file question with junk", FakeBus::kJunkForFiles, true},
      {"answers Hello, then nothing", FakeBus::kAnswers, false},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string busPath = runtime / ("bus" + std::to_string(number++));
    FakeBus bus(c.mode, FakeBus::kPath, busPath);
    ASSERT_TRUE(bus.ok());
    const std::string errPath = dir.path() + "game.err";
    const auto start = Clock::now();
    const pid_t game = StartBackground({QvrunPath(), dir.path()},
                                       {"QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy",
                                        "XDG_RUNTIME_DIR=" + runtime.path().substr(0, runtime.path().size() - 1),
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busPath,
                                        // A bus that answers is given the hang limit: only one that never finishes
                                        // greeting may be left, however busy the machine is.
                                        c.left ? "QVRUN_TEST_BUS_WAIT_MS=" : "QVRUN_TEST_BUS_WAIT_MS=15000"},
                                       errPath);
    ASSERT_GT(game, 0);
    BackgroundReaper reaper{game};
    // The bus library would let the window through after its 25 s for Hello at the earliest, for some greetings
    // never: a window before that is the look's.
    EXPECT_NE(windows.WaitForTitle(kTitle, 20000), 0u) << "no window\n" << text("game.err");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    const std::string said = text("game.err");
    EXPECT_EQ(said.find("the session bus at \"unix:path=" + busPath + "\" does not answer") != std::string::npos,
              c.left)
        << said;
    if (c.left) {
      EXPECT_NE(text("debuglog.txt").find("does not answer"), std::string::npos);
    }

    // The end: each call the tray icon would wait for took the bus library's 25 s.
    const auto asked = Clock::now();
    ASSERT_EQ(kill(game, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(game, &status, WNOHANG) == game; })) << text("game.err");
    reaper.pid = 0;
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(15));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << text("game.err");
    EXPECT_TRUE(WaitUntil([&] { return !windows.TitleShown(kTitle); })) << "a window stayed";
    unlink(errPath.c_str());
    unlink((dir.path() + "debuglog.txt").c_str());
  }
}

}  // namespace

namespace {

// The children of `pid` (from /proc: each process's parent is the fourth field of its stat, after the name).
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (const dirent* e = readdir(proc)) {
    const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
    if (p <= 0) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    std::getline(f, stat);
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + name + 1, " %c %d", &state, &parent) == 2 && parent == pid) children.push_back(p);
  }
  closedir(proc);
  return children;
}

size_t ThreadsOf(pid_t pid) {
  size_t n = 0;
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!tasks) return 0;
  while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
  closedir(tasks);
  return n;
}

// The look at the bus is a forked child: forked while another thread of the game held a lock (the memory
// allocator's), the child could wait for it for ever, and the bus would be left out for nothing. The game looks
// before it has a thread besides its first; ended meanwhile, it leaves no look behind.
TEST(SilentSessionBus, TheGameLooksBeforeItHasAnotherThread) {
  TempDir dir, runtime;
  AssembleOptions options;
  options.config.title = kTitle;
  options.config.soundMode = 0;
  std::string error;
  ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", "SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"}}, options, error))
      << error;
  const std::string busPath = runtime / "bus";
  FakeBus bus(FakeBus::kSilentAfterAuth, FakeBus::kPath, busPath);
  ASSERT_TRUE(bus.ok());
  const pid_t game = StartBackground({QvrunPath(), dir.path()},
                                     {"QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy",
                                      "XDG_RUNTIME_DIR=" + runtime.path().substr(0, runtime.path().size() - 1),
                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busPath,
                                      "QVRUN_TEST_BUS_WAIT_MS=60000"},  // the look lasts until the test ends it
                                     dir.path() + "game.err");
  ASSERT_GT(game, 0);
  BackgroundReaper reaper{game};
  std::vector<pid_t> look;
  ASSERT_TRUE(WaitUntil([&] { return !(look = ChildrenOf(game)).empty(); })) << "the game did not look at the bus";
  EXPECT_EQ(ThreadsOf(game), 1u) << "the game had other threads while it looked at the bus";

  ASSERT_EQ(kill(game, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(game, &status, WNOHANG) == game; }));
  reaper.pid = 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  for (const pid_t p : look)
    EXPECT_TRUE(WaitUntil([&] { return kill(p, 0) != 0; })) << "the look " << p << " outlived the game";
}

}  // namespace
