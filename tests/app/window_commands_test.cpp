// The window, run-settings and menu command families through assembled scripts on the headless backend.
#include "app/commands/window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/display_modes.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/menu_bar.h"
#include "core/game_paths.h"
#include "core/view_state.h"
#include "core/window_state.h"
#include "graphics/dirty_regions.h"
#include "graphics/emote.h"
#include "graphics/layer_record.h"
#include "render/compositor.h"
#include "render/present.h"
#include "script/game_clocks.h"
#include "script/menus.h"
#include "tests/script/script_fixture.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class WindowCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ResetPresentationForTests();
    g_FullScreen = g_WindowMaximized = g_WindowResizable = g_RestorePending = g_DeviceResetRequested = 0;
    g_WindowNoteMinimize = g_WindowNoteMaximize = 0;
    WindowRecord& w0 = *g_Windows[0];
    InitWindowRecord(w0, "Game");
    ASSERT_EQ(AllocViewBuffer(640, 480), 0);
    g_ClientWidth = g_ViewWidth = 640;
    g_ClientHeight = g_ViewHeight = 480;
    ASSERT_EQ(CreateMainWindow(w0, "game", "Game"), 1);
    g_WindowIds[0] = 0;
    backend_->desktop.width = 1280;
    backend_->desktop.height = 720;
    g_DesktopWidth = 1920;
    g_DesktopHeight = 1080;
    g_MonitorRect[0] = g_MonitorRect[1] = g_MonitorRect[2] = g_MonitorRect[3] = 0;
  }
  void TearDown() override {
    g_FullScreen = g_WindowMaximized = g_WindowResizable = g_RestorePending = g_DeviceResetRequested = 0;
    DestroyWindowMenus();
    DestroyMainWindow();
    FreeViewBuffer();
    ScriptTest::TearDown();
  }
  // Runs `body` in SYSTEM's first frame; the code reported (0 for none).
  uint32_t Run(const std::string& body) {
    EXPECT_EQ(Start("global int r = -99\nglobal str t = \"x\"\nSYSTEM_START:\n" + body + kIdle), 0);
    Frame();
    return LastCode();
  }
  plat::HeadlessBackend::WindowState& Native(int n) { return backend_->windows[g_Windows[n]->mWindow]; }
};

TEST_F(WindowCommandTest, OpeningASubWindow) {
  EXPECT_EQ(Run("window n=2"), 101320u);
  EXPECT_EQ(g_WindowIds[2], -1);
  EXPECT_EQ(g_Windows[2]->mWindow, 0u);
  Restart();
  ASSERT_EQ(Run("window n=1, title=\"\""), 0u);
  const WindowRecord& w1 = *g_Windows[1];
  EXPECT_EQ(g_WindowIds[1], 1);
  EXPECT_STREQ(w1.mName, " ");
  EXPECT_EQ(w1.mWidth, 128);
  EXPECT_EQ(w1.mHeight, 128);
  EXPECT_EQ(w1.mScreenX, 0);
  EXPECT_EQ(w1.mCloseMode, 1);
  EXPECT_TRUE(Native(1).visible);
  EXPECT_EQ(Native(1).client.width, 128);
  EXPECT_EQ(Native(1).titleUtf8, " ");
}

// A title longer than the record holds is cut at a character boundary.
TEST_F(WindowCommandTest, LongTitleIsCutWhole) {
  std::string title(261, 'a');
  title += "\x82\xa0\x82\xa0";  // two double-byte characters: the first ends at byte 263
  ASSERT_EQ(Run("window n=1, title=\"" + title + "\""), 0u);
  EXPECT_EQ(std::string(g_Windows[1]->mName), std::string(261, 'a'));
}

TEST_F(WindowCommandTest, RefusedValues) {
  struct Case {
    const char* script;
    uint32_t code;
  } cases[] = {
      {"window z=3", 101310},
      {"window close=3", 101310},
      {"window n=4, title=\"a\"", 101000},  // the command list's range
      {"window w=0", 101000},
      {"hidewindow n=0", 101330},
      {"window scene=\"nothing\"", 101250},
      {"window drag=\"nothing\"", 101250},
      {"window menubar=\"nothing\"", 101250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.script), c.code) << c.script;
    EXPECT_EQ(g_Windows[0]->mCloseMode, 1) << c.script;  // a refused close mode is not stored
    Restart();
  }
}

TEST_F(WindowCommandTest, ZOrderOnASubWindowAndRepeats) {
  ASSERT_EQ(Run("window n=1, title=\"a\", z=1\nwindow n=1, z=1"), 0u);
  EXPECT_EQ(g_WindowZOrder[1], 1);
  EXPECT_TRUE(Native(1).topmost);
  Restart();
  ASSERT_EQ(Run("window n=1, z=3"), 0u);
  EXPECT_EQ(Native(1).stackedBelow, g_Windows[0]->mWindow);  // directly behind the main window
  EXPECT_FALSE(Native(1).topmost);
  Restart();
  ASSERT_EQ(Run("window n=1, z=3\nwindow n=1, z=0"), 0u);
  EXPECT_EQ(g_WindowZOrder[1], 0);
  EXPECT_FALSE(Native(1).topmost);
  EXPECT_EQ(Native(1).stackedBelow, 0u);  // raised again
}

