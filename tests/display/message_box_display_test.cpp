// Message boxes on a real display: the SDL backend's box is drawn by a child process with our own fonts, or in the
// game's own process when that child gives no answer; keys and clicks answer it, the window shows the text's ink,
// and a box over the game is a dialog of it that cannot be minimised.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/message_box.h"
#include "platform/message_box_draw.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "tests/display/display_window.h"
#include "tests/display/x11_screen.h"
#include "tests/display/x11_windows.h"
#include "tests/support/display_required.h"
#include "tests/support/wait_until.h"

namespace {

constexpr int kWaitMs = 20000;

class MessageBoxDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto sdl = plat::MakeSdlBackend(&why);
    if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
    if (!windows_.open()) QV_DISPLAY_MISSING("the X server cannot be opened");
    plat::InstallBackend(std::move(sdl));
    plat::SetDialogEcho(false);
    plat::SetMessageBoxProgramForTests(QV_TEST_BINARY_DIR "/qvrun");
  }

  // Shows a box on another thread (as the script or sound thread would).
  std::future<int> Show(const std::string& caption, const std::string& text, uint32_t flags) {
    return std::async(std::launch::async, [=] { return plat::ShowMessageBoxUtf8(caption, text, flags); });
  }

  static int Answer(std::future<int>& f) {
    if (f.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
      ADD_FAILURE() << "the box did not answer";
      return -100;
    }
    return f.get();
  }

  // Presses the key in the window of that title until the box answers: a box of another program may take a
  // moment before it listens.
  int AnswerWithKey(const std::string& title, const char* key, std::future<int>& f) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      if (const unsigned long w = windows_.WaitForTitle(title, 2000)) windows_.PressKey(w, key);
      if (f.wait_for(std::chrono::seconds(1)) == std::future_status::ready) return f.get();
    }
    ADD_FAILURE() << "the box did not answer";
    return -100;
  }

  X11Windows windows_;
};

