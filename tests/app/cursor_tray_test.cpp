// The cursor (slot 69) and tray icon (slot 100) families through assembled scripts on the headless backend, which
// records the cursor and the tray as the engine set them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/display_modes.h"
#include "app/hooks.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/menu_bar.h"
#include "core/entries.h"
#include "core/frame_state.h"
#include "core/view_state.h"
#include "graphics/commands/cursor_commands.h"
#include "graphics/commands/tray_commands.h"
#include "graphics/image_decode.h"
#include "graphics/layer_record.h"
#include "objects/object_path.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "render/present.h"
#include "tests/script/script_fixture.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class CursorTrayTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    StartImageDecodeThread();
    WindowRecord& w0 = *g_Windows[0];
    InitWindowRecord(w0, "Game");
    ASSERT_EQ(AllocViewBuffer(640, 480), 0);
    g_ClientWidth = g_ViewWidth = 640;
    g_ClientHeight = g_ViewHeight = 480;
    ASSERT_EQ(CreateMainWindow(w0, "game", "Game"), 1);
    g_WindowIds[0] = 0;
    g_Windows[0]->mActive = 1;
  }
  void TearDown() override {
    DestroyWindowMenus();
    DestroyMainWindow();
    FreeViewBuffer();
    StopImageDecodeThread();
    ScriptTest::TearDown();
  }
  // Starts the script and runs its first frame; the code reported (0 for none).
  uint32_t Run(const std::string& body) {
    EXPECT_EQ(Start("global int r = -99\nSYSTEM_START:\n" + body + kIdle), 0);
    Frame();
    return LastCode();
  }
  // A layer by the name a script gives it (against the current CG path).
  LayerRecord* Layer(const std::string& name) {
    std::string path;
    if (ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false) < 0) return nullptr;
    return LayerOf(FindObjectNode(CgRoot(), path, 0));
  }
  // The layer's pixels, written by the test: B, G, R, A of pixel i is (i, 2i, 3i, 255 - i).
  void PaintLayer(const std::string& name) {
    LayerRecord* l = Layer(name);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->mPixels, nullptr);
    for (int i = 0; i < l->mWidth * l->mHeight; ++i) {
      uint8_t* p = l->mPixels + i * 4;
      p[0] = static_cast<uint8_t>(i);
      p[1] = static_cast<uint8_t>(2 * i);
      p[2] = static_cast<uint8_t>(3 * i);
      p[3] = static_cast<uint8_t>(255 - i);
    }
  }
  std::vector<uint8_t> LayerPixels(const std::string& name) {
    const LayerRecord* l = Layer(name);
    return std::vector<uint8_t>(l->mPixels, l->mPixels + l->mWidth * l->mHeight * 4);
  }
};

