// The display server goes away under a running game (the session ends, the server stops): the game says so and
// ends at once, instead of hanging in its clean-up on the dead connection with the game's lock held.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "core/game_paths.h"
#include "platform/instance_lock.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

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

// Ends the server as a session's server ends (so that it removes its lock and socket), also when a check failed.
struct Server {
  pid_t pid = 0;
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (WaitForExit(pid, 5000) == -1) StopBackground(pid);
    pid = 0;
  }
  ~Server() { Stop(); }
};

TEST(LostDisplay, TheGameEndsAtOnceWhenTheServerGoes) {
  const std::string xvfb = "/usr/bin/Xvfb";
  if (access(xvfb.c_str(), X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  int number = 0;
  for (int n = 150; n < 200 && !number; ++n)
    if (!PathExists("/tmp/.X11-unix/X" + std::to_string(n)) && !PathExists("/tmp/.X" + std::to_string(n) + "-lock"))
      number = n;
  ASSERT_NE(number, 0) << "no free display number";
  const std::string display = ":" + std::to_string(number);
  TempDir dir;
  Server server;
  server.pid =
      StartBackground({xvfb, display, "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {}, dir.path() + "xvfb.err");
  ASSERT_GT(server.pid, 0);
  for (int i = 0; i < 250 && !PathExists("/tmp/.X11-unix/X" + std::to_string(number)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  WriteMinimalGame(dir);
  GameLocation game;
  std::vector<std::string> rest;
  std::string error;
  ASSERT_TRUE(LocateGame({dir.path()}, game, rest, error)) << error;
  ASSERT_TRUE(BuildProgramPaths(game));  // for the window class name the game publishes
  const pid_t pid =
      StartBackground({QvrunPath(), dir.path()}, {"DISPLAY=" + display, "QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy"},
                      dir.path() + "game.err");
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 200 && !plat::OtherProcessHasWindow(g_InstanceName); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool running = plat::OtherProcessHasWindow(g_InstanceName);
  server.Stop();
  const int status = WaitForExit(pid, 10000);
  if (status == -1) StopBackground(pid);
  std::stringstream text;
  text << std::ifstream(dir.path() + "game.err").rdbuf();
  ASSERT_TRUE(running) << text.str();
  EXPECT_EQ(status, 1) << "the game did not end (-1) or ended otherwise: " << text.str();
  EXPECT_NE(text.str().find("connection to the display was lost"), std::string::npos) << text.str();
}

}  // namespace
