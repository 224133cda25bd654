// Full screen on a real display (Xvfb at 1280 x 720 with a window manager): the picture is scaled to the largest
// size of its aspect ratio, centred between black bars; back in a window it is shown 1:1 at its old place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "render/present.h"
#include "tests/display/display_window.h"
#include "tests/display/x11_screen.h"
#include "tests/support/display_required.h"
#include "tests/support/wait_until.h"

namespace {

constexpr int kW = 640, kH = 480;

// Four quadrants of known colours: red, green / blue, olive.
uint32_t QuadrantRgb(int x, int y) {
  return (x < kW / 2) ? (y < kH / 2 ? 0xFF0000 : 0x00FF00) : (y < kH / 2 ? 0x0000FF : 0x808020);
}

std::vector<uint8_t> FourColourFrame() {
  std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* q = &p[static_cast<size_t>((y * kW + x) * 4)];
      const uint32_t rgb = QuadrantRgb(x, y);
      q[0] = static_cast<uint8_t>(rgb);
      q[1] = static_cast<uint8_t>(rgb >> 8);
      q[2] = static_cast<uint8_t>(rgb >> 16);
      q[3] = 255;
    }
  return p;
}

struct Probe {
  int x, y;  // in the rectangle read
  uint32_t rgb;
};

// Presents until the rectangle shows every probe's colour; the mismatches of the last try.
// `area` null: the window's client area as it is at each try (the window manager may still move it).
std::string WaitForScreen(X11Screen& screen, WindowRecord& w0, const plat::ScreenRect* area,
                          const std::vector<Probe>& probes) {
  std::string last = "nothing read";
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    DrainMessages();
    PresentWindow(w0);
    std::vector<uint32_t> shown;
    plat::ScreenRect a;
    if (area)
      a = *area;
    else if (!plat::GetClientRect(w0.mWindow, a))
      continue;
    last = "the rectangle " + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height) + " cannot be read";
    if (screen.Read(a.x, a.y, a.width, a.height, shown)) {
      last.clear();
      for (const Probe& p : probes) {
        const uint32_t got = shown[static_cast<size_t>(p.y) * a.width + p.x];
        if (got == p.rgb) continue;
        char line[96];
        std::snprintf(line, sizeof line, "(%d,%d): %06X, expected %06X; ", p.x, p.y, got, p.rgb);
        last += line;
      }
      if (last.empty()) return last;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return last;
}

// A real display backend with window 0 open, showing the four-colour frame; skipped without a 1280 x 720 screen.
class FullScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!screen_.open()) QV_DISPLAY_MISSING("the X server cannot be opened");
    std::string why;
    if (!InstallDisplayTestBackend(why)) QV_DISPLAY_MISSING(why);
    installed_ = true;
    ASSERT_EQ(AllocViewBuffer(kW, kH), 0);
    g_Running = 1;
  }

  void TearDown() override {
    if (!installed_) return;
    PinDisplayLibraries();
    DestroyMainWindow();
    FreeWindowRecords();
    FreeViewBuffer();
    ResetPresentationForTests();  // the handed-over frame's pixels go with the fixture
    g_WindowResizable = 0;
    plat::InstallHeadlessForTests();
  }

  // Opens window 0 (as the game's settings stand) and hands it the four-colour frame; null when it cannot open.
  WindowRecord* OpenShowingFourColours() {
    if (OpenTestGameWindow(kW, kH, "qvrun-full-screen-test", "qvrun full-screen test") != 1) return nullptr;
    WindowFrame f;
    f.pixels = frame_.data();
    f.width = kW;
    f.height = kH;
    f.dirtyRight = kW - 1;
    f.dirtyBottom = kH - 1;
    PublishWindowFrame(0, f);
    return g_Windows[0];
  }

  X11Screen screen_;
  std::vector<uint8_t> frame_ = FourColourFrame();
  bool installed_ = false;
};