// Taking a window out of the band kept above all others (the step before z=0, 2 and 3, and all that other values
// do) moves only a window that is in that band: one put at the bottom or below the main window stays there.
TEST_F(WindowCommandTest, ZOrderOutOfTheTopmostBandMovesOnlyATopmostWindow) {
  const struct {
    const char* script;
    bool lowered, topmost, belowMain;
  } cases[] = {
      {"window n=1, title=\"a\", z=2\nwindow n=1, z=7", true, false, false},
      {"window n=1, title=\"a\", z=3\nwindow n=1, z=-1", false, false, true},
      {"window n=1, title=\"a\", z=2\nwindow n=1, z=3", false, false, true},
      {"window n=1, title=\"a\", z=1\nwindow n=1, z=7", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(Run(c.script), 0u);
    EXPECT_EQ(Native(1).lowered, c.lowered);
    EXPECT_EQ(Native(1).topmost, c.topmost);
    EXPECT_EQ(Native(1).stackedBelow == g_Windows[0]->mWindow, c.belowMain);
    Restart();
  }
}

TEST_F(WindowCommandTest, OneCoordinateMovesToTheRecordsOther) {
  ASSERT_EQ(Run("window n=1, title=\"a\", x=10, y=20\nwindow n=1, x=300\nwindowinfo n=1, var=r, y"), 0u);
  EXPECT_EQ(Native(1).client.x, 300);
  EXPECT_EQ(Native(1).client.y, 20);
  EXPECT_EQ(Int("r"), 20);
}

TEST_F(WindowCommandTest, ClientSizeFollowsTheAspect) {
  ASSERT_EQ(Run("window n=1, title=\"a\", w=800, h=600\nwindow n=1, cw=1000"), 0u);
  EXPECT_EQ(Native(1).client.width, 1000);
  EXPECT_EQ(Native(1).client.height, 750);
  Restart();
  ASSERT_EQ(Run("window n=1, cw=3000"), 0u);
  EXPECT_EQ(Native(1).client.width, 1920);
  EXPECT_EQ(Native(1).client.height, 1440);
}

// While the main window is maximised a new window is 128 x 128 whatever ids 7 and 8 say.
TEST_F(WindowCommandTest, MaximisedIgnoresLogicalSizes) {
  g_WindowMaximized = 1;
  ASSERT_EQ(Run("window n=3, title=\"a\", w=300, h=200"), 0u);
  EXPECT_EQ(g_Windows[3]->mWidth, 128);
  EXPECT_EQ(g_Windows[3]->mHeight, 128);
}

TEST_F(WindowCommandTest, WindowQueries) {
  struct Case {
    const char* query;
    int64_t value;
  } cases[] = {
      {"exists", 1}, {"alpha", 100}, {"show", 1},       {"w", 200},       {"h", 100},       {"cw", 200},    {"ch", 100},
      {"x", 7},      {"y", 9},       {"fullscreen", 0}, {"maximized", 0}, {"minimized", 0}, {"monitor", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(std::string("window n=1, title=\"t1\", alpha=100, w=200, h=100, x=7, y=9\nwindowinfo n=1, var=r, ") +
                  c.query),
              0u)
        << c.query;
    EXPECT_EQ(Int("r"), c.value) << c.query;
    DestroyMainWindow();
    g_WindowIds = {-1, -1, -1, -1};
    Restart();
    ASSERT_EQ(CreateMainWindow(*g_Windows[0], "game", "Game"), 1);
    g_WindowIds[0] = 0;
  }
  // A window never opened answers 0 to everything, an empty text to a text.
  ASSERT_EQ(Run("windowinfo n=2, var=r, exists\nwindowinfo n=2, var=t, name"), 0u);
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(Text("t"), "");
  Restart();
  ASSERT_EQ(Run("windowinfo n=0, var=t, name"), 0u);
  EXPECT_EQ(Text("t"), "Game");
  Restart();
  EXPECT_EQ(Run("windowinfo n=0, var=t, exists"), 101140u);
  Restart();
  backend_->iconic[g_Windows[0]->mWindow] = true;
  ASSERT_EQ(Run("windowinfo n=0, var=r, minimized"), 0u);
  EXPECT_EQ(Int("r"), 1);
}

TEST_F(WindowCommandTest, HideWindow) {
  ASSERT_EQ(Run("window n=1, title=\"a\"\nhidewindow n=1"), 0u);
  EXPECT_FALSE(Native(1).visible);
}

// A scene of size 0 x 0 stops the program and leaves the window without a scene; a missing one keeps the old.
TEST_F(WindowCommandTest, SceneChoice) {
  EXPECT_EQ(Run("cg name=\":G/\", order=1, width=32, height=16\nwindow scene=\":G\"\nwindow scene=\":nothing\""),
            101250u);
  ObjectNode* g = FindObjectNode(CgRoot(), "G", 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g_Windows[0]->mSceneNode, g);
  EXPECT_EQ(LayerOf(g)->mWindowRef, 1u);
  EXPECT_EQ(LayerOf(g)->mDirtyRect.x1, 31);
  EXPECT_EQ(LayerOf(FindObjectNode(CgRoot(), "W0", 1))->mWindowRef, 0u);
}

TEST_F(WindowCommandTest, ScreenSizeChange) {
  // One side only changes nothing; sides of 0 change nothing.
  ASSERT_EQ(Run("runsettings width=320\nrunsettings width=0, height=200"), 0u);
  EXPECT_EQ(g_Windows[0]->mWidth, 640);
  Restart();
  ASSERT_EQ(Run("runsettings width=320, height=200"), 0u);
  EXPECT_EQ(g_Windows[0]->mWidth, 320);
  EXPECT_EQ(g_Windows[0]->mHeight, 200);
  EXPECT_EQ(g_ClientWidth, 320);
  EXPECT_EQ(g_ViewHeight, 200);
  EXPECT_EQ(g_ViewBufferWidth, 320);
  EXPECT_EQ(Native(0).client.width, 320);
  LayerRecord* w0 = LayerOf(FindObjectNode(CgRoot(), "W0", 1));
  ASSERT_NE(w0, nullptr);
  EXPECT_EQ(w0->mWidth, 320);
  EXPECT_EQ(LayerOf(CgRoot())->mHeight, 200);
  // The new size is composed and presented whole.
  PresentWindow(*g_Windows[0]);
  Restart();
  Run("runsettings width=8193, height=10");
  EXPECT_TRUE(Aborted());
  ASSERT_FALSE(backend_->messageBoxes.empty());
  EXPECT_EQ(backend_->messageBoxes.back().text, "ＣＧサイズが大きすぎます。X=8193, Y=10");
  EXPECT_EQ(g_Windows[0]->mWidth, 320);
  EXPECT_EQ(g_ViewBufferWidth, 320);
  Restart();
  ASSERT_EQ(Run("window w=100"), 0u);
  EXPECT_EQ(g_Windows[0]->mWidth, 100);
  EXPECT_EQ(g_Windows[0]->mHeight, 200);
}

TEST_F(WindowCommandTest, ScreenSizeInFullScreenFitsTheView) {
  backend_->displays = {{0, 0, 1280, 720}};
  ASSERT_EQ(Run("window fullscreen=1"), 0u);
  EXPECT_EQ(g_FullScreen, 1);
  EXPECT_EQ(g_ClientWidth, 1280);
  EXPECT_EQ(g_ViewWidth, 960);
  EXPECT_EQ(g_ViewHeight, 720);
  EXPECT_EQ(g_ViewOffsetX, 160);
  EXPECT_EQ(g_ViewOffsetY, 0);
  Restart();
  ASSERT_EQ(Run("runsettings width=1280, height=720"), 0u);
  EXPECT_EQ(g_ClientWidth, 1280);
  EXPECT_EQ(g_ViewWidth, 1280);
  EXPECT_EQ(g_ViewOffsetX, 0);
  Restart();
  // Back in a window: the old place, client and a 1:1 view of the (new) logical size... of the old client.
  ASSERT_EQ(Run("window fullscreen=0\nwindowinfo var=r, fullscreen"), 0u);
  EXPECT_EQ(g_FullScreen, 0);
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(Native(0).client.width, 640);
  EXPECT_EQ(g_ViewWidth, 640);
  // The same mode again does nothing.
  EXPECT_EQ(SetScreenMode(0), 0);
}

TEST_F(WindowCommandTest, RefusedFullScreenStaysWindowed) {
  backend_->refuseFullScreen = true;
  EXPECT_EQ(Run("window fullscreen=1"), 105210u);
  EXPECT_EQ(g_FullScreen, 0);
  EXPECT_EQ(g_ClientWidth, 640);
  EXPECT_FALSE(Aborted());
}

TEST_F(WindowCommandTest, EndFrameTimingAndScriptFiles) {
  g_RestartOnExit = 0;
  ASSERT_EQ(Run("end"), 0u);
  EXPECT_TRUE(Aborted());
  EXPECT_EQ(g_RestartOnExit, 0);
  Restart();
  ASSERT_EQ(Run("end restart=1"), 0u);
  EXPECT_EQ(g_RestartOnExit, 1);
  g_RestartOnExit = 0;
  Restart();
  struct Rate {
    int64_t given, kept;
  } rates[] = {{30, 30}, {0, 1}, {-5, 1}, {5000, 1000}};
  for (const Rate& r : rates) {
    ASSERT_EQ(Run("frametiming fps=" + std::to_string(r.given) + ", skip=0"), 0u);
    EXPECT_EQ(g_FrameRate.load(), r.kept);
    EXPECT_EQ(g_FrameSkipOn, 0);
    Restart();
  }
  ASSERT_EQ(Run("scriptfileinfo count=1, var=r"), 0u);
  EXPECT_EQ(Int("r"), 1);
  Restart();
  ASSERT_EQ(Run("scriptfileinfo name=1, file=1, var=t"), 0u);
  EXPECT_EQ(Text("t"), "main.qvs");
  Restart();
  ASSERT_EQ(Run("scriptfileinfo name=1, file=2, var=t"), 0u);
  EXPECT_EQ(Text("t"), "");
  Restart();
  ASSERT_EQ(Run("scriptfileinfo emote=1, var=r"), 0u);
  EXPECT_EQ(Int("r"), 0);
  // Once the E-mote bridge is loaded the query says so.
  Restart();
  g_EmoteAvailable = 1;
  ASSERT_EQ(Run("scriptfileinfo emote=1, var=r"), 0u);
  EXPECT_EQ(Int("r"), 1);
  g_EmoteAvailable = 0;
}

TEST_F(WindowCommandTest, ALiveEmotePlayerAsksTheFrameTickForTheNextFrame) {
  ASSERT_EQ(Run("r = 1"), 0u);
  LayerRecord layer;
  layer.mEmotePlayer = reinterpret_cast<EmotePlayer*>(&layer);
  ASSERT_EQ(RegisterEmotePlayer(layer), 0);
  struct Case {
    uint8_t available;
    bool live;
    uint8_t redraw;
  };
  for (const Case& c : {Case{1, true, 1}, Case{0, true, 0}, Case{1, false, 0}}) {
    g_EmoteAvailable = c.available;
    g_EmotePlayers[0] = c.live ? &layer : nullptr;
    g_RedrawNeeded = 0;
    EXPECT_EQ(RunFrameTick(), 0);
    EXPECT_EQ(g_RedrawNeeded, c.redraw) << int(c.available) << c.live;
  }
  g_EmoteAvailable = 0;
  g_EmotePlayers[0] = nullptr;
}

TEST_F(WindowCommandTest, ClocksThroughRunSettings) {
  ResetGameClocks();
  ASSERT_EQ(Start("global int a = 0\nglobal int b = 0\nSYSTEM_START:\nrunsettings clock2=0\nwait frames=1\n"
                  "runsettings clock2=1, clock3=7\nloop\n  wait frames=1\nendloop\n"),
            0);
  const uint32_t t0 = plat::TimeGetTime();
  Frame();
  EXPECT_EQ(g_ClockRunning[1], 0);
  clock_.Advance(5000);
  Frame();
  EXPECT_EQ(g_ClockRunning[1], 1);
  EXPECT_EQ(g_ClockRunning[2], 1);
  EXPECT_EQ(GameClockValue(1, t0 + 5000), t0);
  EXPECT_EQ(GameClockValue(0, t0 + 5000), t0 + 5000);
}

// Caption dragging answers from the drag layer's pixels, in logical coordinates, and forgets a deleted layer.
TEST_F(WindowCommandTest, CaptionDragHits) {
  ASSERT_EQ(Run("cg name=\"d\", order=1, file=\"\", width=4, height=4, x=10, y=20\nwindow drag=\"d\""), 0u);
  LayerRecord* d = LayerOf(FindObjectNode(CgRoot(), "W0/d", 0));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->mPixels, nullptr);
  std::fill(d->mPixels, d->mPixels + 4 * 4 * 4, uint8_t{0});
  d->mPixels[(1 * 4 + 2) * 4 + 3] = 255;  // the pixel (2, 1) is opaque
  const WindowRecord& w0 = *g_Windows[0];
  EXPECT_TRUE(CaptionDragHit(w0, 12, 21));
  EXPECT_FALSE(CaptionDragHit(w0, 11, 21));
  EXPECT_FALSE(CaptionDragHit(w0, 9, 21));
  // A view twice the logical size, centred with a bar of 8 pixels.
  g_ViewWidth = 1280;
  g_ViewHeight = 960;
  g_ViewOffsetX = 8;
  EXPECT_TRUE(CaptionDragHit(w0, 8 + 24, 42));
  EXPECT_FALSE(CaptionDragHit(w0, 24, 42));
  g_ViewWidth = 640;
  g_ViewHeight = 480;
  g_ViewOffsetX = 0;
  Restart();
  ASSERT_EQ(Run("cgdel name=\"d\""), 0u);
  EXPECT_FALSE(CaptionDragHit(w0, 12, 21));
}

