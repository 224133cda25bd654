#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "base/sjis.h"
#include "core/window_record.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "tests/support/temp_dir.h"

namespace {

// Notes whether the frame tick was held while the quit question was open.
class QuestionBackend : public plat::HeadlessBackend {
 public:
  int ShowMessageBox(const plat::MessageBoxRequest& request) override {
    pausedDuringQuestion = g_FramePaused.load();
    return HeadlessBackend::ShowMessageBox(request);
  }
  uint8_t pausedDuringQuestion = 0;
};

class WindowProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = std::make_unique<QuestionBackend>();
    backend_ = b.get();
    plat::InstallBackend(std::move(b));
    plat::SetDialogEcho(false);
    plat::ResetWindowsForTests();
    ResetMainLoopForTests();
    ResetPresentationForTests();
    ResetAbortForTests();  // a test run before may have ended its engine with the abort flag
    clock_.Install();
    g_Running = 1;
    g_WindowTitle = "Game";
    ASSERT_EQ(CreateWindowRecords(), 0);
    w0_ = g_Windows[0];
    w0_->mWidth = 64;
    w0_->mHeight = 48;
    InitWindowRecord(*w0_, "Game");
    g_ClientWidth = g_ViewWidth = 64;
    g_ClientHeight = g_ViewHeight = 48;
    ASSERT_EQ(CreateMainWindow(*w0_, "proc-test", "Game"), 1);
    g_WindowIds[0] = 0;
    w0_->mShowAtStart = 1;
  }
  void TearDown() override {
    DestroyMainWindow();
    FreeWindowRecords();
    FreeViewBuffer();
    clock_.Uninstall();
  }
  // Delivers a message as the backend would: queued, then drained by the main loop's drain.
  void Deliver(plat::WindowHandle h, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    backend_->InjectMessage(h, message, wParam, lParam);
    DrainMessages();
  }
  void Frame() {
    SampleInput();
    RunFrameTick();
  }

  QuestionBackend* backend_ = nullptr;
  WindowRecord* w0_ = nullptr;
  plat::FakeClock clock_{50000};
};

TEST_F(WindowProcTest, CloseBoxFollowsTheCloseMode) {
  struct Case {
    uint8_t mode;
    int answer;  // 0: no question expected
    bool closes, aborts, quits, requested;
  };
  const Case cases[] = {
      {0, 0, false, false, false, true},            // the scripts read the request
      {1, plat::IDNO, false, false, false, false},  // asked, "no": everything goes on
      {1, plat::IDYES, true, true, true, false},    // asked, "yes": the program ends
      {2, 0, true, true, true, false},              // ends at once
      {3, 0, true, false, false, false},            // the window closes, the program goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " answer " << c.answer);
    ResetAbortForTests();
    g_Running = 1;
    g_CloseRequested = 0;
    backend_->messageBoxes.clear();
    backend_->pausedDuringQuestion = 0;
    WindowRecord& w1 = *g_Windows[1];
    w1.mWidth = 32;
    w1.mHeight = 24;
    InitWindowRecord(w1, "Sub");
    ASSERT_EQ(CreateMainWindow(w1, "proc-test_sub_1", "Sub"), 1);
    g_WindowIds[1] = 1;
    w1.mCloseMode = c.mode;
    if (c.answer) backend_->messageBoxAnswers = {c.answer};
    plat::WindowHandle h = w1.mWindow;
    Deliver(h, plat::WM_SYSCOMMAND, plat::SC_CLOSE);
    EXPECT_EQ(plat::IsWindow(h), !c.closes);
    EXPECT_EQ(g_WindowIds[1], c.closes ? -1 : 1);
    EXPECT_EQ(g_AbortAll.load(), c.aborts ? 1 : 0);
    EXPECT_EQ(g_Running, c.quits ? 0 : 1);
    EXPECT_EQ(g_CloseRequested, c.requested ? 1 : 0);
    EXPECT_EQ(g_FramePaused.load(), 0);  // the tick resumes after the question
    if (c.answer) {
      ASSERT_EQ(backend_->messageBoxes.size(), 1u);
      EXPECT_EQ(backend_->messageBoxes[0].text, "終了します。よろしいですか？");
      EXPECT_EQ(backend_->messageBoxes[0].caption, "Game");
      EXPECT_EQ(backend_->messageBoxes[0].flags, plat::MB_YESNO | plat::MB_ICONINFORMATION);
      EXPECT_EQ(backend_->pausedDuringQuestion, 1);
    } else {
      EXPECT_TRUE(backend_->messageBoxes.empty());
    }
    w1.mCloseMode = 3;  // taking the window down for the next case must not post a quit
    if (plat::IsWindow(h)) plat::DestroyWindow(h);
  }
  ResetAbortForTests();
}

