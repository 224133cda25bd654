// The Flash window commands: no control can be created here, so the window is a record, the first play in a run
// says why, and every question to the control answers 0.
#include <gtest/gtest.h>

#include <string>

#include "app/display_modes.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "script/flash_host.h"
#include "tests/script/script_fixture.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";
const char kNoLibrary[] = "ATL.DLLが見つかりませんでした。";

class FlashCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    g_Windows[0]->mWidth = 640;
    g_Windows[0]->mHeight = 480;
    g_ViewWidth = 960;
    g_ViewHeight = 720;
    g_ViewOffsetX = 8;
    g_ViewOffsetY = 4;
    g_WritableFolder = g_ProgramFolder;
    dir_.Write("anim/intro.swf", std::string("FWS\x0A"));
  }
  uint32_t Run(const std::string& body) {
    EXPECT_EQ(Start("global int r(6)\nglobal float f = -1.5\nglobal str t = \"x\"\nSYSTEM_START:\n" + body + kIdle), 0);
    Frame();
    return LastCode();
  }
  int Boxes(const std::string& text) {
    int n = 0;
    for (const auto& b : backend_->messageBoxes) n += b.text == text;
    return n;
  }
};

TEST_F(FlashCommandTest, WithoutPlayOnlyRecords) {
  ASSERT_EQ(Run("flash file=\"ANIM/Intro.swf\", x=10, h=100"), 0u);
  EXPECT_EQ(g_FlashMovieName, "anim\\intro.swf");
  EXPECT_EQ(g_FlashHost.window, 0u);
  EXPECT_EQ(g_FlashHost.active, 0);
  EXPECT_EQ(g_FlashHost.x, 10);
  EXPECT_EQ(g_FlashHost.y, 0);
  EXPECT_EQ(g_FlashHost.width, 640);
  EXPECT_EQ(g_FlashHost.height, 100);
  EXPECT_TRUE(backend_->messageBoxes.empty());
}

TEST_F(FlashCommandTest, PositionsFollowTheirValueModes) {
  ASSERT_EQ(Run("flash file=\"anim/intro.swf\", w=300, y=20\nflash w+=50, y-=5\nflashvar w, var=r\nflashvar y, var=f"),
            0u);
  EXPECT_EQ(Int("r"), 350);
  EXPECT_EQ(Float("f"), 15.0);
}

TEST_F(FlashCommandTest, AMissingMovieIsFatal) {
  // The file-missing report (104060) names the file; it is fatal.
  Run("flash file=\"anim/gone.swf\", play=1");
  EXPECT_NE(g_ErrorReportText.find("[anim\\gone.swf]ファイルが\n存在しません。"), std::string::npos)
      << g_ErrorReportText;
  EXPECT_TRUE(Aborted());
  EXPECT_EQ(g_FlashHost.window, 0u);
}

// Two windows in a run: one box. The window is placed over the picture; its control answers nothing.
TEST_F(FlashCommandTest, PlayingOpensAWindowWithoutAControl) {
  ASSERT_EQ(Run("flash file=\"anim/intro.swf\", play=1, x=100, y=50, w=320, h=240, user=77\n"
                "flashvar frames, var=r(0)\nflashvar user, var=r(1)\nflashvar playing, var=r(2)\n"
                "flashvar frame, var=r(3)\nflashvar variable, var=r(4)\n"
                "flashdel\nflash file=\"anim/intro.swf\", play=1\nflashvar user, var=r(5)"),
            0u);
  EXPECT_EQ(Boxes(kNoLibrary), 1);
  EXPECT_EQ(backend_->messageBoxes.size(), 1u);
  EXPECT_NE(g_FlashHost.window, 0u);
  EXPECT_EQ(g_FlashHost.active, 1);
  EXPECT_EQ(g_FlashHost.totalFrames, 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Int("r", k), k == 1 ? 77 : 0) << k;
  // Placed at the view's origin plus the logical position, with the size scaled to the view.
  EXPECT_EQ(g_FlashHost.placed.x, 8);
  EXPECT_EQ(g_FlashHost.placed.width, 960);
}

// A 1280 x 720 game whose client and view are 1920 x 1080: the host window follows the picture.
TEST_F(FlashCommandTest, TheHostWindowFollowsThePicture) {
  g_Windows[0]->mWidth = 1280;
  g_Windows[0]->mHeight = 720;
  ASSERT_EQ(Run("flash file=\"anim/intro.swf\", play=1, x=100, y=50, w=640, h=360"), 0u);
  g_ClientWidth = g_ViewWidth = 1920;
  g_ClientHeight = g_ViewHeight = 1080;
  EXPECT_EQ(FitFlashHostWindow(1.5, 1.5), 0);
  const plat::ScreenRect& p = g_FlashHost.placed;
  EXPECT_EQ(p.x, 150);
  EXPECT_EQ(p.y, 75);
  EXPECT_EQ(p.width, 960);
  EXPECT_EQ(p.height, 540);
}

TEST_F(FlashCommandTest, DestroyClearsTheWindow) {
  ASSERT_EQ(Run("flash file=\"anim/intro.swf\", play=1, x=100, y=50, w=320, h=240, user=5\nflashdel\n"
                "flashvar user, var=r"),
            0u);
  EXPECT_EQ(g_FlashHost.window, 0u);
  EXPECT_EQ(g_FlashHost.active, 0);
  EXPECT_TRUE(g_FlashMovieName.empty());
  EXPECT_EQ(Int("r"), 0);
  // The rectangle stays for the scripts.
  EXPECT_EQ(g_FlashHost.width, 320);
}

TEST_F(FlashCommandTest, ControlValuesIntoATextVariable) {
  for (const char* pos : {"frame", "user", "frames"}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(Run(std::string("flashvar ") + pos + ", var=t"), 101140u);
    Restart();
  }
}

}  // namespace