// The drag layer answers where it is drawn: at its own position plus that of each group it lies in.
TEST_F(WindowCommandTest, CaptionDragHitsCountTheGroupsOffsets) {
  struct Case {
    const char* drag;
    int x, y;
    bool hit;
  };
  const Case cases[] = {
      {"g/d", 110, 70, true},      // the group's (100, 50) and the layer's (10, 20)
      {"g/d", 113, 73, true},      // its last pixel
      {"g/d", 10, 20, false},      // the layer's own position alone
      {"g/d", 114, 70, false},     // just beyond it
      {"g/in/e", 106, 58, true},   // two groups deep: (100 + 5 + 1, 50 + 6 + 2)
      {"g/in/e", 101, 52, false},  // without the inner group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.drag << " at " << c.x << ", " << c.y);
    Restart();
    ASSERT_EQ(Run(std::string("cg name=\"g/\", order=1, width=300, height=200, x=100, y=50\n"
                              "cg name=\"g/in/\", order=1, width=100, height=100, x=5, y=6\n"
                              "cg name=\"g/d\", order=2, file=\"\", width=4, height=4, x=10, y=20\n"
                              "cg name=\"g/in/e\", order=1, file=\"\", width=4, height=4, x=1, y=2\n"
                              "window drag=\"") +
                  c.drag + "\""),
              0u);
    for (const char* path : {"W0/g/d", "W0/g/in/e"}) {
      LayerRecord* l = LayerOf(FindObjectNode(CgRoot(), path, 0));
      ASSERT_NE(l, nullptr) << path;
      ASSERT_NE(l->mPixels, nullptr) << path;
      std::fill(l->mPixels, l->mPixels + 4 * 4 * 4, uint8_t{255});
    }
    EXPECT_EQ(CaptionDragHit(*g_Windows[0], c.x, c.y), c.hit);
  }
}

// A window hidden in the tray (minimise and hide) comes back shown from the restore of the same command, as the
// game's own tray menu choice asks for it.
TEST_F(WindowCommandTest, TheRestoreShowsAWindowHiddenInTheTray) {
  ASSERT_EQ(Run("window minimize=2"), 0u);
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  EXPECT_FALSE(plat::IsWindowVisible(h));
  EXPECT_FALSE(Native(0).visible);
  Restart();
  ASSERT_EQ(Run("window minimize=0"), 0u);
  EXPECT_TRUE(plat::IsWindowVisible(h));
  EXPECT_TRUE(Native(0).visible);
  EXPECT_FALSE(plat::IsIconic(h));
}