TEST_F(FullScreenTest, FullScreenAndBackToTheWindow) {
  WindowRecord* opened = OpenShowingFourColours();
  ASSERT_NE(opened, nullptr);
  WindowRecord& w0 = *opened;
  // Shown 1:1 in the window first.
  const std::vector<Probe> oneToOne = {
      {0, 0, 0xFF0000}, {kW - 1, 0, 0x0000FF}, {0, kH - 1, 0x00FF00}, {kW - 1, kH - 1, 0x808020}};
  plat::ScreenRect windowed;
  WaitUntil([&] {
    DrainMessages();
    return plat::GetClientRect(w0.mWindow, windowed) && windowed.width == kW;
  });
  EXPECT_EQ(WaitForScreen(screen_, w0, nullptr, oneToOne), "");
  plat::GetClientRect(w0.mWindow, windowed);

  ASSERT_EQ(SetScreenMode(1), 1);
  EXPECT_EQ(g_ClientWidth, 1280);
  EXPECT_EQ(g_ViewWidth, 960);
  EXPECT_EQ(g_ViewHeight, 720);
  EXPECT_EQ(g_ViewOffsetX, 160);
  // The picture at (160, 0) 960 x 720 between black bars; probes away from the scaled edges.
  const std::vector<Probe> full = {{80, 360, 0x000000},        {1200, 360, 0x000000},      {160 + 240, 180, 0xFF0000},
                                   {160 + 720, 180, 0x0000FF}, {160 + 240, 540, 0x00FF00}, {160 + 720, 540, 0x808020}};
  const plat::ScreenRect whole{0, 0, 1280, 720};
  EXPECT_EQ(WaitForScreen(screen_, w0, &whole, full), "");

  ASSERT_EQ(SetScreenMode(0), 1);
  EXPECT_EQ(g_ViewWidth, kW);
  plat::ScreenRect back;
  WaitUntil([&] {
    DrainMessages();
    return plat::GetClientRect(w0.mWindow, back) && back.width == kW;
  });
  EXPECT_EQ(back.width, kW);
  EXPECT_EQ(back.height, kH);
  // The old place, give or take the frame that the window manager puts around a moved window.
  EXPECT_NEAR(back.x, windowed.x, 8);
  EXPECT_NEAR(back.y, windowed.y, 40);
  EXPECT_EQ(WaitForScreen(screen_, w0, nullptr, oneToOne), "");
}

// A window with a sizing frame has size limits for the picture's aspect (here at most 960 x 720); they are no limit
// in full screen, where the window covers the whole screen and the picture is not cut at the limit.
TEST_F(FullScreenTest, AResizableWindowCoversTheScreenInFullScreen) {
  g_WindowResizable = 1;
  g_DesktopWidth = 1280;
  g_DesktopHeight = 720;
  WindowRecord* opened = OpenShowingFourColours();
  ASSERT_NE(opened, nullptr);
  WindowRecord& w0 = *opened;
  ApplySizeLimits();

  ASSERT_EQ(SetScreenMode(1), 1);
  plat::ScreenRect client;
  WaitUntil([&] {
    DrainMessages();
    return plat::GetClientRect(w0.mWindow, client) && client.width == 1280;
  });
  EXPECT_EQ(client.width, 1280);
  EXPECT_EQ(client.height, 720);
  // The picture's right edge (x 1119) lies beyond the windowed limit of 960.
  const std::vector<Probe> full = {{80, 360, 0x000000},
                                   {1200, 360, 0x000000},
                                   {160 + 240, 180, 0xFF0000},
                                   {1100, 180, 0x0000FF},
                                   {1100, 540, 0x808020}};
  const plat::ScreenRect whole{0, 0, 1280, 720};
  EXPECT_EQ(WaitForScreen(screen_, w0, &whole, full), "");

  ASSERT_EQ(SetScreenMode(0), 1);
}

}  // namespace