TEST_F(WindowProcTest, QuitRequestClosesWithoutTheQuestion) {
  plat::WindowHandle h = w0_->mWindow;
  RequestQuit();
  DrainMessages();
  EXPECT_FALSE(plat::IsWindow(h));
  EXPECT_EQ(w0_->mWindow, 0u);
  EXPECT_EQ(g_WindowIds[0], -1);
  EXPECT_EQ(g_Running, 0);
  EXPECT_TRUE(backend_->messageBoxes.empty());
  ResetAbortForTests();
}

TEST_F(WindowProcTest, ActivationDrivesTheInactivePause) {
  plat::WindowHandle h = w0_->mWindow;
  size_t presents = backend_->blits.size();
  Deliver(h, plat::WM_ACTIVATE, plat::WA_INACTIVE);
  EXPECT_EQ(w0_->mActive, 0);
  EXPECT_GT(backend_->blits.size(), presents);  // activation changes present the window
  Frame();
  EXPECT_EQ(g_InactivePause.load(), 1);
  Deliver(h, plat::WM_ACTIVATE, plat::WA_CLICKACTIVE);
  EXPECT_EQ(w0_->mActive, 1);
  Frame();
  EXPECT_EQ(g_InactivePause.load(), 0);
  // Activated while minimised (the high word) is not active.
  Deliver(h, plat::WM_ACTIVATE, plat::WA_ACTIVE | (1u << 16));
  EXPECT_EQ(w0_->mActive, 0);
  // Run-when-inactive keeps the program going.
  g_RunWhenInactive = 1;
  Frame();
  EXPECT_EQ(g_InactivePause.load(), 0);
}

TEST_F(WindowProcTest, WheelButtonsMovesAndTouchReachTheKeys) {
  plat::WindowHandle h = w0_->mWindow;
  backend_->cursorX = 10;
  backend_->cursorY = 10;
  Deliver(h, plat::WM_MOUSEWHEEL, static_cast<uint64_t>(120) << 16);
  EXPECT_EQ(g_WheelDelta.load(), 120);
  Frame();
  EXPECT_EQ(g_KeyPressCount[5], 1u);
  EXPECT_EQ(g_WheelDelta.load(), 0);  // consumed by the frame
  Deliver(h, plat::WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(-240)) << 16);
  EXPECT_EQ(g_WheelDelta.load(), -240);
  Frame();
  EXPECT_EQ(g_KeyPressCount[6], 1u);
  Deliver(h, plat::WM_MOUSEMOVE, 0, plat::MakeLParam(3, 4));
  Frame();
  EXPECT_EQ(g_KeyPressCount[7], 1u);
  const std::pair<uint32_t, uint8_t> buttons[] = {
      {plat::WM_RBUTTONDOWN, 2}, {plat::WM_MBUTTONDOWN, 4}, {plat::WM_LBUTTONDOWN, 1}};
  for (auto [message, code] : buttons) {
    Deliver(h, message, 0, plat::MakeLParam(5, 5));
    EXPECT_EQ(g_LastMouseButton, code);
  }
  // A touch is a left click one frame later.
  g_LastMouseButton = 0;
  Deliver(h, plat::WM_TOUCH);
  EXPECT_EQ(g_LastMouseButton, 1);
  uint64_t before = g_KeyPressCount[1];
  Frame();
  EXPECT_EQ(g_KeyPressCount[1], before);
  Frame();
  EXPECT_EQ(g_KeyPressCount[1], before + 1);
}

// Wheel turns that come between two frames add up: each is one press of its wheel key, the key letting up for a
// frame between two turns, whichever direction and however many frames they take; a long flick is bounded.
TEST_F(WindowProcTest, WheelTurnsBetweenTwoFramesEachCountAPress) {
  struct Case {
    const char* name;
    std::vector<int16_t> deltas;  // the wheel messages delivered before one sample
    uint64_t up, down;            // presses of keys 5 and 6 once the turns are all shown
  };
  const Case cases[] = {
      {"three down", {-120, -120, -120}, 0, 3},
      {"two up, one down", {120, -120, 120}, 2, 1},
      {"one message of two notches", {-240}, 0, 2},
      {"a flick of a hundred", std::vector<int16_t>(100, 120), 20, 0},
  };
  const plat::WindowHandle h = w0_->mWindow;
  backend_->cursorX = 10;
  backend_->cursorY = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame();
    Frame();
    const uint64_t up = g_KeyPressCount[5], down = g_KeyPressCount[6];
    for (int16_t d : c.deltas) backend_->InjectMessage(h, plat::WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(d)) << 16);
    DrainMessages();
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_EQ(g_KeyPressCount[5] - up, c.up);
    EXPECT_EQ(g_KeyPressCount[6] - down, c.down);
  }
  // The first turn shows in the very next frame.
  const uint64_t before = g_KeyPressCount[6];
  Deliver(h, plat::WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(-120)) << 16);
  Frame();
  EXPECT_EQ(g_KeyPressCount[6], before + 1);
}