TEST_F(WindowCommandTest, MenuItems) {
  struct Case {
    const char* script;
    uint32_t code;
  } cases[] = {
      {"menu path=\"a\", text=\"A\"", 100240},
      {"menu path=\"a\", order=1", 100260},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.script), c.code) << c.script;
    Restart();
  }
  ASSERT_EQ(Run("menu path=\"a\", text=\"A\", order=5\nmenu path=\"a\", order-=9\nmenuinfo var=r, path=\"a\", order"),
            0u);
  EXPECT_EQ(Int("r"), 1);
  Restart();
  ASSERT_EQ(Run("menuinfo var=r, path=\"nothing\", exists"), 0u);
  EXPECT_EQ(Int("r"), 0);
  Restart();
  ASSERT_EQ(Run("menu path=\"b\", text=\"B\", order=1, id=70000, checked=1\nmenuinfo var=r, path=\"b\", exists\n"
                "menuinfo var=t, path=\"b\", text"),
            0u);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(Text("t"), "B");
}

TEST_F(WindowCommandTest, MenuModelsAndThePopup) {
  const std::string items =
      "menu path=\"f/\", text=\"File\", order=1\n"
      "menu path=\"f/open\", text=\"&Open\tCtrl+O\", order=1, id=70000\n"
      "menu path=\"f/sep\", text=\"\", order=2\n"
      "menu path=\"f/hidden\", text=\"H\", order=3, show=0\n"
      "menu path=\"f/gray\", text=\"G\", order=4, enabled=0, checked=1\n"
      "menu path=\"q\", text=\"Quit\", order=2, id=9\n";
  backend_->popupChoices = {70000};
  ASSERT_EQ(Run(items + "window menubar=\"\"\nwindow menubar=\":M0\"\nshowmenu path=\":M0\", do=1"), 0u);
  const plat::MenuModel& bar = g_MenuBars[0];
  ASSERT_EQ(bar.menus.size(), 2u);
  ASSERT_EQ(bar.menus[0].size(), 2u);
  EXPECT_EQ(bar.menus[0][0].submenu, 1);
  ASSERT_EQ(bar.menus[1].size(), 3u);  // the hidden item is left out
  EXPECT_EQ(bar.menus[1][0].textUtf8, "&Open\tCtrl+O");
  EXPECT_TRUE(bar.menus[1][1].separator);
  EXPECT_TRUE(bar.menus[1][2].grayed);
  EXPECT_TRUE(bar.menus[1][2].checked);
  EXPECT_EQ(g_PopupMenuRequest, 1);
  EXPECT_EQ(g_PopupMenu.menus[0][0].textUtf8, "MENUSET");
  ShowPopupMenu(1);
  DrainMessages();
  EXPECT_EQ(g_LastCommandId, 4464);  // 70000's low 16 bits
  ASSERT_EQ(backend_->popupsShown.size(), 1u);
  EXPECT_EQ(backend_->popupsShown[0].menus[0].size(), 2u);  // the sub-menu of "MENUSET" is the one shown
  ShowPopupMenu(1);  // nothing chosen
  DrainMessages();
  EXPECT_EQ(g_LastCommandId, 0);
  // Deleting a group takes every item below it; the bar on show keeps its copy.
  Restart();
  ASSERT_EQ(Run(items + "window menubar=\":M0\"\ndelmenu path=\"f/\"\nmenuinfo var=r, path=\"f/open\", exists"), 0u);
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(g_MenuBars[0].menus[1].size(), 3u);
  EXPECT_EQ(g_MenuBars[0].menus[1][0].id, 70000);
}

const char kMenuItems[] =
    "menu path=\"f/\", text=\"File\", order=1\n"
    "menu path=\"f/open\", text=\"&Open\tCtrl+O\", order=1, id=70000\n"
    "menu path=\"f/sep\", text=\"\", order=2\n"
    "menu path=\"f/gray\", text=\"G\", order=3, enabled=0, id=5\n"
    "menu path=\"q\", text=\"Quit\", order=2, id=9\n";

plat::ScreenRect ItemRect(const plat::MenuPresenter& menu, int level, int index) {
  plat::ScreenRect r;
  EXPECT_TRUE(menu.ItemRect(level, index, r));
  return r;
}

// The scripts' pop-up opens at the cursor and is driven by the player's mouse and keys; the choice reaches the
// scripts as the last menu command.
TEST_F(WindowCommandTest, PopupChosenByThePlayer) {
  enum : uint32_t { kEnter = 0x0D, kEscape = 0x1B, kDown = 0x28 };
  struct Step {
    uint32_t message;
    int item;  // the item under the pointer, or -1 for a key in wParam
    uint32_t key;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int64_t id;
  } cases[] = {
      {"click", {{plat::WM_MOUSEMOVE, 0, 0}, {plat::WM_RBUTTONDOWN, 0, 0}, {plat::WM_RBUTTONUP, 0, 0}}, 4464},
      {"keys", {{plat::WM_KEYDOWN, -1, kDown}, {plat::WM_KEYDOWN, -1, kEnter}}, 4464},
      {"a disabled item is not chosen", {{plat::WM_LBUTTONDOWN, 2, 0}, {plat::WM_LBUTTONUP, 2, 0}}, 0},
      {"escape", {{plat::WM_KEYDOWN, -1, kDown}, {plat::WM_KEYDOWN, -1, kEscape}}, 0},
      {"a click outside", {{plat::WM_LBUTTONDOWN, -1, 0}}, 0},
  };
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  for (const Case& c : cases) {
    backend_->cursorX = 40;
    backend_->cursorY = 30;
    int drives = 0;
    uint32_t underMenu = 0;
    backend_->menuDriver = [&](plat::HeadlessBackend& b, plat::MenuPresenter& menu) {
      if (drives++) return;  // the player does nothing more: the loop ends
      const std::vector<plat::ScreenRect> boxes = menu.OpenRects();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].x, 40);  // at the cursor
      EXPECT_EQ(boxes[0].y, 30);
      b.ReadPixel(h, boxes[0].x + 3, boxes[0].y + 3, underMenu);  // drawn over the picture
      for (const Step& s : c.steps) {
        plat::ScreenRect r{600, 400, 2, 2};
        if (s.item >= 0) r = ItemRect(menu, 0, s.item);
        const int64_t at = plat::MakeLParam(r.x + r.width / 2, r.y + r.height / 2);
        b.InjectMessage(h, s.message, s.key, s.item >= 0 || s.key == 0 ? at : 0);
      }
    };
    ASSERT_EQ(Run(std::string(kMenuItems) + "showmenu path=\":M0/f\", do=1\nwait frames=1\nr = $132"), 0u) << c.name;
    uint32_t before = 1;
    ASSERT_TRUE(backend_->ReadPixel(h, 43, 33, before));
    ShowPopupMenu(1);
    DrainMessages();
    Frame();
    EXPECT_GE(drives, 1) << c.name;
    EXPECT_EQ(underMenu & 0xFFFFFF, 0xF0F0F0u) << c.name;  // the menu was drawn over the picture...
    EXPECT_EQ(Int("r"), c.id) << c.name;
    uint32_t after = 1;
    ASSERT_TRUE(backend_->ReadPixel(h, 43, 33, after));
    EXPECT_EQ(after, before) << c.name;  // ... and the picture is back once the menu closed
    ASSERT_FALSE(backend_->menuLoops.empty());
    EXPECT_TRUE(backend_->menuLoops.back().popup);
    Restart();
  }
}

