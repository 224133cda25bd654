// The whole road on the built sample game, headless: pack, compiled scripts, scheduler, CG command, file I/O and
// decode threads, compositor and presentation. The engine runs as qvrun runs it (start-up, then input sampling,
// frame tick and message draining each turn of the loop), with a scripted click, and the test reads the pixels
// that reached the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/entry.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"

namespace {

struct Rgb {
  int r, g, b;
};

class DemoGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string built = std::string(QV_TEST_BINARY_DIR) + "/samples/demo/game/";
    ASSERT_TRUE(std::filesystem::exists(built + "data.qpf")) << "the sample game is not built";
    for (const char* f : {"data.qpf", "qvcfg.dat"}) std::filesystem::copy_file(built + f, dir_.path() + f);
    backend_ = &engine_.backend();
    clock_.Install();
    ASSERT_TRUE(engine_.Locate(dir_.path(), {}, true));
    ASSERT_EQ(FindAttachedData(engine_.game()), 0);
    CopyCommandLine("qvrun", {});
    ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
    hwnd_ = g_Windows[0]->mWindow;
    ASSERT_NE(hwnd_, 0u);
  }
  void TearDown() override {
    RequestQuit();
    for (int i = 0; i < 10 && g_Running; ++i) DrainMessages();
    ShutDownEngine();
    DeleteLocks();
    ReleaseInstanceHandles();
    clock_.Uninstall();
  }

  // One turn of qvrun's main loop.
  void Frame() {
    SampleInput();
    if (RunFrameTick() == 1) RequestQuit();
    DrainMessages();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  void Click() {
    backend_->keys[1] = 0x80;  // the left button, with the cursor inside the window
    Frame();
    backend_->keys[1] = 0;
    Frame();
  }
  Rgb Pixel(int x, int y) {
    uint32_t argb = 0;
    EXPECT_TRUE(backend_->ReadPixel(hwnd_, x, y, argb));
    return Rgb{int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)};
  }
  // Lossy pictures (the JPEG background) are compared with a tolerance.
  void ExpectNear(int x, int y, Rgb want, int tolerance) {
    Rgb got = Pixel(x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << "(" << x << ", " << y << ")";
    EXPECT_NEAR(got.g, want.g, tolerance) << "(" << x << ", " << y << ")";
    EXPECT_NEAR(got.b, want.b, tolerance) << "(" << x << ", " << y << ")";
  }

  HeadlessEngine engine_;
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
  plat::FakeClock clock_{50000};
  plat::WindowHandle hwnd_ = 0;
};

TEST_F(DemoGameTest, TitleThenSceneThenAClickMovesTheCharacter) {
  Frames(20);
  ASSERT_FALSE(AbortRequested()) << g_ErrorReportText;
  // The title (BMP): its backdrop and the logo's first bar.
  ExpectNear(320, 175, Rgb{240, 200, 80}, 0);
  ExpectNear(20, 20, Rgb{40 - 0, 20, 90}, 2);

  Click();
  Frames(80);
  ASSERT_FALSE(AbortRequested()) << g_ErrorReportText;
  // The background (JPEG): sky at the left.
  ExpectNear(20, 100, Rgb{115, 162, 236}, 6);
  // The red character (PNG with alpha) has walked in to x = 100: its opaque body over the background.
  ExpectNear(160, 300, Rgb{200, 40, 40}, 0);
  // The blue character (WebP with alpha) at x = 420.
  ExpectNear(480, 300, Rgb{40, 60, 200}, 0);
  // The message window (QOI, alpha 160) over the ground: d + ((s - d) * 161 >> 8).
  ExpectNear(320, 420, Rgb{31, 56, 55}, 5);
  // Its opaque border.
  ExpectNear(20, 350, Rgb{255, 255, 255}, 0);

  // A click sends the red character to x = 260.
  Click();
  Frames(60);
  ExpectNear(320, 300, Rgb{200, 40, 40}, 0);
  ExpectNear(160, 300, Rgb{165, 206, 249}, 6);  // the sky where it stood
  EXPECT_TRUE(backend_->errorDialogs.empty());
}

}  // namespace
