// Maximise and restore on a real display with a window manager: a window without a sizing frame takes one while
// maximised and comes back at its own size, whether restored or taken to full screen and back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/display_modes.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/game_paths.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "render/present.h"
#include "tests/display/display_window.h"
#include "tests/display/x11_screen.h"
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
  if (!sdl) GTEST_SKIP() << "no display: " << why;
  plat::InstallBackend(std::move(sdl));
  plat::SetDialogEcho(false);
  plat::ResetWindowsForTests();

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
  if (!grew) GTEST_SKIP() << "no window manager maximises windows on this display";
}

}  // namespace