// The bar is a strip above the client area: a click there opens a drop-down, and the chosen item is a menu command
// of the window; the client area keeps its size.
TEST_F(WindowCommandTest, MenuBarChosenByThePlayer) {
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  ASSERT_EQ(Run(std::string(kMenuItems) + "window menubar=\":M0\"\nwait frames=1\nr = $132"), 0u);
  EXPECT_EQ(Native(0).client.width, 640);
  EXPECT_EQ(Native(0).client.height, 480);
  const plat::MenuPresenter& bar = Native(0).menu;
  ASSERT_EQ(bar.BarHeight(), plat::MenuPresenter::kBarHeight);
  plat::ScreenRect file, quit;
  ASSERT_TRUE(bar.BarItemRect(0, file));
  ASSERT_TRUE(bar.BarItemRect(1, quit));
  const int stripY = -plat::MenuPresenter::kBarHeight / 2;  // client coordinates above the client area
  int drives = 0;
  backend_->menuDriver = [&](plat::HeadlessBackend& b, plat::MenuPresenter& menu) {
    if (drives++) return;
    const plat::ScreenRect open = ItemRect(menu, 0, 0);
    const int y = open.y - plat::MenuPresenter::kBarHeight + open.height / 2;
    EXPECT_EQ(y, open.height / 2 + 2);  // the drop-down hangs from the strip into the client area
    b.InjectMessage(h, plat::WM_LBUTTONUP, 0, plat::MakeLParam(open.x + 5, y));
  };
  backend_->InjectMessage(h, plat::WM_LBUTTONDOWN, 0, plat::MakeLParam(file.x + 3, stripY));
  DrainMessages();
  Frame();
  EXPECT_EQ(Int("r"), 4464);
  EXPECT_EQ(drives, 1);
  // A bar item without a drop-down is chosen by the click itself; mouse messages on the strip never reach the
  // window procedure.
  g_LastMouseButton = 0;
  backend_->InjectMessage(h, plat::WM_LBUTTONDOWN, 0, plat::MakeLParam(quit.x + 3, stripY));
  DrainMessages();
  EXPECT_EQ(g_LastCommandId, 9);
  EXPECT_EQ(g_LastMouseButton, 0);
  // In full screen the bar covers the picture's top rows; a click there opens the same drop-down.
  backend_->displays = {{0, 0, 1280, 720}};
  ASSERT_EQ(SetScreenMode(1), 1);
  EXPECT_EQ(Native(0).client.height, 720);
  drives = 0;
  backend_->InjectMessage(h, plat::WM_LBUTTONDOWN, 0, plat::MakeLParam(file.x + 3, 5));
  backend_->menuDriver = [&](plat::HeadlessBackend& b, plat::MenuPresenter& menu) {
    if (drives++) return;
    uint32_t barPixel = 0;
    b.ReadPixel(h, 600, 5, barPixel);  // the bar is drawn over the top rows
    EXPECT_EQ(barPixel & 0xFFFFFF, 0xF0F0F0u);
    const plat::ScreenRect open = ItemRect(menu, 0, 0);
    EXPECT_EQ(open.y, plat::MenuPresenter::kBarHeight + 2);
    b.InjectMessage(h, plat::WM_LBUTTONUP, 0, plat::MakeLParam(open.x + 5, open.y + 5));
  };
  g_LastCommandId = 0;
  DrainMessages();
  EXPECT_EQ(drives, 1);
  EXPECT_EQ(g_LastCommandId, 4464);
  // Below the bar the picture takes the mouse as usual.
  g_LastMouseButton = 0;
  backend_->InjectMessage(h, plat::WM_LBUTTONDOWN, 0, plat::MakeLParam(file.x + 3, 300));
  DrainMessages();
  EXPECT_EQ(g_LastMouseButton, 1);
  ASSERT_EQ(SetScreenMode(0), 1);
  EXPECT_EQ(Native(0).client.height, 480);
  // Without the bar the strip goes, and the client area stays.
  Restart();
  ASSERT_EQ(Run("window menubar=\"\""), 0u);
  EXPECT_EQ(Native(0).menu.BarHeight(), 0);
  EXPECT_EQ(Native(0).client.height, 480);
}

// Alt and a letter opens the bar's menu with that access key (an item without a marked key answers to its first
// letter); the menu then takes letters and arrows. Alt alone, F10 and a key no item has open nothing.
TEST_F(WindowCommandTest, MenuBarOpenedFromTheKeyboard) {
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  ASSERT_EQ(Run(std::string(kMenuItems) + "window menubar=\":M0\"\nwait frames=1\nr = $132"), 0u);
  DrainMessages();  // what an earlier test left in the queue
  std::vector<uint32_t> menuKeys;
  int drives = 0;
  backend_->menuDriver = [&](plat::HeadlessBackend& b, plat::MenuPresenter& menu) {
    if (drives++) return;
    EXPECT_EQ(menu.Highlighted(0), 0);  // opened from the keyboard: the first item is highlighted
    for (uint32_t k : menuKeys) b.InjectMessage(h, plat::WM_KEYDOWN, k, 0);
  };
  const struct {
    const char* name;
    uint32_t altKey;
    std::vector<uint32_t> menuKeys;
    int loops;
    uint16_t command;
  } cases[] = {
      {"a letter in the menu chooses", 'F', {'O'}, 1, 4464},
      {"Enter chooses the highlighted first item", 'F', {0x0D}, 1, 4464},
      {"Escape closes the menu", 'F', {0x1B}, 1, 0},
      {"an item without a drop-down is chosen at once", 'Q', {}, 0, 9},
      {"a key no item has", 'Z', {}, 0, 0},
      {"F10 opens nothing", 0x79, {}, 0, 0},
      {"Alt alone opens nothing", 0x12, {}, 0, 0},
  };
  for (const auto& c : cases) {
    menuKeys = c.menuKeys;
    drives = 0;
    g_LastCommandId = 0;
    const size_t loopsBefore = backend_->menuLoops.size();
    backend_->InjectMessage(h, plat::WM_SYSKEYDOWN, c.altKey, 0);
    DrainMessages();
    EXPECT_EQ(drives, c.loops) << c.name;
    EXPECT_EQ(g_LastCommandId, c.command) << c.name;
    EXPECT_EQ(backend_->menuLoops.size() - loopsBefore, c.command ? 1u : static_cast<size_t>(c.loops)) << c.name;
  }
}

// A layer set without a size cannot be a window's scene: the program stops and the window keeps none.
TEST_F(WindowCommandTest, EmptySceneStopsTheProgram) {
  Run("cg name=\":Z/\", order=1, width=0, height=0\nwindow scene=\":Z\"");
  EXPECT_TRUE(Aborted());
  ASSERT_FALSE(backend_->messageBoxes.empty()) << g_ErrorReportText;
  EXPECT_EQ(backend_->messageBoxes.back().text, "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。");
  EXPECT_EQ(g_Windows[0]->mSceneNode, nullptr);
  EXPECT_EQ(RenderWindowFrame(0), 1);  // nothing to compose; the abort flag ends the frame
}

