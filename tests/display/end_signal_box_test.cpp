// A signal that asks qvrun to end (a logout's SIGTERM) while a box waits for the player: the box goes with the game,
// which ends by the signal, instead of the run waiting for an answer nobody will give. qvrun runs as a child on the
// test's display; the box is the close box's question.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/display/x11_windows.h"
#include "tests/support/display_required.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

constexpr const char* kTitle = "end signal game";
constexpr const char* kQuestion = "終了します。よろしいですか？";

std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The child processes of `pid` (the box's own process is one).
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; list >> child;) out.push_back(child);
  return out;
}

TEST(EndSignalBox, ASignalWhileTheQuitQuestionIsOpenEndsTheGameAndItsBox) {
  X11Windows windows;
  if (!windows.open()) QV_DISPLAY_MISSING("no display");
  TempDir dir, runtime;
  AssembleOptions options;
  options.config.title = kTitle;
  options.config.soundMode = 0;
  std::string error;
  ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", "SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"}}, options, error))
      << error;
  const std::string errPath = dir.path() + "game.err";
  const pid_t game = StartBackground({QvrunPath(), dir.path()},
                                     {"QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy",
                                      "XDG_RUNTIME_DIR=" + runtime.path().substr(0, runtime.path().size() - 1)},
                                     errPath);
  ASSERT_GT(game, 0);
  BackgroundReaper reaper{game};

  const unsigned long w = windows.WaitForTitle(kTitle, static_cast<int>(kHangLimit.count()));
  ASSERT_NE(w, 0u) << ReadFile(errPath);
  // The close box asks first; the question's box has its own process.
  ASSERT_TRUE(windows.Close(w));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(errPath).find(kQuestion) != std::string::npos; })) << ReadFile(errPath);
  ASSERT_TRUE(WaitUntil([&] { return !Children(game).empty(); })) << "no box process";
  const std::vector<pid_t> box = Children(game);

  ASSERT_EQ(kill(game, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(game, &status, WNOHANG) == game; }))
      << "the game still waits for its box\n"
      << ReadFile(errPath);
  reaper.pid = 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << ReadFile(errPath);
  for (pid_t p : box) EXPECT_NE(kill(p, 0), 0) << "the box's process " << p << " outlived the game";
  // The lock and window files went with it, and no window stays.
  EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
  EXPECT_TRUE(WaitUntil([&] { return !windows.TitleShown(kTitle); })) << "a window stayed";
}

}  // namespace
