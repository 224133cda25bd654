// One window on a real display: a known frame is presented through the SDL backend and read back from the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/main_window.h"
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

// The frame, the client area and the rectangle read back all share this size, and shown is indexed
// as rows kW pixels wide.
constexpr int kW = 160, kH = 120;

// Four quadrants of known colours (B, G, R, A), with a 2-pixel white frame around the picture.
std::vector<uint8_t> KnownFrame() {
  std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* q = &p[static_cast<size_t>((y * kW + x) * 4)];
      // Colours are packed as 0xRRGGBB and stored low byte first; for the top-left red 0xFF0000
      // this gives q[0]=0, q[1]=0, q[2]=0xFF.
      uint32_t rgb = (x < kW / 2) ? (y < kH / 2 ? 0xFF0000 : 0x00FF00) : (y < kH / 2 ? 0x0000FF : 0x808020);
      // The border replaces the quadrant colour, so x 0, 1, 158 and 159 (and the same rows) are
      // white.
      if (x < 2 || y < 2 || x >= kW - 2 || y >= kH - 2) rgb = 0xFFFFFF;
      q[0] = static_cast<uint8_t>(rgb);
      q[1] = static_cast<uint8_t>(rgb >> 8);
      q[2] = static_cast<uint8_t>(rgb >> 16);
      q[3] = 255;
    }
  return p;
}

uint32_t ExpectedRgb(const std::vector<uint8_t>& p, int x, int y) {
  const uint8_t* q = &p[static_cast<size_t>((y * kW + x) * 4)];
  // Alpha is dropped and B, G, R are repacked as 0xRRGGBB to match what the screen read returns.
  return static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0];
}

TEST(Display, PresentedFrameIsReadBackFromTheScreen) {
  std::string why;
  auto sdl = plat::MakeSdlBackend(&why);
  if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
  X11Screen screen;
  if (!screen.open()) QV_DISPLAY_MISSING("the X server cannot be opened");
  plat::InstallBackend(std::move(sdl));
  plat::SetDialogEcho(false);
  plat::ResetWindowsForTests();

  g_Running = 1;
  ASSERT_EQ(OpenTestGameWindow(kW, kH, "qvrun-display-test", "qvrun display test"), 1);
  WindowRecord& w0 = *g_Windows[0];
  std::vector<uint8_t> frame = KnownFrame();
  WindowFrame f;
  f.pixels = frame.data();
  f.width = kW;
  f.height = kH;
  // The dirty right and bottom edges are inclusive, so kW - 1 and kH - 1 mark the whole frame as
  // changed.
  f.dirtyRight = kW - 1;
  f.dirtyBottom = kH - 1;
  PublishWindowFrame(0, f);

  // The points lie on the border, on both sides of the quadrant split at kW / 2 and kH / 2, and at
  // (kW - 3, kH - 3), the first pixel inside the border.
  const struct {
    int x, y;
  } points[] = {{0, 0},           {1, 60},
                {20, 20},         {kW - 20, 20},
                {20, kH - 20},    {kW - 20, kH - 20},
                {kW / 2, kH / 2}, {kW / 2 - 1, kH / 2 - 1},
                {kW - 1, kH - 1}, {kW - 3, kH - 3}};
  bool matched = false;
  std::string last;
  auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  // The window may not be mapped or painted yet, so presenting and reading are retried until every
  // point matches or kHangLimit passes.
  while (!matched && std::chrono::steady_clock::now() < deadline) {
    DrainMessages();  // the window's events, its paint messages among them
    PresentWindow(w0);
    plat::ScreenRect r;
    ASSERT_TRUE(plat::GetClientRect(w0.mWindow, r));
    std::vector<uint32_t> shown;
    // A failed read leaves matched false, and the loop waits and tries again.
    if (screen.Read(r.x, r.y, kW, kH, shown)) {
      matched = true;
      // Only the mismatches of the latest successful read are kept for the failure message.
      last.clear();
      for (auto p : points) {
        uint32_t got = shown[static_cast<size_t>(p.y) * kW + p.x];
        uint32_t want = ExpectedRgb(frame, p.x, p.y);
        if (got != want) {
          matched = false;
          char line[96];
          std::snprintf(line, sizeof line, "(%d,%d): %06X, expected %06X; ", p.x, p.y, got, want);
          last += line;
        }
      }
    }
    if (!matched) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(matched) << last;
  PinDisplayLibraries();

  DestroyMainWindow();
  FreeWindowRecords();
  FreeViewBuffer();
  ResetPresentationForTests();  // the handed-over frame's pixels end with the test
  plat::InstallHeadlessForTests();  // ends SDL
}

}  // namespace
