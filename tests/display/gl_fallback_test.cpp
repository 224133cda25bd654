// A game that asks for GPU drawing where OpenGL cannot start through GLX (its driver cannot be loaded, or the server
// gives indirect contexts only): the GLX requests' X errors make the GPU start fail, the player is told in the two
// boxes, the CPU draws the game and the game ends normally. qvrun runs as a child on the test's display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/display/x11_screen.h"
#include "tests/display/x11_windows.h"
#include "tests/support/display_required.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/qvmake/image_writers.h"

namespace {

constexpr const char* kTitle = "gl fallback game";
constexpr const char* kObjectBox = "[DX]オブジェクトを生成できませんでした。";
constexpr const char* kCpuBox = "GPU描画が出来ませんでした。CPU描画に移行します。";

// Shows a red picture and ends once the test writes go.txt.
constexpr const char* kScript =
    "global int go = 0\n"
    "SYSTEM_START:\n"
    "cg name=\"red\", num=1, file=\"red\"\n"
    "loop\n"
    "  fileinfo third=\"go.txt\", exists, var=go\n"
    "  if go == 1\n"
    "    break\n"
    "  endif\n"
    "  wait frames=1\n"
    "endloop\n"
    "end\n";

// The exit status once the child has ended, -1 when it still ran at the deadline.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = -1;
  WaitUntil(
      [&] {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) != pid) return false;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
      },
      limit);
  return status;
}

std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST(GlFallback, AGlxThatCannotStartTellsThePlayerAndTheCpuDraws) {
  X11Windows windows;
  X11Screen screen;
  if (!windows.open() || !screen.open()) QV_DISPLAY_MISSING("no display");
  const struct {
    const char* name;
    std::vector<std::string> env;
    bool gpu;       // OpenGL starts: no box
    bool threaded;  // the frame tick on a thread of its own
  } cases[] = {
      {"a driver that starts", {}, true, false},
      {"a driver that cannot be loaded", {"LIBGL_DRIVERS_PATH=/nonexistent"}, false, false},
      {"indirect contexts only", {"LIBGL_ALWAYS_INDIRECT=1"}, false, false},
      {"indirect contexts only, threaded", {"LIBGL_ALWAYS_INDIRECT=1"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    AssembleOptions options;
    options.config.title = kTitle;
    options.config.soundMode = 0;  // silent: no sound device is opened
    options.config.threadedMode = c.threaded ? 1 : 0;
    std::string error;
    ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", kScript}}, options, error)) << error;
    RgbaImage red(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) red.Set(x, y, 200, 30, 40);
    dir.Write("red.bmp", BuildBmp(red));
    std::vector<std::string> env = {"QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const std::string errPath = dir.path() + "game.err";
    const pid_t game = StartBackground({QvrunPath(), dir.path()}, env, errPath);
    ASSERT_GT(game, 0);
    BackgroundReaper reaper{game};

    if (!c.gpu) {
      // The two boxes, one after the other, each answered with Return (both are captioned with the program's name).
      for (const char* text : {kObjectBox, kCpuBox}) {
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(errPath).find(text) != std::string::npos; }))
            << "no box: " << text << "\n"
            << ReadFile(errPath);
        ASSERT_NE(windows.WaitForTitle("qvrun", static_cast<int>(kHangLimit.count())), 0u) << "no box window";
        ASSERT_TRUE(WaitUntil([&] {
          if (const unsigned long box = windows.WaitForTitle("qvrun", 200)) windows.PressKey(box, "Return");
          return !windows.TitleShown("qvrun");
        })) << "the box was not answered: "
            << text;
      }
    }
    // The game draws its picture.
    const unsigned long w = windows.WaitForTitle(kTitle, static_cast<int>(kHangLimit.count()));
    ASSERT_NE(w, 0u) << ReadFile(errPath);
    ASSERT_TRUE(WaitUntil([&] {
      int x = 0, y = 0, width = 0, height = 0;
      std::vector<uint32_t> rgb;
      return windows.Place(w, x, y, width, height) && screen.Read(x + 20, y + 20, 1, 1, rgb) && rgb[0] == 0xC81E28;
    })) << "the picture was not drawn";
    dir.Write("go.txt", std::string("go"));
    EXPECT_EQ(WaitForExit(game, kHangLimit), 0) << ReadFile(errPath);
    reaper.pid = 0;
    const std::string err = ReadFile(errPath);
    EXPECT_EQ(err.find("the game ends"), std::string::npos) << err;
    EXPECT_EQ(err.find(kCpuBox) == std::string::npos, c.gpu) << err;
    EXPECT_FALSE(windows.TitleShown("qvrun"));
    // The server takes the window away once it sees the game's connection closed: the next case must not find it.
    EXPECT_TRUE(WaitUntil([&] { return !windows.TitleShown(kTitle); })) << "the game's window stayed";
  }
}

}  // namespace
