// The movie commands through assembled scripts, with movies that libavcodec's encoders make, played by the movie
// module on the headless backend under a fake clock.
#include "sound/commands/movie_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display_modes.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "plugins/movie_player.h"
#include "plugins/plugin_table.h"
#include "plugins/providers.h"
#include "render/present.h"
#include "tests/script/script_fixture.h"
#include "tests/support/movie_writer.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class MovieCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ResetPresentationForTests();
    WindowRecord& w0 = *g_Windows[0];
    InitWindowRecord(w0, "Game");
    ASSERT_EQ(AllocViewBuffer(640, 480), 0);
    g_ClientWidth = g_ViewWidth = 640;
    g_ClientHeight = g_ViewHeight = 480;
    g_ViewOffsetX = g_ViewOffsetY = 0;
    ASSERT_EQ(CreateMainWindow(w0, "game", "Game"), 1);
    g_WindowIds[0] = 0;
    g_WritableFolder = g_ProgramFolder;
    std::string error;
    ASSERT_TRUE(WriteTestMovie(dir_ / "op.mpg", TestMovieSpec{}, &error)) << error;
  }
  void TearDown() override {
    StopMovies();
    FreePluginDlls();
    DestroyMainWindow();
    FreeViewBuffer();
    ScriptTest::TearDown();
  }
  void LoadModules() { ASSERT_EQ(LoadPluginDlls(), 0); }

  // Runs `body` in SYSTEM's first frame; the code reported (0 for none).
  uint32_t Run(const std::string& body, const std::string& after = "") {
    movieStart_ = clock_.now();
    EXPECT_EQ(Start("global int r = -99\nglobal int q = -99\nSYSTEM_START:\n" + body + "\n" + after + kIdle), 0);
    Frame();
    return LastCode();
  }
  // The UI thread's pass at `ms` into the movie.
  void ShowAt(uint32_t ms) {
    clock_.Set(movieStart_ + ms);
    EXPECT_TRUE(WaitMovieCaughtUp(10000));
    ShowDueMovieFrame();
  }
  uint32_t Pixel(int x, int y) {
    uint32_t argb = 0;
    EXPECT_TRUE(backend_->ReadPixel(g_Windows[0]->mWindow, x, y, argb)) << x << "," << y;
    return argb;
  }
  int FrameAt(int x, int y) { return TestMovieFrameOf(Pixel(x, y)); }
  // Frame k's time: the first picture's time (its stream may begin a little after the movie) plus k / 24 s, and a
  // little more. The first call learns the first picture's time from the frame it shows.
  uint32_t FrameMs(int k) {
    if (firstMs_ < 0) {
      ShowAt(60);
      const int shown = FrameAt(probeX_, probeY_);
      EXPECT_TRUE(shown == 0 || shown == 1) << shown;
      firstMs_ = GetMovieStats().shownPtsMs - (shown == 1 ? 1000 / 24 : 0);
      EXPECT_GE(firstMs_, 0);
      EXPECT_LE(firstMs_, 50);  // the pictures start within a frame or so of the sound
    }
    return static_cast<uint32_t>(firstMs_ + k * 1000 / 24 + 5);
  }
  int64_t firstMs_ = -1;
  uint32_t movieStart_ = 0;      // the fake clock when the last movie started
  int probeX_ = 3, probeY_ = 3;  // a point inside the first movie
  void DrainWindowMessages() {
    backend_->PumpEvents();
    plat::Msg msg;
    while (plat::PeekMessage(msg, true)) plat::DispatchMessage(msg);
  }
};

