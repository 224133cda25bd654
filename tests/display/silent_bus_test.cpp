// A session bus that accepts connections and never answers (a stuck desktop service, or a socket another program
// left listening): the game still opens its window, and says why it goes on without the bus.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "core/game_paths.h"
#include "platform/instance_lock.h"
#include "tests/support/display_required.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SilentSessionBus, GameOpensItsWindowWithoutIt) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) QV_DISPLAY_MISSING("no display");
  TempDir dir, runtime;
  const int bus = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bus, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  const std::string busPath = runtime.path() + "silent-bus";
  std::strncpy(sa.sun_path, busPath.c_str(), sizeof sa.sun_path - 1);
  ASSERT_EQ(bind(bus, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(bus, 16), 0);  // connections are taken into the queue and never answered

  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  WriteMinimalGame(dir);
  const std::string folder = runtime.path().substr(0, runtime.path().size() - 1);
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  GameLocation game;
  std::vector<std::string> rest;
  std::string error;
  ASSERT_TRUE(LocateGame({dir.path()}, game, rest, error)) << error;
  ASSERT_TRUE(BuildProgramPaths(game));  // for the window class name the game publishes
  const pid_t pid = StartBackground({QvrunPath(), dir.path()},
                                    {"DISPLAY=" + std::string(display), "QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy",
                                     "XDG_RUNTIME_DIR=" + folder, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busPath},
                                    dir.path() + "game.err");
  ASSERT_GT(pid, 0);
  // A real hang never gets there; a slow machine does, in time.
  for (int i = 0; i < 600 && !plat::OtherProcessHasWindow(g_InstanceName); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool shown = plat::OtherProcessHasWindow(g_InstanceName);
  StopBackground(pid);
  close(bus);
  if (oldRuntime)
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  std::stringstream err;
  err << std::ifstream(dir.path() + "game.err").rdbuf();
  EXPECT_TRUE(shown) << "no window after 30 s\n" << err.str();
  EXPECT_NE(err.str().find("the session bus at \"unix:path=" + busPath + "\" does not answer"), std::string::npos)
      << err.str();
  std::stringstream log;
  log << std::ifstream(dir.path() + "debuglog.txt").rdbuf();
  EXPECT_NE(log.str().find("does not answer"), std::string::npos) << log.str();
}

}  // namespace