TEST_F(WindowProcTest, DroppedFilesBecomeShiftJisPathsAndFoldersEndInABackslash) {
  TempDir dir;
  plat::SetGameFolder(dir.path(), dir.path());
  CopyTextBounded(g_ProgramFolder, sizeof g_ProgramFolder, dir.path());
  dir.Write("a.txt", std::string("x"));
  dir.Write("sub/inner.txt", std::string("x"));
  std::string longName = dir.path() + std::string(600, 'n');
  backend_->InjectDrop(w0_->mWindow, {dir.path() + "a.txt", dir.path() + "sub", dir.path() + "テスト.png",
                                      dir.path() + "😀.png", longName});
  DrainMessages();
  std::string base = dir.path();
  ReplaceSjis(base, '/', '\\');
  ASSERT_EQ(g_DroppedFileCount, 3);
  EXPECT_EQ(g_DroppedFiles[0], base + "a.txt");
  EXPECT_EQ(g_DroppedFiles[1], base + "sub\\");
  EXPECT_EQ(g_DroppedFiles[2], base + "\x83\x65\x83\x58\x83\x67.png");
  // The names left out are noted in the debug log.
  std::ifstream log(dir.path() + "debuglog.txt");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("😀.png"), std::string::npos);
  EXPECT_NE(text.str().find("longer than 520 bytes"), std::string::npos);
  // The next drop replaces the list; an unknown drop handle changes nothing.
  backend_->InjectDrop(w0_->mWindow, {dir.path() + "a.txt"});
  DrainMessages();
  EXPECT_EQ(g_DroppedFileCount, 1);
  Deliver(w0_->mWindow, plat::WM_DROPFILES, 12345);
  EXPECT_EQ(g_DroppedFileCount, 1);
}

TEST_F(WindowProcTest, SystemCommandsHonourTheRecordsRules) {
  plat::WindowHandle h = w0_->mWindow;
  w0_->mCanMinimize = 0;
  Deliver(h, plat::WM_SYSCOMMAND, plat::SC_MINIMIZE);
  EXPECT_EQ(g_WindowNoteMinimize, 1);
  EXPECT_FALSE(plat::IsIconic(h));  // refused
  w0_->mCanMinimize = 1;
  Deliver(h, plat::WM_SYSCOMMAND, plat::SC_MINIMIZE);
  EXPECT_TRUE(plat::IsIconic(h));
  Deliver(h, plat::WM_SYSCOMMAND, plat::SC_RESTORE);
  // Maximise: the main window gains its sizing frame and the maximised state.
  g_WindowResizable = 0;
  ASSERT_EQ(plat::GetWindowStyle(h) & plat::WS_THICKFRAME, 0u);
  Deliver(h, plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE);
  EXPECT_EQ(g_WindowNoteMaximize, 1);
  EXPECT_EQ(g_WindowMaximized, 1);
  EXPECT_NE(plat::GetWindowStyle(h) & plat::WS_THICKFRAME, 0u);
  EXPECT_TRUE(backend_->windows[h].maximized);
  // Restore: the frame goes again, and the next size message ends the maximised state.
  Deliver(h, plat::WM_SYSCOMMAND, plat::SC_RESTORE);
  EXPECT_EQ(g_RestorePending, 1);
  EXPECT_EQ(plat::GetWindowStyle(h) & plat::WS_THICKFRAME, 0u);
  Deliver(h, plat::WM_SIZE, plat::SIZE_RESTORED, plat::MakeLParam(64, 48));
  EXPECT_EQ(g_WindowMaximized, 0);
  EXPECT_EQ(g_RestorePending, 0);
  // A sub-window that may not maximise stays as it is, and never touches the main window's state.
  WindowRecord& w1 = *g_Windows[1];
  w1.mWidth = 32;
  w1.mHeight = 24;
  InitWindowRecord(w1, "Sub");
  ASSERT_EQ(CreateMainWindow(w1, "proc-test_sub_1", "Sub"), 1);
  Deliver(w1.mWindow, plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE);
  EXPECT_FALSE(backend_->windows[w1.mWindow].maximized);
  w1.mCanMaximize = 1;
  Deliver(w1.mWindow, plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE);
  EXPECT_TRUE(backend_->windows[w1.mWindow].maximized);
  EXPECT_EQ(g_WindowMaximized, 0);
  // The size-reset command of the system menu, and menu commands.
  Deliver(h, plat::WM_SYSCOMMAND, kSysCommandResetWindowSize);
  EXPECT_EQ(g_LastCommandId, kSysCommandResetWindowSize);
  Deliver(h, plat::WM_COMMAND, 0x70042);
  EXPECT_EQ(g_LastCommandId, 0x42);
}