TEST_F(MessageBoxDisplay, ReturnAnswersTheDefaultButtonAndTheTextHasInk) {
  const std::string caption = "サウンド初期化エラー 1";
  auto answer = Show(caption, "[サウンド初期化エラー] サウンド機能が無効になっています。\nサウンド初期化エラー",
                     plat::MB_YESNO | plat::MB_DEFBUTTON2 | plat::MB_ICONWARNING);
  const unsigned long w = windows_.WaitForTitle(caption, kWaitMs);
  ASSERT_NE(w, 0u) << "no box window";
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(windows_.Place(w, x, y, width, height));
  // The window is the drawn box: its text lines carry dark ink on white paper.
  plat::MessageBoxContent box = plat::MessageBoxContentFor(
      {caption, "[サウンド初期化エラー] サウンド機能が無効になっています。\nサウンド初期化エラー",
       plat::MB_YESNO | plat::MB_DEFBUTTON2 | plat::MB_ICONWARNING});
  const plat::MessageBoxPicture pic = plat::DrawMessageBox(box, 4000, 4000, {1});
  EXPECT_EQ(width, pic.width);
  EXPECT_EQ(height, pic.height);
  ASSERT_EQ(pic.lines.size(), 2u);
  X11Screen screen;
  std::vector<uint32_t> rgb;
  // The child draws soon after it maps the window.
  int dark = 0;
  const auto inkDeadline = std::chrono::steady_clock::now() + kHangLimit;
  while (dark < 40 && std::chrono::steady_clock::now() < inkDeadline) {
    dark = 0;
    for (const plat::ScreenRect& line : pic.lines) {
      ASSERT_TRUE(screen.Read(x + line.x, y + line.y, line.width, line.height, rgb));
      int lineDark = 0;
      for (uint32_t p : rgb) lineDark += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
      dark += lineDark >= 20 ? lineDark : 0;
    }
    if (dark < 40) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(dark, 40) << "no text ink in the box";
  ASSERT_TRUE(windows_.PressKey(w, "Return"));
  EXPECT_EQ(Answer(answer), plat::IDNO);
}

TEST_F(MessageBoxDisplay, ClickAndEscapeAnswer) {
  struct Case {
    const char* caption;
    uint32_t flags;
    int clickButton;  // -1: press Escape instead
    const char* key;
    int expected;
  } cases[] = {
      {"box click yes", plat::MB_YESNOCANCEL, 0, nullptr, plat::IDYES},
      {"box click cancel", plat::MB_OKCANCEL, 1, nullptr, plat::IDCANCEL},
      {"box escape yes/no", plat::MB_YESNO, -1, "Escape", plat::IDNO},
      {"box escape ok", plat::MB_OK, -1, "Escape", plat::IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    auto answer = Show(c.caption, "テキスト", c.flags);
    const unsigned long w = windows_.WaitForTitle(c.caption, kWaitMs);
    ASSERT_NE(w, 0u);
    if (c.clickButton >= 0) {
      const plat::MessageBoxPicture pic =
          plat::DrawMessageBox(plat::MessageBoxContentFor({c.caption, "テキスト", c.flags}), 4000, 4000, {});
      const plat::ScreenRect& b = pic.buttons[static_cast<size_t>(c.clickButton)];
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ASSERT_TRUE(windows_.Click(w, b.x + b.width / 2, b.y + b.height / 2));
    } else {
      ASSERT_TRUE(windows_.PressKey(w, c.key));
    }
    EXPECT_EQ(Answer(answer), c.expected);
  }
}

TEST_F(MessageBoxDisplay, ErrorDialogAnswersEditWithItsAccessKeyAndStaysDuringAnAbort) {
  plat::ErrorDialogRequest r;
  r.caption = "box error dialog";
  r.text = "スクリプトのエラーです。";
  r.hasEditButton = r.editEnabled = true;
  auto answer = std::async(std::launch::async, [&] { return plat::ShowErrorDialogUtf8(r); });
  const unsigned long w = windows_.WaitForTitle(r.caption, kWaitMs);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(windows_.PressKey(w, "e"));
  EXPECT_EQ(Answer(answer), plat::kErrorDialogEdit);

  // A fatal error is told after the abort flag rose: the box still waits for the player.
  SetAbortAll();
  r.caption = "box fatal error";
  r.hasEditButton = r.editEnabled = false;
  auto fatal = std::async(std::launch::async, [&] { return plat::ShowErrorDialogUtf8(r); });
  const unsigned long f = windows_.WaitForTitle(r.caption, kWaitMs);
  ASSERT_NE(f, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(windows_.TitleShown(r.caption));
  ASSERT_TRUE(windows_.PressKey(f, "Return"));
  EXPECT_EQ(Answer(fatal), plat::kErrorDialogExit);
  ResetAbortForTests();
}

// A box shown on the UI thread over the game's window belongs to it (a dialog of the window); while it waits, the
// window still answers the window manager's ping (else the manager calls the game not responding and offers to end
// it).
TEST_F(MessageBoxDisplay, TheGameWindowAnswersTheWindowManagerWhileItsBoxIsOpen) {
  plat::ResetWindowsForTests();
  ASSERT_EQ(CreateWindowRecords(), 0);
  WindowRecord& w0 = *g_Windows[0];
  w0.mWidth = 160;
  w0.mHeight = 120;
  InitWindowRecord(w0, "qvrun box owner");
  g_ClientWidth = g_ViewWidth = 160;
  g_ClientHeight = g_ViewHeight = 120;
  g_Running = 1;
  ASSERT_EQ(CreateMainWindow(w0, "qvrun-box-owner", "qvrun box owner"), 1);
  w0.mCloseMode = 3;  // the window's end at the test's end posts nothing
  plat::ShowWindow(w0.mWindow, true);
  const unsigned long game = windows_.WaitForTitle("qvrun box owner", kWaitMs);
  ASSERT_NE(game, 0u);
  // Without a box the message loop's pumping answers.
  auto plain = std::async(std::launch::async, [&] { return windows_.PingAnswered(game, 30000); });
  while (plain.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) plat::GetBackend().PumpEvents();
  ASSERT_TRUE(plain.get()) << "no answer even without a box";

  const std::string caption = "box over the game";
  bool answeredUnderBox = false;
  unsigned long owner = 0;
  std::thread player([&] {
    const unsigned long box = windows_.WaitForTitle(caption, kWaitMs);
    if (box == 0) return;
    // The box is a dialog of the game's window, which keeps it above the game with the focus.
    owner = windows_.TransientFor(box);
    answeredUnderBox = windows_.PingAnswered(game, 30000);
    for (int i = 0; i < 20; ++i) {
      const unsigned long box = windows_.WaitForTitle(caption, 500);
      if (!box) break;
      windows_.PressKey(box, "Return");
    }
  });
  const int answer = plat::ShowMessageBoxUtf8(caption, "the game waits", plat::MB_OK);
  player.join();
  EXPECT_EQ(answer, plat::IDOK);
  EXPECT_TRUE(answeredUnderBox);
  EXPECT_EQ(owner, game);

  DestroyMainWindow();
  FreeWindowRecords();
  FreeViewBuffer();
}

// The child processes of this process's threads.
std::vector<std::string> ChildProcesses() {
  std::vector<std::string> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (std::string pid; in >> pid;) children.push_back(pid);
  }
  return children;
}

// When the box's own process gives no answer (it cannot start, or ends without one), the same box is drawn in a
// window of this process: the same picture, the same answers, and no process of it that could outlive the game.
TEST_F(MessageBoxDisplay, ABoxProcessWithoutAnAnswerGivesWayToTheBoxDrawnHere) {
  X11Screen screen;
  ASSERT_TRUE(screen.MovePointer(0, 0));  // away from the box, whose buttons light up under it
  const std::string text = "[サウンド初期化エラー] サウンド機能が無効になっています。";
  struct Case {
    const char* program;
    const char* caption;
    uint32_t flags;
    int clickButton;  // -1: the key instead
    const char* key;
    int expected;
  } cases[] = {
      {"/nonexistent/qvrun", "box here return", plat::MB_YESNO | plat::MB_DEFBUTTON2 | plat::MB_ICONWARNING, -1,
       "Return", plat::IDNO},
      {"/bin/false", "box here escape", plat::MB_OKCANCEL, -1, "Escape", plat::IDCANCEL},
      {"/bin/false", "box here letter", plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION, -1, "y", plat::IDYES},
      {"/bin/false", "box here click", plat::MB_YESNOCANCEL, 2, nullptr, plat::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    plat::SetMessageBoxProgramForTests(c.program);
    auto answer = Show(c.caption, text, c.flags);
    const unsigned long w = windows_.WaitForTitle(c.caption, kWaitMs);
    ASSERT_NE(w, 0u) << "no box";
    EXPECT_TRUE(ChildProcesses().empty()) << "a process shows the box";
    // The box process's picture, pixel for pixel.
    const plat::MessageBoxContent box = plat::MessageBoxContentFor({c.caption, text, c.flags});
    const plat::MessageBoxPicture pic = plat::DrawMessageBox(box, 4000, 4000, {box.defaultIndex});
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(windows_.Place(w, x, y, width, height));
    ASSERT_EQ(width, pic.width);
    ASSERT_EQ(height, pic.height);
    size_t differ = 0;
    const bool drawn = WaitUntil([&] {
      std::vector<uint32_t> rgb;
      if (!screen.Read(x, y, width, height, rgb)) return false;
      differ = 0;
      for (size_t i = 0; i < rgb.size(); ++i) {
        const uint8_t* p = &pic.bgra[i * 4];
        differ += rgb[i] != (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
      }
      return differ == 0;
    });
    EXPECT_TRUE(drawn) << differ << " pixels differ from the drawn box";
    if (c.clickButton >= 0) {
      const plat::ScreenRect& b = pic.buttons[static_cast<size_t>(c.clickButton)];
      ASSERT_TRUE(windows_.Click(w, b.x + b.width / 2, b.y + b.height / 2));
      EXPECT_EQ(Answer(answer), c.expected);
    } else {
      EXPECT_EQ(AnswerWithKey(c.caption, c.key, answer), c.expected);
    }
    EXPECT_FALSE(windows_.TitleShown(c.caption)) << "the box stayed";
    EXPECT_TRUE(ChildProcesses().empty());
  }
}

// A box over the game's window is its dialog, modal for it, that asks the window manager for no minimise button: a
// minimised box would take the game's window away with it. A window manager that minimises it anyway (openbox gives
// every dialog the button) gets it back at once, and the game's window with it. Both the box of its own process and
// the one drawn here.
TEST_F(MessageBoxDisplay, ABoxIsADialogThatCannotBeMinimisedAwayFromTheGame) {
  ASSERT_TRUE(windows_.HasWindowManager()) << "the test needs a window manager";
  plat::ResetWindowsForTests();
  g_Running = 1;
  ASSERT_EQ(OpenTestGameWindow(160, 120, "qvrun-box-dialog", "qvrun box dialog owner"), 1);
  const unsigned long game = windows_.WaitForTitle("qvrun box dialog owner", kWaitMs);
  ASSERT_NE(game, 0u);
  const std::string program = QV_TEST_BINARY_DIR "/qvrun";
  for (const std::string& box : {program, std::string("/nonexistent/qvrun")}) {
    SCOPED_TRACE(box);
    plat::SetMessageBoxProgramForTests(box);
    const std::string caption = "box dialog " + box;
    std::vector<std::string> type, state, actions;
    std::vector<long> motif;
    unsigned long owner = 0;
    bool hidden = false, back = false;
    std::vector<long> gameState;
    std::thread player([&] {
      const unsigned long w = windows_.WaitForTitle(caption, kWaitMs);
      if (w == 0) return;
      owner = windows_.TransientFor(w);
      type = windows_.AtomNames(w, "_NET_WM_WINDOW_TYPE");
      state = windows_.AtomNames(w, "_NET_WM_STATE");
      motif = windows_.Items(w, "_MOTIF_WM_HINTS");
      // The window manager says what the player may do with the box once it manages it.
      WaitUntil([&] { return !windows_.AtomNames(w, "_NET_WM_ALLOWED_ACTIONS").empty(); });
      actions = windows_.AtomNames(w, "_NET_WM_ALLOWED_ACTIONS");
      // Minimised as the button would: the game's window goes with it, and comes back with it.
      windows_.WatchMapping(game);
      windows_.RequestIconic(w);
      hidden = windows_.WaitForMapping(game, false, kWaitMs);
      back = hidden && windows_.WaitForMapping(game, true, kWaitMs);
      gameState = windows_.Items(game, "WM_STATE");
      // Closed with its close box, which reaches it shown or not.
      windows_.Close(w);
    });
    // Shown on the UI thread, which pumps the game's window meanwhile.
    const int answer = plat::ShowMessageBoxUtf8(caption, "終了します。よろしいですか？", plat::MB_YESNO);
    player.join();
    EXPECT_EQ(answer, plat::IDNO);
    EXPECT_EQ(owner, game);
    auto has = [](const std::vector<std::string>& list, const char* name) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    EXPECT_TRUE(has(type, "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_MODAL"));
    // Functions and decorations given; of the functions only moving (4) and closing (32).
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[0] & 1, 1);
    EXPECT_EQ(motif[1], 4 | 32);
    EXPECT_TRUE(has(actions, "_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(has(actions, "_NET_WM_ACTION_MOVE"));
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_RESIZE"));
    EXPECT_TRUE(hidden) << "the window manager did not minimise the box";
    EXPECT_TRUE(back) << "the game's window stayed minimised with its box";
    ASSERT_FALSE(gameState.empty());
    EXPECT_EQ(gameState[0], 1) << "the game's window is not in its normal state";  // NormalState
  }
  DestroyMainWindow();
  FreeWindowRecords();
  FreeViewBuffer();
}

}  // namespace