// After a change of the logical size the next frame shows the picture at the new size, one to one.
TEST_F(WindowCommandTest, PictureAfterASizeChange) {
  ASSERT_EQ(Run("runsettings width=320, height=200\ncg name=\"p\", order=1, file=\"\", width=320, height=200"), 0u);
  ObjectNode* p = FindObjectNode(CgRoot(), "W0/p", 0);
  ASSERT_NE(p, nullptr);
  LayerRecord* pr = LayerOf(p);
  ASSERT_EQ(pr->mWidth, 320);
  // Four quadrants: red, green / blue, white.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t rgb = y < 100 ? (x < 160 ? 0xFF0000 : 0x00FF00) : (x < 160 ? 0x0000FF : 0xFFFFFF);
      uint8_t* q = pr->mPixels + (static_cast<size_t>(y) * 320 + x) * 4;
      q[0] = rgb & 0xFF, q[1] = (rgb >> 8) & 0xFF, q[2] = (rgb >> 16) & 0xFF, q[3] = 0xFF;
    }
  MarkNodeDirty(p);
  g_Windows[0]->mShowAtStart = 1;
  ApplyPendingSceneChanges();
  ASSERT_EQ(RenderWindowFrame(0), 0);
  PresentWindow(*g_Windows[0]);
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  int sw = 0, sh = 0;
  ASSERT_TRUE(backend_->SurfaceSize(h, sw, sh));
  EXPECT_EQ(sw, 320);
  EXPECT_EQ(sh, 200);
  struct Probe {
    int x, y;
    uint32_t rgb;
  } probes[] = {{0, 0, 0xFF0000},   {159, 99, 0xFF0000},  {160, 0, 0x00FF00},   {319, 99, 0x00FF00},
                {0, 100, 0x0000FF}, {159, 199, 0x0000FF}, {160, 100, 0xFFFFFF}, {319, 199, 0xFFFFFF}};
  for (const Probe& pb : probes) {
    uint32_t argb = 0;
    ASSERT_TRUE(backend_->ReadPixel(h, pb.x, pb.y, argb)) << pb.x << "," << pb.y;
    EXPECT_EQ(argb & 0xFFFFFF, pb.rgb) << pb.x << "," << pb.y;
  }
}

// Each window has a screen layer of its logical size, made again at each size change; a refused size keeps it.
TEST_F(WindowCommandTest, ScreenLayersFollowTheLogicalSize) {
  const LayerRecord* s0 = g_Windows[0]->mScreenLayer;
  ASSERT_NE(s0, nullptr);
  EXPECT_EQ(s0->mWidth, 640);
  EXPECT_EQ(s0->mHeight, 480);
  ASSERT_NE(s0->mPixels, nullptr);
  ASSERT_EQ(Run("runsettings width=320, height=200\nwindow n=1, title=\"a\"\nwindow n=1, w=300, h=100"), 0u);
  EXPECT_EQ(g_Windows[0]->mScreenLayer->mWidth, 320);
  EXPECT_EQ(g_Windows[0]->mScreenLayer->mHeight, 200);
  ASSERT_NE(g_Windows[1]->mScreenLayer, nullptr);
  EXPECT_EQ(g_Windows[1]->mScreenLayer->mWidth, 300);
  EXPECT_EQ(g_Windows[1]->mScreenLayer->mHeight, 100);
  Restart();
  Run("runsettings width=8193, height=10");
  EXPECT_TRUE(Aborted());
  EXPECT_EQ(g_Windows[0]->mScreenLayer->mWidth, 320);
}

// Positions are the outer window's top-left, set and read alike; the frame and a bar strip lie around the client.
TEST_F(WindowCommandTest, PositionsAreTheOuterWindows) {
  backend_->frame[0] = 4, backend_->frame[1] = 24, backend_->frame[2] = 4, backend_->frame[3] = 4;
  ASSERT_EQ(Run("window n=1, title=\"a\", x=7, y=9\nwindowinfo n=1, var=r, y"), 0u);
  EXPECT_EQ(Native(1).client.x, 11);
  EXPECT_EQ(Native(1).client.y, 33);
  EXPECT_EQ(Int("r"), 9);
  Restart();
  ASSERT_EQ(Run(std::string(kMenuItems) + "window menubar=\":M0\"\nwindow x=100, y=50\nwindowinfo var=r, y"), 0u);
  const bool framed = (Native(0).style & plat::WS_CAPTION) && !(Native(0).style & plat::WS_POPUP);
  const int top = (framed ? 24 : 0) + plat::MenuPresenter::kBarHeight;
  EXPECT_EQ(Native(0).client.y, 50 + top);
  EXPECT_EQ(Int("r"), 50);
}