// Every show mode from every state of auto-hide and the shown mark, as the next frame applies it.
TEST_F(CursorTrayTest, ShowModesFromEachState) {
  struct Case {
    int mode;
    bool autoHide, shown;                  // before
    bool wantAutoHide, wantShown, screen;  // after the next frame; `screen`: the cursor on the screen
  } cases[] = {
      {0, true, true, false, false, false},  {0, true, false, false, false, false},
      {0, false, true, false, false, false}, {0, false, false, false, false, false},
      {1, true, true, true, true, true},     {1, true, false, true, false, false},
      {1, false, true, true, true, true},    {1, false, false, true, true, true},
      {2, true, true, false, true, true},    {2, true, false, false, true, true},
      {2, false, true, false, true, true},   {2, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    const std::string what = "mode " + std::to_string(c.mode) + " from auto-hide " + std::to_string(c.autoHide) +
                             ", shown " + std::to_string(c.shown);
    g_CursorAutoHide = c.autoHide;
    g_CursorShown = c.shown;
    g_CursorRequest = 0;
    backend_->cursor.shown = c.shown;
    ASSERT_EQ(Run("cursor mode=" + std::to_string(c.mode)), 0u) << what;
    HookApplyCursorRequest();
    EXPECT_EQ(g_CursorAutoHide, c.wantAutoHide) << what;
    EXPECT_EQ(g_CursorShown, c.wantShown) << what;
    EXPECT_EQ(backend_->cursor.shown, c.screen) << what;
    EXPECT_EQ(g_CursorShowMode, c.mode) << what;
    EXPECT_EQ(g_CursorRequest, 0) << what;  // carried out once
    Restart();
  }
}

// An error reported on another thread (a decoder, the file thread) asks for the cursor before its dialog, while the
// frames go on with their auto-hide: the cursor the auto-hide took comes back.
TEST_F(CursorTrayTest, AnErrorReportedOnAnotherThreadBringsBackTheHiddenCursor) {
  ASSERT_EQ(Run("cursor mode=1, delay=100"), 0u);
  SampleInput();
  RunFrameTick();  // the timer starts
  clock_.Advance(150);
  SampleInput();
  RunFrameTick();
  ASSERT_FALSE(backend_->cursor.shown);
  g_CursorHideDelay = 1000000;  // not hidden again before the end of the test
  std::atomic<int> frames{0};
  std::thread reporter([&] {
    while (frames.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RequestCursorShowEntry();  // what the error dialog asks first
  });
  for (int i = 0; i < 30; ++i) {
    SampleInput();
    RunFrameTick();
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reporter.join();
  SampleInput();
  RunFrameTick();
  EXPECT_TRUE(backend_->cursor.shown);
  EXPECT_EQ(g_CursorShown.load(), 1);
}

// With auto-hide on the cursor goes after the delay and comes back on a move; mode 2 keeps it.
TEST_F(CursorTrayTest, AutoHideAfterTheDelay) {
  ASSERT_EQ(Run("cursor mode=1, delay=100, opt1=1"), 0u);
  SampleInput();
  RunFrameTick();  // the timer starts
  clock_.Advance(150);
  SampleInput();
  RunFrameTick();
  EXPECT_FALSE(backend_->cursor.shown);
  EXPECT_EQ(g_CursorShown, 0);
  g_MouseMoved = 1;
  SampleInput();
  RunFrameTick();
  EXPECT_TRUE(backend_->cursor.shown);
  Restart();
  ASSERT_EQ(Run("cursor mode=2, delay=100"), 0u);
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(150);
    SampleInput();
    RunFrameTick();
  }
  EXPECT_TRUE(backend_->cursor.shown);
  EXPECT_EQ(g_Windows[0]->mWakeOnMove, 1);
}

TEST_F(CursorTrayTest, StoredValues) {
  ASSERT_EQ(Run("cursor delay=1234, opt1=0, opt2=2, opt3=0"), 0u);
  EXPECT_EQ(g_CursorHideDelay, 1234u);
  EXPECT_EQ(g_Windows[0]->mWakeOnMove, 0);
  EXPECT_EQ(g_Windows[0]->mWakeOnButton, 2);
  EXPECT_EQ(g_Windows[0]->mWakeOnWheel, 0);
}

TEST_F(CursorTrayTest, StandardShapes) {
  using plat::CursorShape;
  const CursorShape want[15] = {CursorShape::kArrow,       CursorShape::kIBeam,   CursorShape::kWait,
                                CursorShape::kCross,       CursorShape::kUpArrow, CursorShape::kSizeNwse,
                                CursorShape::kSizeNesw,    CursorShape::kSizeWe,  CursorShape::kSizeNs,
                                CursorShape::kSizeAll,     CursorShape::kNo,      CursorShape::kHand,
                                CursorShape::kAppStarting, CursorShape::kHelp,    CursorShape::kArrow};
  for (int v = 0; v <= 14; ++v) {
    backend_->cursor.shape = CursorShape::kNo;
    ASSERT_EQ(Run("cursor shape=" + std::to_string(v)), 0u);
    EXPECT_EQ(backend_->cursor.shape, want[v]) << v;
    Restart();
  }
  ASSERT_EQ(Run("cursor shape=-3"), 0u);
  EXPECT_EQ(backend_->cursor.shape, CursorShape::kArrow);
}

// A layer cursor takes the layer's own size and pixels; the hot spot is clamped into it.
TEST_F(CursorTrayTest, CursorFromALayer) {
  ASSERT_EQ(Start("SYSTEM_START:\ncg name=\"c\", order=1, file=\"\", width=3, height=2\nwait frames=1\n"
                  "cursor cg=\"c\", hotx=10, hoty=1\ncursor cg=\"c\", hotx=65537" +
                  std::string(kIdle)),
            0);
  Frame();
  PaintLayer("c");
  Frame();
  // The second command: hot x 65537 is 1 in the low 16 bits.
  EXPECT_TRUE(backend_->cursor.isImage);
  EXPECT_EQ(backend_->cursor.width, 3);
  EXPECT_EQ(backend_->cursor.height, 2);
  EXPECT_EQ(backend_->cursor.hotX, 1);
  EXPECT_EQ(backend_->cursor.hotY, 0);
  EXPECT_EQ(backend_->cursor.image, LayerPixels("c"));
  Restart();
  ASSERT_EQ(Run("cg name=\"c\", order=1, file=\"\", width=3, height=2\ncursor cg=\"c\", hotx=10, hoty=7"), 0u);
  EXPECT_EQ(backend_->cursor.hotX, 2);
  EXPECT_EQ(backend_->cursor.hotY, 1);
}

// A path with no layer stops the task for the frame (-1) and leaves the cursor alone; a cursor that cannot be
// made shows its box and keeps the one in use.
TEST_F(CursorTrayTest, MissingLayerAndFailedCursor) {
  ASSERT_EQ(Run("cursor cg=\"none\"\nr = 5"), 0u);
  EXPECT_EQ(Int("r"), -99);
  EXPECT_FALSE(backend_->cursor.isImage);
  Frame();
  EXPECT_EQ(Int("r"), 5);
  Restart();
  ASSERT_EQ(Start("SYSTEM_START:\ncg name=\"a\", order=1, file=\"\", width=2, height=2\n"
                  "cg name=\"b\", order=2, file=\"\", width=4, height=4\nwait frames=1\ncursor cg=\"a\"\n"
                  "wait frames=1\ncursor cg=\"b\"" +
                  std::string(kIdle)),
            0);
  Frame();
  PaintLayer("a");
  Frame();
  ASSERT_TRUE(backend_->cursor.isImage);
  backend_->failCursorImage = true;
  Frame();
  ASSERT_FALSE(backend_->messageBoxes.empty());
  EXPECT_EQ(backend_->messageBoxes.back().text, "CURSOR CreateIconIndirect エラー");
  EXPECT_EQ(backend_->cursor.width, 2);
  EXPECT_EQ(backend_->cursor.image, LayerPixels("a"));
}

// A move at a 1.5x view with offsets: scaled, then offset, so the next frame's sampling reads the same values.
TEST_F(CursorTrayTest, MoveReadsBackThroughSampling) {
  g_ViewWidth = 960;
  g_ViewHeight = 720;
  g_ViewOffsetX = 20;
  g_ViewOffsetY = 10;
  backend_->cursorX = 5;
  backend_->cursorY = 6;
  ASSERT_EQ(Run("cursor x=100"), 0u);
  EXPECT_EQ(backend_->cursor.warpX, 170);
  EXPECT_EQ(backend_->cursor.warpY, 6);  // y keeps where the cursor is
  Restart();
  ASSERT_EQ(Run("cursor x=101, y=333"), 0u);
  EXPECT_EQ(backend_->cursor.warpX, 172);  // 151.5 rounds up, so that sampling's rounding down gives 101
  EXPECT_EQ(backend_->cursor.warpY, 510);
  SampleInput();
  EXPECT_EQ(g_Windows[0]->mCursorX, 101);
  EXPECT_EQ(g_Windows[0]->mCursorY, 333);
}

// Slot 100: a 32 x 32 layer shows the size box and uses the program's icon; show twice adds then modifies; a
// removal when none is shown does nothing.
TEST_F(CursorTrayTest, TrayEdgeCases) {
  ASSERT_EQ(Run("tray show=0"), 0u);
  EXPECT_TRUE(backend_->trayCalls.empty());
  EXPECT_EQ(g_TrayShown, 0);
  Restart();
  ASSERT_EQ(Run("cg name=\"big\", order=1, file=\"\", width=32, height=32\ntray cg=\"big\", show=1, tip=\"t\""), 0u);
  ASSERT_EQ(backend_->messageBoxes.size(), 1u);
  EXPECT_EQ(backend_->messageBoxes[0].text, "ICON ERR.\r\nレイヤサイズが 16x16 ではありません。");
  EXPECT_TRUE(backend_->tray.bgra.empty());
  EXPECT_EQ(backend_->tray.tipUtf8, "t");
  EXPECT_EQ(g_TrayShown, 1);
  Restart();
  backend_->trayCalls.clear();
  ASSERT_EQ(Run("tray show=1\ntray show=1, tip=\"u\"\ntray show=0\ntray show=0"), 0u);
  EXPECT_EQ(backend_->trayCalls, (std::vector<std::string>{"set", "set", "remove"}));
  EXPECT_FALSE(backend_->trayShown);
  EXPECT_EQ(g_TrayShown, 0);
}

TEST_F(CursorTrayTest, TrayIconFromASmallLayer) {
  ASSERT_EQ(
      Start("global int r = 0\nSYSTEM_START:\ncg name=\"i\", order=1, file=\"\", width=16, height=16\nwait frames=1\n"
            "tray cg=\"i\", show=1\ntray cg=\"nothing\", show=0\nr = 1" +
            std::string(kIdle)),
      0);
  Frame();
  PaintLayer("i");
  Frame();
  EXPECT_EQ(backend_->tray.bgra, LayerPixels("i"));
  // A layer that does not exist ends the command before the removal.
  EXPECT_TRUE(backend_->trayShown);
  EXPECT_EQ(Int("r"), 1);
}

// The tip is cut at 63 bytes on a character boundary before it becomes UTF-8.
TEST_F(CursorTrayTest, LongShiftJisTip) {
  std::string tip = "a";
  for (int i = 0; i < 34; ++i) tip += "\x82\xa0";  // 69 bytes; the 32nd double-byte character would end at 65
  tip += "b";
  ASSERT_EQ(Run("tray show=1, tip=\"" + tip + "\""), 0u);
  std::string want = "a";
  for (int i = 0; i < 31; ++i) want += "あ";
  EXPECT_EQ(backend_->tray.tipUtf8, want);
}

// The tray menu from a menu node, and a right click on the icon opening it at the cursor less the view offsets.
TEST_F(CursorTrayTest, TrayMenuAndRightClick) {
  ASSERT_EQ(Run("menu path=\"m/\", text=\"M\", order=1\nmenu path=\"m/a\", text=\"Open\", order=1, id=7\n"
                "menu path=\"m/b\", text=\"Quit\", order=2, id=8\ntray show=1, menu=\"m\"\ntray menu=\"nothing\""),
            0u);
  ASSERT_EQ(g_TrayMenu.menus.size(), 2u);
  ASSERT_EQ(g_TrayMenu.menus[0].size(), 1u);
  EXPECT_EQ(g_TrayMenu.menus[0][0].textUtf8, "MENUSET");
  ASSERT_EQ(g_TrayMenu.menus[1].size(), 2u);
  EXPECT_EQ(g_TrayMenu.menus[1][0].textUtf8, "Open");
  EXPECT_EQ(g_TrayMenu.menus[1][1].id, 8);

  g_ViewOffsetX = 30;
  g_ViewOffsetY = 12;
  backend_->cursorX = 100;
  backend_->cursorY = 5000;  // below the window: clamped into it
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  plat::SendMessage(h, kTrayMessage, kTrayIconId, plat::WM_LBUTTONUP);
  EXPECT_EQ(g_PopupMenuRequest, 0);
  plat::SendMessage(h, kTrayMessage, 99, plat::WM_RBUTTONUP);  // another icon's
  EXPECT_EQ(g_PopupMenuRequest, 0);
  plat::SendMessage(h, kTrayMessage, kTrayIconId, plat::WM_RBUTTONUP);
  EXPECT_EQ(g_PopupMenuRequest, 2);
  EXPECT_EQ(g_PopupMenuX, 70);
  EXPECT_EQ(g_PopupMenuY, 479 - 12);
  backend_->popupChoices = {8};
  HookShowPopupMenu(g_PopupMenuRequest.exchange(0));
  ASSERT_EQ(backend_->popupsShown.size(), 1u);
  // The item's sub-menu is what the pop-up shows; the choice comes back as the main window's menu command.
  EXPECT_EQ(backend_->popupsShown[0].menus[0][0].textUtf8, "Open");
  DrainMessages();
  EXPECT_EQ(g_LastCommandId, 8);
}

// The tray leads back to a game that went there: a click on the icon brings a minimised window or one hidden in the
// tray back to the front (not one the scripts hid themselves), and the tray menu opens at the pointer in a window
// of its own while the game's window is away, its choice reaching the scripts as the main window's menu command.
TEST_F(CursorTrayTest, TheTrayIconLeadsBackToAMinimisedOrHiddenGame) {
  ASSERT_EQ(Run("menu path=\"m/\", text=\"M\", order=1\nmenu path=\"m/a\", text=\"Show\", order=1, id=7\n"
                "tray show=1, menu=\"m\""),
            0u);
  g_FirstFrameDone = 1;
  WindowRecord& w0 = *g_Windows[0];
  const plat::WindowHandle h = w0.mWindow;
  struct Case {
    const char* name;
    bool minimise, hide, scriptsHid;
    bool comesBack;
  };
  const Case cases[] = {
      {"minimised", true, false, false, true},
      {"minimised and hidden in the tray", true, true, false, true},
      {"hidden by the scripts", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ShowWindow(h, true);
    plat::SetShowState(h, plat::ShowState::kRestore);
    w0.mShowAtStart = c.scriptsHid ? 0 : 1;
    if (c.minimise) plat::SetShowState(h, plat::ShowState::kMinimize);
    if (c.hide) plat::ShowWindow(h, false);
    const int activations = backend_->windows[h].activations;

    // The menu first: it leaves the window where it is.
    backend_->popupChoices = {7};
    g_LastCommandId = 0;
    plat::SendMessage(h, kTrayMessage, kTrayIconId, plat::WM_RBUTTONUP);
    ASSERT_EQ(g_PopupMenuRequest, 2);
    const int atPointer = backend_->popupsAtPointer;
    HookShowPopupMenu(g_PopupMenuRequest.exchange(0));
    EXPECT_EQ(backend_->popupsAtPointer, atPointer + 1);
    DrainMessages();
    EXPECT_EQ(g_LastCommandId, 7);
    EXPECT_EQ(plat::IsWindowVisible(h), !c.hide);

    // The icon itself.
    plat::SendMessage(h, kTrayMessage, kTrayIconId, plat::WM_LBUTTONUP);
    EXPECT_EQ(plat::IsWindowVisible(h), !c.hide || c.comesBack);
    EXPECT_EQ(backend_->windows[h].visible, !c.hide || c.comesBack);
    EXPECT_EQ(plat::IsIconic(h), c.minimise && !c.comesBack);
    EXPECT_EQ(backend_->windows[h].activations, activations + (c.comesBack ? 1 : 0));
  }
}

// A game that holds still in the background still opens its tray menu, and what is chosen there reaches the scripts
// at once: the wait of the pause ends for it (a game whose window is hidden in the tray shows it again that way).
TEST_F(CursorTrayTest, TheTrayMenuChoiceReachesAGameHeldInTheBackground) {
  ASSERT_EQ(Run("menu path=\"m/\", text=\"M\", order=1\nmenu path=\"m/a\", text=\"Show\", order=1, id=7\n"
                "tray show=1, menu=\"m\""),
            0u);
  g_Running = 1;
  g_RunWhenInactive = 0;
  g_Windows[0]->mActive = 0;
  UpdateInactivePause();
  ASSERT_EQ(g_InactivePause.load(), 1);
  backend_->popupChoices = {7};
  g_LastCommandId = 0;
  plat::PostMessage(g_Windows[0]->mWindow, kTrayMessage, kTrayIconId, plat::WM_RBUTTONUP);
  // A hang is ended after 10 s (and fails below).
  std::atomic<bool> returned{false};
  std::thread guard([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!returned) SetAbortAll();
  });
  const int result = WaitWhileInactivePaused();
  returned = true;
  guard.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(backend_->popupsAtPointer, 1);
  EXPECT_EQ(g_LastCommandId, 7);
  EXPECT_EQ(g_InactivePause.load(), 0);  // the scripts' next instructions run, not only the one that waited
  // The window is still in the background: the next frame holds still again.
  UpdateInactivePause();
  EXPECT_EQ(g_InactivePause.load(), 1);
  g_InactivePause = 0;
}

// Each request for the tray menu is handled once: one made while the menu is open (the icon clicked again) opens it
// again after it, in the next frame, rather than being wiped out with the one being shown.
TEST_F(CursorTrayTest, ATrayMenuRequestWhileTheMenuIsOpenIsHandledAfterIt) {
  ASSERT_EQ(Run("menu path=\"m/\", text=\"M\", order=1\nmenu path=\"m/a\", text=\"Show\", order=1, id=7\n"
                "tray show=1, menu=\"m\""),
            0u);
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  int clicksWhileOpen = 1;
  backend_->whilePopupAtPointer = [&] {
    if (clicksWhileOpen-- > 0) plat::SendMessage(h, kTrayMessage, kTrayIconId, plat::WM_RBUTTONUP);
  };
  plat::SendMessage(h, kTrayMessage, kTrayIconId, plat::WM_RBUTTONUP);
  const struct {
    int shown;
    uint8_t pending;
  } frames[] = {{1, 2}, {2, 0}, {2, 0}};
  for (size_t f = 0; f < std::size(frames); ++f) {
    SCOPED_TRACE(testing::Message() << "frame " << f + 1);
    RunFrameTick();
    DrainMessages();
    EXPECT_EQ(backend_->popupsAtPointer, frames[f].shown);
    EXPECT_EQ(g_PopupMenuRequest.load(), frames[f].pending);
  }
  backend_->whilePopupAtPointer = nullptr;
}

// A caption drag asked for by a press on the drag layer runs one frame later, with the pointer, while the button is
// down.
TEST_F(CursorTrayTest, APressOnTheDragLayerMovesTheWindowWithThePointer) {
  ASSERT_EQ(Run("cg name=\"strip\", order=1, file=\"\", width=64, height=8\nwindow drag=\"strip\""), 0u);
  LayerRecord* strip = Layer("strip");
  ASSERT_NE(strip, nullptr);
  std::fill(strip->mPixels, strip->mPixels + 64 * 8 * 4, uint8_t{255});
  const plat::WindowHandle h = g_Windows[0]->mWindow;
  backend_->keys[1] = 0x80;
  plat::SendMessage(h, plat::WM_LBUTTONDOWN, 0, plat::MakeLParam(20, 4));
  EXPECT_EQ(g_WindowDragRequest, 1);
  RunFrameTick();
  DrainMessages();
  EXPECT_EQ(backend_->windows[h].moveDrags, 1);
  // Below the strip: no drag.
  plat::SendMessage(h, plat::WM_LBUTTONDOWN, 0, plat::MakeLParam(20, 40));
  RunFrameTick();
  DrainMessages();
  EXPECT_EQ(backend_->windows[h].moveDrags, 1);
}

// Shutdown takes the icon away.
TEST_F(CursorTrayTest, ShutdownRemovesTheIcon) {
  ASSERT_EQ(Run("tray show=1"), 0u);
  HookDestroyMenus();
  EXPECT_FALSE(backend_->trayShown);
  EXPECT_EQ(g_TrayShown, 0);
}

}  // namespace