TEST_F(MovieCommandTest, MpegVersionOfAFile) {
  dir_.Write("m2.bin", std::vector<uint8_t>{0, 0, 1, 0xBA, 0x44});
  dir_.Write("m1.bin", std::vector<uint8_t>{0, 0, 1, 0xBA, 0x21});
  dir_.Write("other.bin", std::vector<uint8_t>{0, 0, 1, 0xBA, 0x80, 0});
  dir_.Write("short.bin", std::vector<uint8_t>{0, 0, 1, 0xBA});
  dir_.Write("pic.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  std::string error;
  ASSERT_TRUE(WriteTestMovie(dir_ / "op.vob", TestMovieSpec{"vob", true}, &error)) << error;
  struct Case {
    const char* name;
    int64_t version;
  } cases[] = {
      {"m2.bin", 2},    {"m1.bin", 1}, {"other.bin", 255}, {"short.bin", 255},
      {"pic.png", 255}, {"op.mpg", 1}, {"OP.VOB", 2},      {"missing.mpg", 0},
  };
  std::string body;
  for (size_t i = 0; i < std::size(cases); ++i)
    body += "movieinfo mpeg=\"" + std::string(cases[i].name) + "\", var=r(" + std::to_string(i) + ")\n";
  ASSERT_EQ(Start("global int r(16)\nSYSTEM_START:\n" + body + kIdle), 0);
  Frame();
  EXPECT_EQ(LastCode(), 0u);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Int("r", static_cast<int64_t>(i)), cases[i].version) << cases[i].name;
}

TEST_F(MovieCommandTest, PlaysOverTheWholeScreenInTime) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"OP.MPG\", play=1"), 0u);
  EXPECT_EQ(g_MoviePlaying, 1);
  EXPECT_EQ(g_MovieActive, 1);
  EXPECT_EQ(g_MovieName, "op.mpg");
  EXPECT_EQ(g_MovieState.width, 640);
  EXPECT_EQ(g_MovieState.height, 480);
  EXPECT_TRUE(HookMoviePlaying());
  for (int k : {2, 5, 12, 23}) {
    ShowAt(FrameMs(k));
    EXPECT_EQ(FrameAt(3, 3), k);
    EXPECT_EQ(FrameAt(636, 476), k);
    EXPECT_EQ(FrameAt(320, 240), k);
  }
  EXPECT_NEAR(GetMovieStats().shownPtsMs, firstMs_ + 23 * 1000 / 24, 2);
}

// A 1.5x view offset in its client area: the rectangle is scaled and moved with the picture, and clipped to the
// client area.
TEST_F(MovieCommandTest, RectangleFollowsAScaledOffsetView) {
  LoadModules();
  ASSERT_TRUE(plat::SetClientSize(g_Windows[0]->mWindow, 1000, 740));
  g_ClientWidth = 1000;
  g_ClientHeight = 740;
  g_ViewWidth = 960;
  g_ViewHeight = 720;
  g_ViewOffsetX = 20;
  g_ViewOffsetY = 10;
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1, x=100, y=50, w=200, h=100"), 0u);
  probeX_ = probeY_ = 200;
  ShowAt(FrameMs(3));
  // (20 + 100 * 1.5, 10 + 50 * 1.5) to 300 x 150 further.
  EXPECT_EQ(FrameAt(170, 85), 3);
  EXPECT_EQ(FrameAt(469, 234), 3);
  EXPECT_EQ(FrameAt(169, 85), -1);
  EXPECT_EQ(FrameAt(170, 84), -1);
  EXPECT_EQ(FrameAt(470, 234), -1);
  EXPECT_EQ(FrameAt(469, 235), -1);
  // A rectangle reaching out of the client area is cut to it.
  Restart();
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1, x=600, y=440, w=200, h=100"), 0u);
  ShowAt(FrameMs(0));
  EXPECT_EQ(FrameAt(999, 739), 0);
  EXPECT_EQ(FrameAt(920, 670), 0);
}

TEST_F(MovieCommandTest, AClockJumpDropsFrames) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1"), 0u);
  ShowAt(FrameMs(2));
  EXPECT_EQ(FrameAt(10, 10), 2);
  const uint32_t shownBefore = GetMovieStats().shown;
  ShowAt(FrameMs(20));
  EXPECT_EQ(FrameAt(10, 10), 20);
  const MovieStats stats = GetMovieStats();
  EXPECT_EQ(stats.shown, shownBefore + 1);
  EXPECT_GE(stats.dropped, 17u);
  // Late frames are never shown afterwards.
  ShowAt(FrameMs(21));
  EXPECT_EQ(FrameAt(10, 10), 21);
}

