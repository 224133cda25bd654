// The display goes away under a running game: the server stops (the session ends), or another program destroys the
// game's window. The game says so and ends at once, instead of hanging or aborting in the clean-up of Xlib's exit()
// (and keeping the game's lock while it hangs).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "core/game_paths.h"
#include "platform/instance_lock.h"
#include "tests/support/private_servers.h"
#include "tests/support/display_required.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

// The shown top-level windows of the display (there is no window manager on it), destroyed when asked; how many.
int ShownTopLevelWindows(const std::string& display, bool destroy);

// Waits for the child to end; its exit status, or -1 when it was still running at the end.
int WaitForExit(pid_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

constexpr const char* kGpuStartOver = "qvrun: GPU start over";

// A private server with the game running on it.
class LostDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("Xvfb")) QV_DISPLAY_MISSING("no Xvfb");
    // Its number is the one the server took itself: a number merely seen free may be taken meanwhile by another
    // program's test, whose server this game would then use.
    server_ = std::make_unique<PrivateDisplay>();
    std::string why;
    ASSERT_TRUE(server_->Start(why)) << why;
    display_ = server_->name();

    dir_.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
    WriteMinimalGame(dir_);
    GameLocation game;
    std::vector<std::string> rest;
    std::string error;
    ASSERT_TRUE(LocateGame({dir_.path()}, game, rest, error)) << error;
    ASSERT_TRUE(BuildProgramPaths(game));  // for the window class name the game publishes
  }
  void TearDown() override {
    if (game_ > 0) StopBackground(game_);
  }
  // Starts the game and waits until its window is shown (after the first frame; the GPU start follows it).
  void StartGame(const std::vector<std::string>& env) {
    std::vector<std::string> all = {"DISPLAY=" + display_, "QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy",
                                    "QVRUN_TRACE_GPU_START=1"};
    all.insert(all.end(), env.begin(), env.end());
    game_ = StartBackground({QvrunPath(), dir_.path()}, all, dir_.path() + "game.err");
    ASSERT_GT(game_, 0);
    WaitUntil([] { return plat::OtherProcessHasWindow(g_InstanceName); });
    ASSERT_TRUE(plat::OtherProcessHasWindow(g_InstanceName)) << Stderr();
    WaitUntil([&] { return ShownTopLevelWindows(display_, false) > 0; });
    ASSERT_GT(ShownTopLevelWindows(display_, false), 0) << Stderr();
  }
  // The game with its GPU start over, which is left to finish (Mesa's GLX itself crashes when the server goes in the
  // middle of making a context).
  void StartGameAndGpu() {
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    ASSERT_TRUE(WaitUntil([&] { return Stderr().find(kGpuStartOver) != std::string::npos; }))
        << "the GPU start did not end: " << Stderr();
  }
  // Waits until the game has stopped itself (SIGSTOP); false when it ended instead, or did not stop.
  bool WaitForStop() {
    bool stopped = false;
    WaitUntil([&] {
      int status = 0;
      if (waitpid(game_, &status, WNOHANG | WUNTRACED) != game_) return false;
      stopped = WIFSTOPPED(status);
      if (!stopped) game_ = 0;  // ended, and reaped
      return true;
    });
    return stopped;
  }
  // The game's exit status once it has ended, or -1 when it was still running after 30 s.
  int WaitForGame() {
    const int status = WaitForExit(game_, 30000);
    if (status == -1) StopBackground(game_);
    game_ = 0;
    return status;
  }
  std::string Stderr() {
    std::stringstream text;
    text << std::ifstream(dir_.path() + "game.err").rdbuf();
    return text.str();
  }

  TempDir dir_;
  std::unique_ptr<PrivateDisplay> server_;  // reset: the server ends as a session's server does
  std::string display_;
  pid_t game_ = 0;
};

TEST_F(LostDisplay, TheGameEndsAtOnceWhenTheServerGoes) {
  ASSERT_NO_FATAL_FAILURE(StartGameAndGpu());
  server_.reset();
  EXPECT_EQ(WaitForGame(), 1) << "the game did not end (-1) or ended otherwise: " << Stderr();
  EXPECT_NE(Stderr().find("connection to the display was lost"), std::string::npos) << Stderr();
}

// Another program destroys the game's window: the error ends the game at once, with the error named (Xlib's own
// handler ended it through exit(), whose clean-up aborted).
TEST_F(LostDisplay, AWindowDestroyedByAnotherProgramEndsTheGameAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartGameAndGpu());
  ASSERT_GT(ShownTopLevelWindows(display_, true), 0) << Stderr();
  EXPECT_EQ(WaitForGame(), 1) << "the game did not end (-1) or ended otherwise: " << Stderr();
  // The first request that meets the gone window names it (a window or a drawable).
  EXPECT_NE(Stderr().find("qvrun: X error: Bad"), std::string::npos) << Stderr();
}

// The same while OpenGL starts (the game stops itself there for the test): SDL's event pump inside the start meets
// the gone window, and the game ends as above, instead of taking that error for OpenGL's and leaving a process
// without a window, holding the game's lock, to wait on the GPU boxes that nobody can see.
TEST_F(LostDisplay, AWindowDestroyedWhileOpenGlStartsEndsTheGameAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartGame({"QVRUN_TEST_STOP_AT_GL_START=1"}));
  ASSERT_TRUE(WaitForStop()) << "the game did not stop in the GL start: " << Stderr();
  ASSERT_GT(ShownTopLevelWindows(display_, true), 0) << Stderr();
  kill(game_, SIGCONT);
  EXPECT_EQ(WaitForGame(), 1) << "the game did not end (-1) or ended otherwise: " << Stderr();
  const std::string err = Stderr();
  EXPECT_NE(err.find("qvrun: X error: Bad"), std::string::npos) << err;
  for (const char* wrong : {"OpenGL could not start", "[DX]", "GPU描画", kGpuStartOver})
    EXPECT_EQ(err.find(wrong), std::string::npos) << wrong << " in:\n" << err;
}

}  // namespace

// Xlib's macros (None, Status, ...) come last, after every header that uses those names.
#include <X11/Xlib.h>

namespace {

int ShownTopLevelWindows(const std::string& name, bool destroy) {
  Display* d = XOpenDisplay(name.c_str());
  if (!d) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  int destroyed = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
        if (destroy) XDestroyWindow(d, children[i]);
        ++destroyed;
      }
    }
    if (children) XFree(children);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return destroyed;
}

}  // namespace
