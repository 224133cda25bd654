// The real qvrun of this build (with the sanitizers under scripts/test.sh) on an X server of the test's own (the game's
// window would come up over the display tests' windows on the shared one): a game that opens its window with SDL's
// sound stand-in and ends itself comes back with status 0 and nothing on stderr about memory.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/display_required.h"
#include "tests/support/private_servers.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(WindowedRun, GameThatEndsItselfEndsCleanly) {
  PrivateDisplay display;
  std::string why;
  if (!display.Start(why)) QV_DISPLAY_MISSING(why);
  TempDir game, runtime;
  std::string error;
  const char* script =
      "SYSTEM_START:\n"
      "wait frames=30\n"
      "end\n"
      "loop\n"
      "  wait frames=1\n"
      "endloop\n";
  ASSERT_TRUE(WriteScriptGame(game, {{"main.qvs", script}}, AssembleOptions{}, error)) << error;
  const ProcessResult run = RunProcess(
      {QvrunPath(), game.path()},
      {"DISPLAY=" + display.name(), "QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime.path(),
       "HOME=" + runtime.path(), "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime.path() + "no-bus"},
      60000);
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Sanitizer"), std::string::npos) << run.stderrText;
}

}  // namespace