// A game paused in the background goes on showing its movie, whose sound plays on: the pause loop shows the due
// frames too.
TEST_F(MovieCommandTest, AMovieGoesOnWhileTheGameIsPausedInTheBackground) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1"), 0u);
  ShowAt(FrameMs(2));
  ASSERT_EQ(FrameAt(10, 10), 2);
  g_RunWhenInactive = 0;
  g_Windows[0]->mActive = 0;
  UpdateInactivePause();
  ASSERT_NE(g_InactivePause.load(), 0);
  clock_.Set(movieStart_ + FrameMs(12));
  ASSERT_TRUE(WaitMovieCaughtUp(10000));
  // The activation is already waiting: the pause takes one turn and ends.
  plat::PostMessage(g_Windows[0]->mWindow, plat::WM_ACTIVATE, plat::WA_ACTIVE);
  EXPECT_EQ(WaitWhileInactivePaused(), 0);
  EXPECT_EQ(g_InactivePause.load(), 0);
  EXPECT_EQ(FrameAt(10, 10), 12);
}

// The end posts its notification; the window procedure then closes the movie, the game draws again and the last
// frame stays until the window is presented.
TEST_F(MovieCommandTest, TheEndClosesTheMovieAndDrawingResumes) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1"), 0u);
  uint32_t ms = 0;
  while (g_MoviePlaying && ms < 3000) {
    ShowAt(ms);
    DrainWindowMessages();
    ms += 50;
  }
  EXPECT_EQ(g_MoviePlaying, 0);
  EXPECT_EQ(g_MovieActive, 0);
  EXPECT_GE(ms, 1000u);
  EXPECT_FALSE(HookMoviePlaying());
  EXPECT_EQ(FrameAt(10, 10), 23);
  PresentWindow(*g_Windows[0]);
  EXPECT_EQ(Pixel(10, 10) & 0xFFFFFF, 0u);
}

TEST_F(MovieCommandTest, PresentationKeepsThePlayingMovieOnTop) {
  LoadModules();
  g_DrawDuringMovie = 1;
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1"), 0u);
  ShowAt(FrameMs(2));
  PresentWindow(*g_Windows[0]);
  EXPECT_EQ(FrameAt(10, 10), 2);
  // A stopped movie leaves its last frame until the area is presented again.
  Restart();
  ASSERT_EQ(Run("movie play=0"), 0u);
  EXPECT_EQ(g_MoviePlaying, 0);
  EXPECT_EQ(FrameAt(10, 10), 2);
  PresentWindow(*g_Windows[0]);
  EXPECT_EQ(Pixel(10, 10) & 0xFFFFFF, 0u);
}

TEST_F(MovieCommandTest, ClearWindowClosesAndBlanksTheWholeClientArea) {
  LoadModules();
  ASSERT_TRUE(plat::SetClientSize(g_Windows[0]->mWindow, 1400, 800));
  g_ClientWidth = g_ViewWidth = 1400;
  g_ClientHeight = g_ViewHeight = 800;
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1, level=100"), 0u);
  ShowAt(FrameMs(4));
  EXPECT_EQ(FrameAt(1390, 790), 4);
  Restart();
  ASSERT_EQ(Run("clearwindow", "movieinfo level, var=r\nmovieinfo playing, var=q"), 0u);
  EXPECT_EQ(Int("r"), 256);
  EXPECT_EQ(Int("q"), 0);
  EXPECT_EQ(g_MovieActive, 0);
  EXPECT_TRUE(g_MovieName.empty());
  for (auto [x, y] : {std::pair{10, 10}, {1290, 730}, {1399, 799}}) EXPECT_EQ(Pixel(x, y) & 0xFFFFFF, 0u);
}

TEST_F(MovieCommandTest, StateReadBack) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"op.mpg\", x=5, y=6, w=70, h=80, level=128\nmovie x+=10, w*=2",
                "movieinfo x, var=r\nmovieinfo w, var=q"),
            0u);
  EXPECT_EQ(g_MovieState.x, 15);
  EXPECT_EQ(g_MovieState.y, 6);
  EXPECT_EQ(g_MovieState.width, 140);
  EXPECT_EQ(g_MovieState.height, 80);
  EXPECT_EQ(g_MovieLevel, 128);
  EXPECT_EQ(g_MoviePlaying, 0);
  EXPECT_EQ(g_MovieName, "op.mpg");
}