// A move of window 0 reads the monitor under it again; the desktop size (and so the sizing limits) follow it.
TEST_F(WindowCommandTest, MovingToAnotherMonitor) {
  backend_->displays = {{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  struct Case {
    int x;
    int32_t monitor, desktopW;
  } cases[] = {{1500, 1, 1920}, {100, 0, 1280}, {-5000, 0, 1280}};
  for (const Case& c : cases) {
    Native(0).client.x = c.x;
    Native(0).client.y = 100;
    backend_->InjectMessage(h, plat::WM_MOVE, 0, plat::MakeLParam(c.x, 100));
    DrainMessages();
    EXPECT_EQ(g_MonitorNumber, c.monitor) << c.x;
    EXPECT_EQ(g_DesktopWidth, c.desktopW) << c.x;
    EXPECT_LE(Native(0).sizeLimits.width, c.desktopW) << c.x;
    EXPECT_GT(Native(0).sizeLimits.width, 0) << c.x;
  }
}

// A hand-sized window takes the logical aspect once; a size the window manager insists on is kept, the picture
// centred in it.
TEST_F(WindowCommandTest, SizeMessagesKeepTheAspectOnce) {
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  auto deliver = [&](int w, int hgt) {
    backend_->InjectMessage(h, plat::WM_SIZE, plat::SIZE_RESTORED, plat::MakeLParam(w, hgt));
    DrainMessages();
  };
  deliver(1000, 1000);
  EXPECT_EQ(Native(0).client.width, 1000);
  EXPECT_EQ(Native(0).client.height, 750);  // corrected
  EXPECT_EQ(g_ViewHeight, 750);
  EXPECT_EQ(g_ViewOffsetY, 125);
  deliver(1000, 750);
  EXPECT_EQ(g_ViewOffsetY, 0);
  EXPECT_EQ(g_ClientHeight, 750);
  deliver(900, 900);
  EXPECT_EQ(Native(0).client.height, 675);
  Native(0).client.height = 900;
  deliver(900, 900);  // the window manager insists: no second correction
  EXPECT_EQ(Native(0).client.height, 900);
  EXPECT_EQ(g_ViewWidth, 900);
  EXPECT_EQ(g_ViewHeight, 675);
  EXPECT_EQ(g_ViewOffsetY, 112);
}

// A portrait game may grow to the full height of the work area on its monitor (the monitor's when the work area
// lies on another one).
TEST_F(WindowCommandTest, SizeLimitsAndScreenSaver) {
  g_Windows[0]->mWidth = 360;
  g_Windows[0]->mHeight = 640;
  g_DesktopWidth = 1280;
  g_DesktopHeight = 720;
  const struct Case {
    plat::ScreenRect monitor, work;
    int maxW, maxH;
  } cases[] = {
      {{0, 0, 1280, 720}, {0, 0, 1280, 720}, 405, 720},
      {{0, 0, 1280, 720}, {0, 30, 1280, 690}, 388, 690},  // a panel
      {{1920, 0, 1280, 720}, {0, 0, 1920, 1040}, 405, 720},
  };
  for (const Case& c : cases) {
    g_MonitorRect[0] = c.monitor.x, g_MonitorRect[1] = c.monitor.y;
    g_MonitorRect[2] = c.monitor.width, g_MonitorRect[3] = c.monitor.height;
    backend_->workArea = c.work;
    ApplySizeLimits();
    EXPECT_EQ(Native(0).sizeLimits.x, 90 * 360 / 640) << c.work.height;
    EXPECT_EQ(Native(0).sizeLimits.y, 90) << c.work.height;
    EXPECT_EQ(Native(0).sizeLimits.width, c.maxW) << c.work.height;
    EXPECT_EQ(Native(0).sizeLimits.height, c.maxH) << c.work.height;
  }
  g_Windows[0]->mWidth = 640;
  g_Windows[0]->mHeight = 480;
  ASSERT_EQ(Run("runsettings syscmd=1"), 0u);
  EXPECT_FALSE(backend_->screenSaverAllowed);
  Restart();
  ASSERT_EQ(Run("runsettings syscmd=0"), 0u);
  EXPECT_TRUE(backend_->screenSaverAllowed);
}

// Z-order 2 lowers the window; id 23 shapes the main window from the layer's opaque pixels, whatever window the
// command names.
TEST_F(WindowCommandTest, BottomAndShape) {
  ASSERT_EQ(Run("window n=1, title=\"a\", z=2\ncg name=\"s\", order=1, file=\"\", width=4, height=2\n"
                "window n=2, title=\"b\", shape=\"s\""),
            0u);
  EXPECT_TRUE(Native(1).lowered);
  const LayerRecord* s = LayerOf(FindObjectNode(CgRoot(), "W0/s", 0));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Native(0).shapeMask.size(), 8u);
  EXPECT_EQ(Native(0).shapeWidth, 4);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Native(0).shapeMask[i], s->mPixels[i * 4 + 3] != 0) << i;
  EXPECT_TRUE(Native(2).shapeMask.empty());
  // A raise takes the window out of the bottom.
  ASSERT_EQ(SetWindowZOrder(g_Windows[1]->mWindow, kZOrderTop), 0);
  EXPECT_FALSE(Native(1).lowered);
}

