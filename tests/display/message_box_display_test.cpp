// Message boxes on a real display: the SDL backend's box is drawn by a child process with our own fonts; keys and
// clicks answer it, and the window shows the text's ink.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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

// Waits, without allocating, until thread `tid` of this process has a child process that stays (SDL forks one for
// its box; the failed start of our own box program is gone at once). The sanitizers' allocator is not fork-safe: a
// fork while another thread allocates leaves the child's allocator locked for good, and SDL's box then never comes.
// Nothing else runs meanwhile, so nothing allocates. False at the deadline.
bool WaitForChildOfThread(const std::atomic<pid_t>& tid, int timeoutMs) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const timespec pause{0, 20000000};
  char path[64] = {};
  long seen = 0;
  for (;;) {
    if (path[0] == 0 && tid.load() != 0)
      std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(tid.load()));
    if (path[0] != 0) {
      const int fd = open(path, O_RDONLY | O_CLOEXEC);
      char text[32] = {};
      const ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
      if (fd >= 0) close(fd);
      long child = 0;
      for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) child = child * 10 + (text[i] - '0');
      if (child != 0 && child == seen) return true;
      seen = child;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > timeoutMs) return false;
    nanosleep(&pause, nullptr);
  }
}

TEST_F(MessageBoxDisplay, AChildThatCannotStartFallsBackToTheSystemBox) {
  plat::SetMessageBoxProgramForTests("/nonexistent/qvrun");
  const std::string caption = "box fallback";
  std::atomic<pid_t> boxThread{0};
  auto answer = std::async(std::launch::async, [&] {
    boxThread = static_cast<pid_t>(syscall(SYS_gettid));
  // SDL's own box keeps a few bytes for good; not ours to find.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const int a = plat::ShowMessageBoxUtf8(caption, "fallback text", plat::MB_OKCANCEL | plat::MB_DEFBUTTON2);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return a;
  });
  // SDL's own box comes instead, and still answers.
  ASSERT_TRUE(WaitForChildOfThread(boxThread, kWaitMs)) << "SDL started no box";
  ASSERT_NE(windows_.WaitForTitle(caption, kWaitMs), 0u) << "no fallback box";
  EXPECT_EQ(AnswerWithKey(caption, "Return", answer), plat::IDCANCEL);
}

}  // namespace