// Files the module cannot play: error 101510 (not fatal) ends the task's turn; a file that is not there is passed
// over silently.
TEST_F(MovieCommandTest, FilesThatCannotPlay) {
  LoadModules();
  dir_.Write("text.mpg", std::string("This is not a movie.\r\nJust text.\r\n"));
  EXPECT_EQ(Run("movie file=\"text.mpg\", play=1", "r = 1"), 101510u);
  EXPECT_EQ(Int("r"), -99);
  EXPECT_EQ(g_MoviePlaying, 0);
  EXPECT_FALSE(Aborted());
  Restart();
  EXPECT_EQ(Run("movie file=\"gone.mpg\", play=1", "r = 1"), 0u);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(g_MoviePlaying, 0);
  EXPECT_EQ(g_MovieName, "text.mpg");
}

TEST_F(MovieCommandTest, AWithdrawnModuleSkipsItsCalls) {
  WithdrawPluginModule("qvmov.dll");
  LoadModules();
  EXPECT_EQ(Run("movie file=\"op.mpg\", play=1, level=7", "r = 1"), 0u);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(g_MovieName, "op.mpg");
  EXPECT_EQ(g_MovieLevel, 7);
  EXPECT_EQ(g_MoviePlaying, 0);
  ResetPluginProvidersForTests();
}

// The window's size message places the playing movie over the new picture.
TEST_F(MovieCommandTest, SizingTheWindowMovesTheMovie) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1, x=320, y=240, w=320, h=240"), 0u);
  probeX_ = probeY_ = 400;
  ShowAt(FrameMs(1));
  EXPECT_EQ(FrameAt(330, 250), 1);
  ASSERT_TRUE(plat::SetClientSize(g_Windows[0]->mWindow, 1280, 960));
  OnMainWindowSized(plat::SIZE_RESTORED, 1280, 960);
  ShowAt(FrameMs(2));
  EXPECT_EQ(FrameAt(650, 490), 2);
  EXPECT_EQ(FrameAt(1270, 950), 2);
}

// The multimedia notifications end the playing only while a movie is open and only on success.
TEST_F(MovieCommandTest, MultimediaNotifications) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1"), 0u);
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  struct Case {
    uint32_t message;
    uint64_t wParam;
    uint8_t playingAfter;
  } cases[] = {{plat::MM_MCINOTIFY, 2, 1}, {plat::WM_USER + 200, 4, 1}, {plat::WM_USER + 200, 1, 0}};
  for (const Case& c : cases) {
    g_MoviePlaying = 1;
    backend_->InjectMessage(h, c.message, c.wParam);
    DrainWindowMessages();
    EXPECT_EQ(g_MoviePlaying, c.playingAfter) << c.message << " " << c.wParam;
  }
  g_MovieActive = 0;
  g_MoviePlaying = 1;
  backend_->InjectMessage(h, plat::MM_MCINOTIFY, 1);
  DrainWindowMessages();
  EXPECT_EQ(g_MoviePlaying, 1);
}

// Shutting down mid-movie joins the worker while it waits for the clock (a full queue) and frees everything.
TEST_F(MovieCommandTest, ShutdownMidMovie) {
  LoadModules();
  ASSERT_EQ(Run("movie file=\"op.mpg\", play=1"), 0u);
  ShowAt(FrameMs(3));
  const uint32_t shown = GetMovieStats().shown;
  HookStopMovies();
  EXPECT_EQ(g_MoviePlaying, 1);  // the module is gone; the scripts' state is not the shutdown's business
  clock_.Advance(500);
  ShowDueMovieFrame();  // nothing left to show
  EXPECT_EQ(GetMovieStats().shown, shown);
  EXPECT_EQ(FrameAt(10, 10), 3);
}

}  // namespace