TEST_F(WindowProcTest, SizeMessagesKeepClientViewAndFrameBufferInStep) {
  plat::WindowHandle h = w0_->mWindow;
  Deliver(h, plat::WM_SIZE, plat::SIZE_RESTORED, plat::MakeLParam(320, 240));
  EXPECT_EQ(g_ClientWidth, 320);
  EXPECT_EQ(g_ViewHeight, 240);
  ASSERT_NE(g_ViewBuffer, nullptr);
  EXPECT_EQ(g_ViewBufferWidth, 320);
  // Maximised: the picture keeps its aspect ratio inside the client area.
  Deliver(h, plat::WM_SIZE, plat::SIZE_MAXIMIZED, plat::MakeLParam(400, 200));
  EXPECT_EQ(g_WindowMaximized, 1);
  EXPECT_EQ(g_ClientWidth, 400);
  EXPECT_EQ(g_ViewWidth, 266);
  EXPECT_EQ(g_ViewHeight, 200);
  // Minimised: nothing changes.
  Deliver(h, plat::WM_SIZE, plat::SIZE_MINIMIZED, 0);
  EXPECT_EQ(g_ClientWidth, 400);
}

TEST_F(WindowProcTest, WindowsAreMadeFromTheRecordAndTheOptions) {
  // Window 0 already exists: framed, not resizable, hidden until the first frame, centred in the work area.
  const auto& state = backend_->windows[w0_->mWindow];
  EXPECT_EQ(state.client.width, 64);
  EXPECT_EQ(state.client.x, (1920 - 64) / 2);
  EXPECT_NE(state.style & plat::WS_CAPTION, 0u);
  EXPECT_EQ(state.style & plat::WS_THICKFRAME, 0u);
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(state.titleUtf8, "Game");
  // A window larger than the work area is limited to it; the title comes out as UTF-8.
  WindowRecord& w2 = *g_Windows[2];
  w2.mWidth = 5000;
  w2.mHeight = 300;
  InitWindowRecord(w2, "\x83\x65\x83\x58\x83\x67");
  g_WindowResizable = 1;
  ASSERT_EQ(CreateMainWindow(w2, "proc-test_sub_2", "\x83\x65\x83\x58\x83\x67"), 1);
  const auto& s2 = backend_->windows[w2.mWindow];
  EXPECT_EQ(s2.client.width, 1920);
  EXPECT_EQ(s2.titleUtf8, "テスト");
  EXPECT_NE(s2.style & plat::WS_THICKFRAME, 0u);
  // Without the frame option window 0 is a pop-up window.
  plat::DestroyWindow(w0_->mWindow);
  g_WindowFrameOption = 0;
  ASSERT_EQ(CreateMainWindow(*w0_, "proc-test", "Game"), 1);
  EXPECT_EQ(backend_->windows[w0_->mWindow].style & plat::WS_CAPTION, 0u);
  // The helper window takes menu commands and ignores the close box.
  CreateHelperWindow();
  ASSERT_NE(g_HelperWindow, 0u);
  plat::SendMessage(g_HelperWindow, plat::WM_COMMAND, 77);
  EXPECT_EQ(g_LastCommandId, 77);
  plat::SendMessage(g_HelperWindow, plat::WM_SYSCOMMAND, plat::SC_CLOSE);
  EXPECT_TRUE(plat::IsWindow(g_HelperWindow));
}

TEST_F(WindowProcTest, HoldWhileMovingPausesWhileTheCaptionIsHeld) {
  plat::WindowHandle h = w0_->mWindow;
  g_HoldWhileMoving = 1;
  g_RunWhenInactive = 1;  // so that only the caption hold pauses
  Deliver(h, plat::WM_NCLBUTTONDOWN, plat::HTCAPTION);
  EXPECT_EQ(g_InactivePause.load(), 1);
  Deliver(h, plat::WM_EXITSIZEMOVE);
  EXPECT_EQ(g_InactivePause.load(), 0);
  g_HoldWhileMoving = 0;
  Deliver(h, plat::WM_NCLBUTTONDOWN, plat::HTCAPTION);
  EXPECT_EQ(g_InactivePause.load(), 0);
}

}  // namespace
