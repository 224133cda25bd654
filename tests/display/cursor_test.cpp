// The cursor on a real display: a layer cursor read back from the X server (picture and hot spot), and a warp read
// back as the pointer's place.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "graphics/commands/cursor_commands.h"
#include "graphics/layer_record.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "tests/display/display_window.h"
#include "tests/display/x11_screen.h"
#include "tests/support/display_required.h"
#include "tests/support/wait_until.h"

namespace {

constexpr int kW = 200, kH = 150;

template <typename F>
bool Within(F done) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    DrainMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A shown game window of kW x kH on the SDL backend; skipped without a display.
class DisplayCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto sdl = plat::MakeSdlBackend(&why);
    if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
    if (!screen.open()) QV_DISPLAY_MISSING("the X server cannot be opened");
    plat::InstallBackend(std::move(sdl));
    plat::SetDialogEcho(false);
    plat::ResetWindowsForTests();
    ASSERT_EQ(OpenTestGameWindow(kW, kH, "qvrun-cursor-test", "qvrun cursor test"), 1);
    opened = true;
    ASSERT_TRUE(Within([&] { return plat::GetClientRect(g_Windows[0]->mWindow, client) && client.width == kW; }));
  }
  void TearDown() override {
    if (!opened) return;
    PinDisplayLibraries();
    DestroyMainWindow();
    FreeWindowRecords();
    plat::InstallHeadlessForTests();  // ends SDL
  }

  X11Screen screen;
  plat::ScreenRect client;
  bool opened = false;
};

TEST_F(DisplayCursor, LayerCursorAndMove) {
  WindowRecord& w0 = *g_Windows[0];

  // A layer of 5 x 3 opaque pixels of distinct colours.
  ObjectNode node{};
  LayerRecord layer;
  std::vector<uint8_t> pixels(5 * 3 * 4);
  for (int i = 0; i < 15; ++i) {
    pixels[i * 4] = static_cast<uint8_t>(10 * i);
    pixels[i * 4 + 1] = static_cast<uint8_t>(200 - 10 * i);
    pixels[i * 4 + 2] = static_cast<uint8_t>(7 * i);
    pixels[i * 4 + 3] = 255;
  }
  layer.mWidth = 5;
  layer.mHeight = 3;
  layer.mPixels = pixels.data();
  node.mPayload = &layer;

  // The pointer in the window first: the server shows our cursor only there.
  plat::GetBackend().WarpCursor(w0.mWindow, 50, 40);
  ASSERT_TRUE(CursorFromLayer(&node, 3, 9));  // the hot spot is clamped into the picture
  std::vector<uint32_t> argb;
  int w = 0, h = 0, hx = 0, hy = 0;
  bool same = false;
  ASSERT_TRUE(Within([&] {
    same = screen.CursorImage(argb, w, h, hx, hy) && w == 5 && h == 3;
    return same;
  }));
  EXPECT_EQ(hx, 3);
  EXPECT_EQ(hy, 2);
  for (int i = 0; i < 15; ++i) {
    const uint32_t want = 0xFF000000u | static_cast<uint32_t>(pixels[i * 4 + 2]) << 16 |
                          static_cast<uint32_t>(pixels[i * 4 + 1]) << 8 | pixels[i * 4];
    EXPECT_EQ(argb[i], want) << i;
  }
  layer.mPixels = nullptr;  // the test's own block

  // The two standard shapes SDL lacks are pictures of ours, 32 x 32, with their own hot spots.
  const struct {
    plat::CursorShape shape;
    int hotX, hotY;
  } own[] = {{plat::CursorShape::kHelp, 1, 1}, {plat::CursorShape::kUpArrow, 16, 1}};
  for (const auto& o : own) {
    plat::GetBackend().SetCursorShape(o.shape);
    EXPECT_TRUE(Within([&] { return screen.CursorImage(argb, w, h, hx, hy) && w == 32 && hx == o.hotX; }))
        << static_cast<int>(o.shape) << ": " << w << " x " << h << " at " << hx << "," << hy;
    EXPECT_EQ(hy, o.hotY);
  }

  // A warp to (30, 20) of the client area puts the pointer there on the screen.
  int px = 0, py = 0;
  plat::GetBackend().WarpCursor(w0.mWindow, 30, 20);
  ASSERT_TRUE(Within([&] {
    return plat::GetClientRect(w0.mWindow, client) && screen.Pointer(px, py) && px == client.x + 30 &&
           py == client.y + 20;
  })) << px
      << "," << py << " for a client at " << client.x << "," << client.y;
}

// The pointer's place as the game reads it follows the pointer wherever it goes, over the window and off it.
TEST_F(DisplayCursor, ThePointerIsReadWhereItIs) {
  WindowRecord& w0 = *g_Windows[0];

  // In client coordinates: over the window, off it to the left and above, and back.
  const struct {
    int x, y;
  } places[] = {{30, 20}, {150, 100}, {-40, 10}, {-60, -30}, {5, 140}, {kW + 25, 60}, {70, 70}};
  for (const auto& p : places) {
    ASSERT_TRUE(screen.MovePointer(client.x + p.x, client.y + p.y));
    int x = 0, y = 0;
    EXPECT_TRUE(Within([&] { return plat::GetBackend().GetCursorPos(w0.mWindow, x, y) && x == p.x && y == p.y; }))
        << "the pointer at " << p.x << "," << p.y << " was read at " << x << "," << y;
  }
}

}  // namespace
