// Maximise and restore on a real display with a window manager: a window without a sizing frame takes one while
// maximised and comes back at its own size, whether restored or taken to full screen and back; the window manager's
// own maximise works on it too, while sizing it by other means does not.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/display_modes.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/game_paths.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "render/present.h"
#include "tests/display/display_window.h"
#include "tests/display/x11_screen.h"
#include "tests/display/x11_windows.h"
#include "tests/support/display_required.h"
#include "tests/support/private_servers.h"
#include "tests/support/subprocess.h"
#include "tests/support/wait_until.h"

namespace {

constexpr int kW = 640, kH = 480;

// Drains the window messages until the client area passes `done`; false when it never did.
bool WaitForClient(WindowRecord& w0, const std::function<bool(const plat::ScreenRect&)>& done, plat::ScreenRect& r) {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    DrainMessages();
    if (plat::GetClientRect(w0.mWindow, r) && done(r)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(Display, AFixedSizeWindowComesBackFromMaximisedAtItsOwnSize) {
  std::string why;
  auto sdl = plat::MakeSdlBackend(&why);
  if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
  plat::InstallBackend(std::move(sdl));
  plat::SetDialogEcho(false);
  plat::ResetWindowsForTests();
  ResetWindowFramesForTests();  // an earlier test's frame is gone with its test

  ASSERT_EQ(AllocViewBuffer(kW, kH), 0);
  g_Running = 1;
  g_WindowResizable = 0;
  ASSERT_EQ(OpenTestGameWindow(kW, kH, "qvrun-maximise-test", "qvrun maximise test"), 1);
  WindowRecord& w0 = *g_Windows[0];
  plat::ScreenRect r;
  ASSERT_TRUE(WaitForClient(
      w0, [](const plat::ScreenRect& c) { return c.width == kW && c.height == kH; }, r));

  // Ways back from maximised: the restore itself, and full screen and back to the window (the same frame or later).
  const struct {
    const char* how;
    std::function<void(WindowRecord&)> leave;
  } cases[] = {
      {"restore", [](WindowRecord& w) { plat::PostMessage(w.mWindow, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0); }},
      {"full screen and back",
       [](WindowRecord& w) {
         ASSERT_EQ(SetScreenMode(1), 1);
         plat::ScreenRect full;
         WaitForClient(
             w, [](const plat::ScreenRect& got) { return got.width > kW && got.y == 0; }, full);
         ASSERT_EQ(SetScreenMode(0), 1);
       }},
      {"full screen and straight back",
       [](WindowRecord&) {
         ASSERT_EQ(SetScreenMode(1), 1);
         ASSERT_EQ(SetScreenMode(0), 1);
       }},
  };
  bool grew = true;
  for (const auto& c : cases) {
    plat::PostMessage(w0.mWindow, plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 0);
    grew = WaitForClient(
        w0, [](const plat::ScreenRect& got) { return got.width > kW; }, r);
    if (!grew) break;
    EXPECT_EQ(g_WindowMaximized, 1) << c.how;
    c.leave(w0);
    EXPECT_TRUE(WaitForClient(
        w0, [](const plat::ScreenRect& got) { return got.width == kW && got.height == kH; }, r))
        << c.how << ": the window stayed at " << r.width << " x " << r.height;
    EXPECT_EQ(g_WindowMaximized, 0) << c.how;
  }
  PinDisplayLibraries();

  DestroyMainWindow();
  FreeWindowRecords();
  FreeViewBuffer();
  plat::InstallHeadlessForTests();
  if (!grew) QV_DISPLAY_MISSING("no window manager maximises windows on this display");
}

// A window without a sizing frame keeps its size against other programs' requests (as against dragging its
// edges), yet the window manager maximises it when asked as its title bar's button asks, and the picture is then
// scaled to the largest size of its aspect, centred; restored, it is back at its size and shown 1:1.
TEST(Display, TheWindowManagerMaximisesAFixedSizeWindow) {
  X11Windows x11;
  if (!x11.open() || !x11.HasWindowManager()) QV_DISPLAY_MISSING("no window manager on this display");
  std::string why;
  auto sdl = plat::MakeSdlBackend(&why);
  if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
  X11Screen screen;
  ASSERT_TRUE(screen.open());
  plat::InstallBackend(std::move(sdl));
  plat::SetDialogEcho(false);
  plat::ResetWindowsForTests();
  ResetWindowFramesForTests();

  ASSERT_EQ(AllocViewBuffer(kW, kH), 0);
  g_Running = 1;
  g_WindowResizable = 0;
  const char* title = "qvrun fixed-size maximise test";
  ASSERT_EQ(OpenTestGameWindow(kW, kH, "qvrun-fixed-maximise-test", title), 1);
  WindowRecord& w0 = *g_Windows[0];
  // The picture: red on the left half, blue on the right (kept for the whole run: the frame stays published).
  static std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const bool left = static_cast<int>(i / 4 % kW) < kW / 2;
    pixels[i] = left ? 0 : 255;
    pixels[i + 2] = left ? 255 : 0;
    pixels[i + 3] = 255;
  }
  WindowFrame f;
  f.pixels = pixels.data();
  f.width = kW;
  f.height = kH;
  f.dirtyRight = kW - 1;
  f.dirtyBottom = kH - 1;
  PublishWindowFrame(0, f);
  // Presents until the client area shows red at `red`, blue at `blue` and black at `black` (x positions on the
  // middle row; -1 for none); the mismatches of the last try.
  auto shows = [&](int red, int blue, int black) {
    std::string last = "nothing read";
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      DrainMessages();
      PresentWindow(w0);
      plat::ScreenRect c;
      std::vector<uint32_t> row;
      if (plat::GetClientRect(w0.mWindow, c) && screen.Read(c.x, c.y + c.height / 2, c.width, 1, row)) {
        last.clear();
        for (const auto& [x, rgb] : {std::pair{red, 0xFF0000u}, {blue, 0x0000FFu}, {black, 0u}}) {
          if (x < 0 || row[static_cast<size_t>(x)] == rgb) continue;
          char line[64];
          std::snprintf(line, sizeof line, "x %d: %06X, expected %06X; ", x, row[static_cast<size_t>(x)], rgb);
          last += line;
        }
        if (last.empty()) return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
  };
  plat::ScreenRect r;
  ASSERT_TRUE(WaitForClient(
      w0, [](const plat::ScreenRect& c) { return c.width == kW && c.height == kH; }, r));
  const unsigned long xw = x11.WaitForTitle(title, static_cast<int>(kHangLimit.count()));
  ASSERT_NE(xw, 0u);
  EXPECT_EQ(shows(kW / 4, 3 * kW / 4, -1), "");

  // A size asked from outside is refused; the maximise asked after it is carried out.
  ASSERT_TRUE(x11.RequestSize(xw, 800, 600));
  ASSERT_TRUE(x11.RequestMaximised(xw, true));
  EXPECT_TRUE(WaitForClient(
      w0, [](const plat::ScreenRect& c) { return c.width > 800; }, r))
      << "the window stayed at " << r.width << " x " << r.height;
  EXPECT_EQ(g_WindowMaximized, 1);
  // The picture at the largest size of its aspect, centred (the client is wider than 4:3).
  const int viewW = (r.height * kW + kH / 2) / kH, offX = (r.width - viewW) / 2;
  EXPECT_LT(viewW, r.width);
  EXPECT_EQ(shows(offX + viewW / 4, offX + 3 * viewW / 4, offX / 2), "") << r.width << " x " << r.height;

  ASSERT_TRUE(x11.RequestMaximised(xw, false));
  EXPECT_TRUE(WaitForClient(
      w0, [](const plat::ScreenRect& c) { return c.width <= 800; }, r));
  EXPECT_EQ(r.width, kW);
  EXPECT_EQ(r.height, kH);
  EXPECT_EQ(g_WindowMaximized, 0);
  EXPECT_EQ(shows(kW / 4, 3 * kW / 4, -1), "");

  ResetWindowFramesForTests();
  PinDisplayLibraries();
  DestroyMainWindow();
  FreeWindowRecords();
  FreeViewBuffer();
  plat::InstallHeadlessForTests();
}

// The window manager answering late, as on a busy machine: stopped (SIGSTOP) while the game goes to full screen and
// straight back, and let go afterwards, so that it carries out everything asked meanwhile at once. Whether it had
// taken the window to full screen before it stopped or not, the window comes back at its own size, not maximised.
// On an X server of the test's own (a stopped window manager holds up every window of its display), and in a test
// process of its own: SDL started by an earlier test in this process keeps to the display it started on, and the
// window's first showing would wait for its map there.
constexpr const char* kLateManagerChild = "QV_TEST_LATE_MANAGER_CHILD";
void ComeBackFromAWindowManagerThatAnswersLate();

TEST(Display, AMaximisedWindowComesBackAtItsOwnSizeFromAWindowManagerThatAnswersLate) {
  if (std::getenv(kLateManagerChild)) {
    ComeBackFromAWindowManagerThatAnswersLate();
    return;
  }
  // The child's report goes to its stderr, which is kept.
  const ProcessResult child = RunProcess(
      {"/bin/sh", "-c", "exec \"$0\" --gtest_filter=\"$1\" 1>&2", std::filesystem::read_symlink("/proc/self/exe"),
       "Display.AMaximisedWindowComesBackAtItsOwnSizeFromAWindowManagerThatAnswersLate"},
      {std::string(kLateManagerChild) + "=1"}, static_cast<int>(2 * kHangLimit.count()));
  if (child.exitCode == 0 && child.stderrText.find("[  SKIPPED ]") != std::string::npos)
    QV_DISPLAY_MISSING("the child skipped:\n" << child.stderrText);
  EXPECT_EQ(child.exitCode, 0) << child.stderrText;
  EXPECT_NE(child.stderrText.find("[  PASSED  ] 1 test"), std::string::npos) << child.stderrText;
}

void ComeBackFromAWindowManagerThatAnswersLate() {
  PrivateDisplay display;
  std::string why;
  if (!display.Start(why, true)) QV_DISPLAY_MISSING(why);
  // The test's SDL uses the private display; the display tests after it use the one they were given.
  struct DisplayVariable {
    std::string before;
    bool had;
    explicit DisplayVariable(const std::string& name) : had(std::getenv("DISPLAY") != nullptr) {
      if (had) before = std::getenv("DISPLAY");
      setenv("DISPLAY", name.c_str(), 1);
    }
    ~DisplayVariable() { had ? setenv("DISPLAY", before.c_str(), 1) : unsetenv("DISPLAY"); }
  } variable(display.name());
  // Lets the window manager go on whatever the test's end.
  struct Stopped {
    pid_t pid;
    explicit Stopped(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
    ~Stopped() { Resume(); }
    void Resume() {
      if (pid > 0) kill(pid, SIGCONT);
      pid = -1;
    }
  };

  auto sdl = plat::MakeSdlBackend(&why);
  ASSERT_TRUE(sdl) << why;
  plat::InstallBackend(std::move(sdl));
  plat::SetDialogEcho(false);
  plat::ResetWindowsForTests();
  ResetWindowFramesForTests();
  ASSERT_EQ(AllocViewBuffer(kW, kH), 0);
  g_Running = 1;
  g_WindowResizable = 0;
  ASSERT_EQ(OpenTestGameWindow(kW, kH, "qvrun-late-manager-test", "qvrun late window manager test"), 1);
  WindowRecord& w0 = *g_Windows[0];
  plat::ScreenRect r;
  ASSERT_TRUE(WaitForClient(
      w0, [](const plat::ScreenRect& c) { return c.width == kW && c.height == kH; }, r));

  const struct {
    const char* when;  // the window manager stopped
    bool inFullScreen;
  } cases[] = {{"before full screen", false}, {"in full screen", true}};
  for (const auto& c : cases) {
    plat::PostMessage(w0.mWindow, plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 0);
    ASSERT_TRUE(WaitForClient(
        w0, [](const plat::ScreenRect& got) { return got.width > kW; }, r))
        << c.when;
    std::unique_ptr<Stopped> stopped;
    if (!c.inFullScreen) stopped = std::make_unique<Stopped>(display.managerPid());
    ASSERT_EQ(SetScreenMode(1), 1) << c.when;
    if (c.inFullScreen) {
      ASSERT_TRUE(WaitForClient(
          w0, [](const plat::ScreenRect& got) { return got.y == 0 && got.height > kH; }, r))
          << c.when;
      stopped = std::make_unique<Stopped>(display.managerPid());
    }
    ASSERT_EQ(SetScreenMode(0), 1) << c.when;
    DrainMessages();
    stopped->Resume();
    EXPECT_TRUE(WaitForClient(
        w0, [](const plat::ScreenRect& got) { return got.width == kW && got.height == kH; }, r))
        << c.when << ": the window stayed at " << r.width << " x " << r.height;
    EXPECT_EQ(g_WindowMaximized, 0) << c.when;
  }
  PinDisplayLibraries();
  DestroyMainWindow();
  FreeWindowRecords();
  FreeViewBuffer();
  plat::InstallHeadlessForTests();
}

}  // namespace