// The monitor number is the display under the window's centre; a centre off every display gives display 0.
TEST_F(WindowCommandTest, MonitorNumber) {
  backend_->displays = {{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
  plat::MoveWindowTo(g_Windows[0]->mWindow, 1500, 100);
  ASSERT_EQ(Run("windowinfo var=r, monitor"), 0u);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(g_MonitorRect[2], 1920);
  Restart();
  plat::MoveWindowTo(g_Windows[0]->mWindow, -5000, 100);
  ASSERT_EQ(Run("windowinfo var=r, monitor"), 0u);
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(g_MonitorRect[2], 1280);
}

// The window's own switches: maximise box (id 12, outside full screen only), foreground (id 11), minimise and
// restore (id 14), the maximise and minimise rules (ids 16, 17) and task-bar flashing (ids 19, 20).
TEST_F(WindowCommandTest, MaximiseBoxAndForeground) {
  const struct Case {
    const char* script;
    bool box;
  } boxes[] = {
      {"window maxbox=0", false},
      {"window maxbox=0\nwindow maxbox=1", true},
      {"window maxbox=0\nwindow maxbox=2", false},  // anything but 1 takes it away
      {"window fullscreen=1\nwindow maxbox=0\nwindow fullscreen=0", true},
  };
  backend_->displays = {{0, 0, 1280, 720}};
  for (const Case& c : boxes) {
    SetWindowStyle(g_Windows[0]->mWindow, GetWindowStyle(g_Windows[0]->mWindow) | plat::WS_MAXIMIZEBOX);
    ASSERT_EQ(Run(c.script), 0u) << c.script;
    EXPECT_EQ((GetWindowStyle(g_Windows[0]->mWindow) & plat::WS_MAXIMIZEBOX) != 0, c.box) << c.script;
    EXPECT_EQ((Native(0).style & plat::WS_MAXIMIZEBOX) != 0, c.box) << c.script;
    Restart();
  }
  // Only 1 brings the window forward.
  ASSERT_EQ(Run("window n=1, title=\"a\", z=2\nwindow n=1, front=0"), 0u);
  EXPECT_TRUE(Native(1).lowered);
  Restart();
  ASSERT_EQ(Run("window n=1, front=1"), 0u);
  EXPECT_FALSE(Native(1).lowered);
}

TEST_F(WindowCommandTest, MinimiseHideAndRestore) {
  const struct Case {
    int64_t value;
    bool minimized, visible, restored;
  } cases[] = {
      {1, true, true, false},
      {2, true, false, false},
      {0, false, true, true},
      {3, false, true, false},
  };
  for (const Case& c : cases) {
    plat::ShowWindow(g_Windows[0]->mWindow, true);
    plat::SetShowState(g_Windows[0]->mWindow, plat::ShowState::kRestore);
    if (c.value == 0) plat::SetShowState(g_Windows[0]->mWindow, plat::ShowState::kMinimize);
    g_WindowMaximized = g_RestorePending = 1;
    g_DeviceResetRequested = 0;
    ASSERT_EQ(Run("window minimize=" + std::to_string(c.value)), 0u) << c.value;
    EXPECT_EQ(Native(0).minimized, c.minimized) << c.value;
    EXPECT_EQ(Native(0).visible, c.visible) << c.value;
    // The restore also ends the maximised state and asks for a new device.
    EXPECT_EQ(g_WindowMaximized, c.restored ? 0 : 1) << c.value;
    EXPECT_EQ(g_RestorePending, c.restored ? 0 : 1) << c.value;
    EXPECT_EQ(g_DeviceResetRequested, c.restored ? 1 : 0) << c.value;
    Restart();
  }
}

// Id 15 asks for whichever of maximise and restore is not the current state; maximising gives a window without a
// sizing frame one, and the restore takes it away again. Refused while maximising is not allowed (id 16).
TEST_F(WindowCommandTest, MaximiseToggle) {
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  SetWindowStyle(h, GetWindowStyle(h) & ~plat::WS_THICKFRAME);
  ASSERT_EQ(Run("window togglemax=1"), 0u);
  DrainMessages();
  EXPECT_TRUE(Native(0).maximized);
  EXPECT_EQ(g_WindowMaximized, 1);
  EXPECT_EQ(g_WindowNoteMaximize, 1);
  EXPECT_NE(GetWindowStyle(h) & plat::WS_THICKFRAME, 0u);
  Restart();
  ASSERT_EQ(Run("window togglemax=1"), 0u);
  DrainMessages();
  EXPECT_FALSE(Native(0).maximized);
  EXPECT_EQ(g_RestorePending, 1);  // the next size message ends the maximised state
  EXPECT_EQ(GetWindowStyle(h) & plat::WS_THICKFRAME, 0u);
  // The restore's size message ends the maximised state.
  backend_->InjectMessage(h, plat::WM_SIZE, plat::SIZE_RESTORED, plat::MakeLParam(640, 480));
  DrainMessages();
  EXPECT_EQ(g_WindowMaximized, 0);
  Restart();
  g_WindowNoteMaximize = 0;
  ASSERT_EQ(Run("window canmax=0\nwindow togglemax=1"), 0u);
  DrainMessages();
  EXPECT_EQ(g_Windows[0]->mCanMaximize, 0);
  EXPECT_FALSE(Native(0).maximized);
  EXPECT_EQ(g_WindowMaximized, 0);
  EXPECT_EQ(g_WindowNoteMaximize, 0);
}

// A maximise the window manager makes by itself follows the same rule: the view fills the client, or the window
// is restored again when maximising is not allowed.
TEST_F(WindowCommandTest, TheWindowManagersMaximiseFollowsTheRule) {
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  const struct Case {
    int64_t allowed;
    bool maximized;
  } cases[] = {{1, true}, {0, false}};
  for (const Case& c : cases) {
    g_WindowMaximized = 0;
    g_ViewHeight = 480;
    ASSERT_EQ(Run("window canmax=" + std::to_string(c.allowed)), 0u);
    Native(0).maximized = true;
    backend_->InjectMessage(h, plat::WM_SIZE, plat::SIZE_MAXIMIZED, plat::MakeLParam(1280, 700));
    DrainMessages();
    EXPECT_EQ(Native(0).maximized, c.maximized) << c.allowed;
    EXPECT_EQ(g_WindowMaximized, c.maximized ? 1 : 0) << c.allowed;
    EXPECT_EQ(g_ViewHeight, c.maximized ? 700 : 480) << c.allowed;
    Restart();
  }
}

// A minimise not allowed (id 17) is still noted for the scripts, but the window stays.
TEST_F(WindowCommandTest, MinimiseRule) {
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  const struct Case {
    int64_t allowed;
    bool minimized;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    g_WindowNoteMinimize = 0;
    plat::SetShowState(h, plat::ShowState::kRestore);
    ASSERT_EQ(Run("window canmin=" + std::to_string(c.allowed)), 0u);
    EXPECT_EQ(g_Windows[0]->mCanMinimize, c.allowed);
    backend_->InjectMessage(h, plat::WM_SYSCOMMAND, plat::SC_MINIMIZE, 0);
    DrainMessages();
    EXPECT_EQ(Native(0).minimized, c.minimized) << c.allowed;
    EXPECT_EQ(g_WindowNoteMinimize, 1) << c.allowed;
    Restart();
  }
}

TEST_F(WindowCommandTest, TaskBarFlashes) {
  const struct Case {
    const char* script;
    int main, sub;
  } cases[] = {
      {"window flash=3", 3, 0},
      {"window flash=2, interval=500", 2, 0},
      {"window interval=500", 0, 0},  // an interval alone flashes nothing
      {"window n=1, flash=4", 0, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(std::string("window n=1, title=\"a\"\n") + c.script), 0u) << c.script;
    EXPECT_EQ(Native(0).flashCount, c.main) << c.script;
    EXPECT_EQ(Native(1).flashCount, c.sub) << c.script;
    DestroyMainWindow();
    g_WindowIds = {-1, -1, -1, -1};
    Restart();
    ASSERT_EQ(CreateMainWindow(*g_Windows[0], "game", "Game"), 1);
    g_WindowIds[0] = 0;
  }
}

// The sizing frame (id 25): the current value changes nothing; in full screen only the switch changes, and the
// window takes the frame it says when it comes back from full screen.
TEST_F(WindowCommandTest, SizingFrameAndFullScreen) {
  backend_->displays = {{0, 0, 1280, 720}};
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  const struct Case {
    const char* script;
    uint8_t start;
    bool framedInFullScreen, framedAfter;
    uint8_t resizable;
  } cases[] = {
      {"window resizable=1", 0, false, true, 1},
      {"window resizable=0", 0, false, false, 0},   // the current value: the frame stays as it was
      {"window resizable=256", 1, true, false, 0},  // the low 32 bits are compared, the low byte kept
      {"window fullscreen=1\nwindow resizable=1", 0, false, true, 1},
      {"window fullscreen=1\nwindow resizable=0", 1, true, false, 0},
  };
  for (const Case& c : cases) {
    g_WindowResizable = c.start;
    SetWindowStyle(h, c.start ? GetWindowStyle(h) | plat::WS_THICKFRAME : GetWindowStyle(h) & ~plat::WS_THICKFRAME);
    ASSERT_EQ(Run(c.script), 0u) << c.script;
    EXPECT_EQ(g_WindowResizable, c.resizable) << c.script;
    if (g_FullScreen) {
      EXPECT_EQ((GetWindowStyle(h) & plat::WS_THICKFRAME) != 0, c.framedInFullScreen) << c.script;
      ASSERT_EQ(SetScreenMode(0), 1);
    }
    EXPECT_EQ((GetWindowStyle(h) & plat::WS_THICKFRAME) != 0, c.framedAfter) << c.script;
    EXPECT_EQ((Native(0).style & plat::WS_THICKFRAME) != 0, c.framedAfter) << c.script;
    Restart();
  }
}

// The screen mode (id 13) belongs to window 0: on another window, or the mode the window already has, nothing
// happens and the scene is not drawn again.
TEST_F(WindowCommandTest, ScreenModeOnlyForTheMainWindow) {
  backend_->displays = {{0, 0, 1280, 720}};
  ASSERT_EQ(Run("window n=1, title=\"a\", fullscreen=1"), 0u);
  EXPECT_EQ(g_FullScreen, 0);
  EXPECT_FALSE(Native(0).fullScreen);
  EXPECT_FALSE(Native(1).fullScreen);
  const struct Case {
    int64_t mode;
    uint8_t redrawn;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case& c : cases) {
    Restart();
    LayerRecord* scene = LayerOf(g_Windows[0]->mSceneNode);
    ASSERT_NE(scene, nullptr);
    scene->mFullRedraw = 0;
    ASSERT_EQ(Run("window fullscreen=" + std::to_string(c.mode)), 0u);
    EXPECT_EQ(g_FullScreen, c.mode);
    EXPECT_EQ(scene->mFullRedraw, c.redrawn) << c.mode;
  }
  ASSERT_EQ(SetScreenMode(0), 1);
}

// The run-when-inactive switch is taken only while the main window is active.
TEST_F(WindowCommandTest, InactiveSwitchOnlyWhileActive) {
  struct Case {
    uint8_t active;
    uint8_t kept;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    g_RunWhenInactive = 0;
    g_Windows[0]->mActive = c.active;
    ASSERT_EQ(Run("runsettings inactive=1"), 0u);
    EXPECT_EQ(g_RunWhenInactive.load(), c.kept) << int{c.active};
    Restart();
  }
  g_RunWhenInactive = 0;
}

}  // namespace
