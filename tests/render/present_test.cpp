/*
 * Tests how composed window frames reach the screen through the headless platform backend. Each
 * test builds a picture and presents it, either directly with PresentFrame or by publishing it and
 * letting a paint message present it. It then checks the blits the backend recorded, the pixels it
 * counted as uploaded and the pixels read back from the window. SetUp installs the backend, resets
 * windows and presentation state, and creates the 64×48 main window with its view equal to its
 * client area, so a frame of that size presents 1:1. Tests set display globals such as
 * g_FullScreen, g_ScaleMode and the view size before presenting, then check g_ViewOffsetX/Y and
 * g_ViewBuffer afterwards.
 */
#include "render/present.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "app/display_modes.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "core/window_record.h"
#include "pixels/present_scale.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace {

using Picture = std::vector<uint8_t>;

// A picture whose pixel (x, y) is B = x, G = y, R = 7, A = 255 (sizes below 256).
Picture Gradient(int w, int h) {
  // Widened to size_t before multiplying; 64×48 gives 12,288 bytes.
  Picture p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Row-major byte offset of (x, y); at width 64, (10, 5) lies at (5*64+10)*4 = 1,320.
      uint8_t* q = &p[static_cast<size_t>((y * w + x) * 4)];
      q[0] = static_cast<uint8_t>(x);
      q[1] = static_cast<uint8_t>(y);
      q[2] = 7;
      // A = 255 keeps every gradient pixel nonzero, so a drawn pixel never equals the 0 read where
      // nothing was drawn.
      q[3] = 255;
    }
  return p;
}

// Copies the 4 bytes into one uint32_t in host order, the form Shown returns, so the two compare
// directly; memcpy avoids alignment assumptions about the byte vector.
uint32_t PixelOf(const Picture& p, int w, int x, int y) {
  uint32_t v;
  std::memcpy(&v, &p[static_cast<size_t>((y * w + x) * 4)], 4);
  return v;
}

class PresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed first so the window creation below goes to the headless backend, whose blits and
    // pixels the tests inspect.
    backend_ = &plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    plat::ResetWindowsForTests();
    ResetPresentationForTests();
    ASSERT_EQ(CreateWindowRecords(), 0);
    w0_ = g_Windows[0];
    w0_->mWidth = kW;
    w0_->mHeight = kH;
    InitWindowRecord(*w0_, "main");
    // View equal to client means no scaling and no view offset, which the first test relies on.
    g_ClientWidth = g_ViewWidth = kW;
    g_ClientHeight = g_ViewHeight = kH;
    ASSERT_EQ(CreateMainWindow(*w0_, "present-test", "main"), 1);
    w0_->mShowAtStart = 1;
    hwnd_ = w0_->mWindow;
  }
  // Freeing the view buffer here lets each test start with g_ViewBuffer null, as the unscaled
  // tests assert.
  void TearDown() override {
    DestroyMainWindow();
    FreeWindowRecords();
    FreeViewBuffer();
  }

  // Dirty bounds are inclusive, so right = w-1 and bottom = h-1 cover the whole width and height.
  WindowFrame FrameOf(const Picture& p, int w, int h) {
    WindowFrame f;
    f.pixels = p.data();
    f.width = w;
    f.height = h;
    f.dirtyRight = w - 1;
    f.dirtyBottom = h - 1;
    return f;
  }
  // The sentinel can't be mistaken for black or a gradient pixel if ReadPixel fails; the EXPECT
  // reports the coordinates.
  uint32_t Shown(plat::WindowHandle h, int x, int y) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(backend_->ReadPixel(h, x, y, v)) << x << "," << y;
    return v;
  }
  // Needs at least one recorded blit, which is why tests assert the blit count first.
  const plat::PresentBlit& LastBlit() { return backend_->blits.back().blit; }

  static constexpr int kW = 64, kH = 48;
  plat::HeadlessBackend* backend_ = nullptr;
  WindowRecord* w0_ = nullptr;
  plat::WindowHandle hwnd_ = 0;
};

TEST_F(PresentTest, WindowedMainWindowOfEqualSizePresentsTheDirtyRectangle1to1) {
  Picture p = Gradient(kW, kH);
  WindowFrame f = FrameOf(p, kW, kH);
  f.dirtyLeft = 10;
  f.dirtyTop = 5;
  f.dirtyRight = 19;
  f.dirtyBottom = 14;
  PresentFrame(*w0_, f);
  ASSERT_EQ(backend_->blits.size(), 1u);
  const plat::PresentBlit& b = LastBlit();
  // Inclusive bounds 10..19 and 5..14 give a 10×10 rectangle, copied to the same place.
  EXPECT_EQ((std::vector<int>{b.srcX, b.srcY, b.srcWidth, b.srcHeight}), (std::vector<int>{10, 5, 10, 10}));
  EXPECT_EQ((std::vector<int>{b.dstX, b.dstY, b.dstWidth, b.dstHeight}), (std::vector<int>{10, 5, 10, 10}));
  EXPECT_EQ(Shown(hwnd_, 10, 5), PixelOf(p, kW, 10, 5));
  EXPECT_EQ(Shown(hwnd_, 19, 14), PixelOf(p, kW, 19, 14));
  EXPECT_EQ(Shown(hwnd_, 20, 14), 0u);  // outside the rectangle: untouched
  EXPECT_EQ(Shown(hwnd_, 9, 5), 0u);
  EXPECT_EQ(g_ViewBuffer, nullptr);  // no scaling
}

TEST_F(PresentTest, PaintMessageRePresentsTheWholeLastFrameWithoutANewComposition) {
  Picture p = Gradient(kW, kH);
  PublishWindowFrame(0, FrameOf(p, kW, kH));
  // Taking the flag clears it, so the check at the end shows the paint did not set it again.
  EXPECT_TRUE(TakeWindowFrameChanged(*w0_));
  backend_->InjectMessage(hwnd_, plat::WM_PAINT);
  DrainMessages();
  ASSERT_EQ(backend_->blits.size(), 1u);
  // A paint with no scope argument presents the whole frame, not its dirty rectangle.
  EXPECT_EQ(LastBlit().srcWidth, kW);
  EXPECT_EQ(LastBlit().srcHeight, kH);
  for (int y : {0, 23, kH - 1})
    for (int x : {0, 31, kW - 1}) EXPECT_EQ(Shown(hwnd_, x, y), PixelOf(p, kW, x, y));
  EXPECT_FALSE(TakeWindowFrameChanged(*w0_));  // nothing asks for the scene to be composed again
}

// A paint of the changed part sends what changed since the last paint, no more: the screen built this way matches
// the frame as a whole present would show it.
TEST_F(PresentTest, PaintsOfTheChangedPartUploadOnlyWhatChanged) {
  Picture p = Gradient(kW, kH);
  // Returns how many pixels one paint message of the given scope uploaded.
  auto paint = [&](uint64_t scope) {
    const uint64_t before = backend_->uploadedPixels;
    backend_->InjectMessage(hwnd_, plat::WM_PAINT, scope);
    DrainMessages();
    return backend_->uploadedPixels - before;
  };
  auto publish = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
    WindowFrame f = FrameOf(p, kW, kH);
    f.dirtyLeft = l, f.dirtyTop = t, f.dirtyRight = r, f.dirtyBottom = b;
    PublishWindowFrame(0, f);
  };
  auto paint20x20 = [&](int x0, int y0, uint8_t red) {
    for (int y = y0; y < y0 + 20; ++y)
      for (int x = x0; x < x0 + 20; ++x) p[static_cast<size_t>((y * kW + x) * 4 + 2)] = red;
    publish(x0, y0, x0 + 19, y0 + 19);
  };
  auto screenIsFrame = [&] {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (Shown(hwnd_, x, y) != PixelOf(p, kW, x, y)) return false;
    return true;
  };

  publish(3, 3, 4, 4);  // a frame new to the screen goes out whole, whatever its own changed part
  // A frame new to the screen uploads 64*48 = 3,072 pixels even though only 2×2 is marked dirty.
  EXPECT_EQ(paint(plat::kPaintChangedPart), uint64_t{kW} * kH);
  paint20x20(10, 8, 200);
  // Only the 20×20 square changed since the last paint: 400 pixels.
  EXPECT_EQ(paint(plat::kPaintChangedPart), 400u);
  EXPECT_TRUE(screenIsFrame());
  // A still frame: composed again with nothing changed, or not composed at all.
  publish(0, 0, -1, -1);
  EXPECT_EQ(paint(plat::kPaintChangedPart), 0u);
  EXPECT_EQ(paint(plat::kPaintChangedPart), 0u);
  // Two compositions before one paint: the box around both.
  paint20x20(0, 0, 90);
  paint20x20(30, 20, 91);
  // Squares (0,0)-(19,19) and (30,20)-(49,39) merge into (0,0)-(49,39), which is 50×40 = 2,000
  // pixels.
  EXPECT_EQ(paint(plat::kPaintChangedPart), 50u * 40u);
  EXPECT_TRUE(screenIsFrame());
  // An expose, an activation and a resize present everything.
  EXPECT_EQ(paint(plat::kPaintWhole), uint64_t{kW} * kH);
  const uint64_t before = backend_->uploadedPixels;
  plat::SendMessage(hwnd_, plat::WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(backend_->uploadedPixels - before, uint64_t{kW} * kH);
  backend_->InjectResize(hwnd_, kW, kH);
  // At least a whole frame, since the resize may itself present before this paint.
  EXPECT_GE(paint(plat::kPaintChangedPart), uint64_t{kW} * kH);
  EXPECT_TRUE(screenIsFrame());
}

TEST_F(PresentTest, PaintMessagesOfOneWindowMergeAndTheWholeWins) {
  Picture p = Gradient(kW, kH);
  PublishWindowFrame(0, FrameOf(p, kW, kH));
  backend_->InjectMessage(hwnd_, plat::WM_PAINT, plat::kPaintChangedPart);
  DrainMessages();  // the frame is on the screen
  const uint64_t before = backend_->uploadedPixels;
  plat::PostMessage(hwnd_, plat::WM_PAINT, plat::kPaintChangedPart, 0);
  plat::PostMessage(hwnd_, plat::WM_PAINT, plat::kPaintWhole, 0);
  plat::PostMessage(hwnd_, plat::WM_PAINT, plat::kPaintChangedPart, 0);
  // The three posts to one window collapse into one pending message; the 3,072 pixels below show
  // the whole scope won.
  EXPECT_EQ(plat::PendingMessageCount(), 1u);
  DrainMessages();
  EXPECT_EQ(backend_->uploadedPixels - before, uint64_t{kW} * kH);
}

TEST_F(PresentTest, FullScreenViewIsCentredAndScaleModeZeroRunsNoScaler) {
  const int lw = 144, lh = 108;
  Picture p = Gradient(lw, lh);
  g_FullScreen = 1;
  g_ClientWidth = 1920;
  g_ClientHeight = 1080;
  g_ViewWidth = 1440;
  g_ViewHeight = 1080;
  g_ScaleMode = 0;
  ASSERT_TRUE(plat::SetClientSize(hwnd_, 1920, 1080));
  PresentFrame(*w0_, FrameOf(p, lw, lh));
  // View 1440×1080 centred in client 1920×1080: (1920-1440)/2 = 240 across, (1080-1080)/2 = 0
  // down.
  EXPECT_EQ(g_ViewOffsetX, 240);
  EXPECT_EQ(g_ViewOffsetY, 0);
  EXPECT_EQ(g_ViewBuffer, nullptr);  // no scaling routine ran: the screen stretched the layer itself
  const plat::PresentBlit& b = LastBlit();
  EXPECT_EQ(b.width, lw);
  EXPECT_EQ((std::vector<int>{b.dstX, b.dstY, b.dstWidth, b.dstHeight}), (std::vector<int>{240, 0, 1440, 1080}));
  EXPECT_EQ(Shown(hwnd_, 239, 500), 0u);
  // Screen row 500 maps to picture row 500*108/1080 = 50, and screen column 240 is picture column
  // 0.
  EXPECT_EQ(Shown(hwnd_, 240, 500), PixelOf(p, lw, 0, 50));
  EXPECT_EQ(Shown(hwnd_, 240 + 1439, 1079), PixelOf(p, lw, lw - 1, lh - 1));
  // 240+1440 = 1680 is the first column right of the view: a black bar.
  EXPECT_EQ(Shown(hwnd_, 1680, 0), 0u);
}

TEST_F(PresentTest, FullScreenScaleModesChooseTheScaler) {
  const int lw = 40, lh = 30, vw = 100, vh = 60, cw = 120, ch = 80;
  Picture p = Gradient(lw, lh);
  struct Case {
    uint8_t scaleMode, smooth;
    bool bilinear;
  };
  // Modes 1 and 3 expect bilinear with smoothing on; mode 2 with smoothing off expects
  // nearest-neighbour.
  const Case cases[] = {{1, 1, true}, {2, 0, false}, {3, 1, true}};
  for (const Case& c : cases) {
    backend_->blits.clear();
    g_FullScreen = 1;
    g_ClientWidth = cw;
    g_ClientHeight = ch;
    g_ViewWidth = vw;
    g_ViewHeight = vh;
    g_ScaleMode = c.scaleMode;
    g_SmoothScaling = c.smooth;
    ASSERT_TRUE(plat::SetClientSize(hwnd_, cw, ch));
    PresentFrame(*w0_, FrameOf(p, lw, lh));
    Picture want(static_cast<size_t>(vw) * vh * 4);
    if (c.bilinear)
      StretchBilinear(want.data(), p.data(), 0, 0, (lw - 1) * 100, (lh - 1) * 100, lw, lh, vw * 100, vh * 100);
    else
      StretchNearestThreaded(want.data(), p.data(), 0, 0, lw - 1, lh - 1, lw, lh, vw, vh);
    ASSERT_EQ(backend_->blits.size(), 1u);
    const plat::PresentBlit& b = LastBlit();
    EXPECT_EQ(b.width, vw);  // the view buffer, transferred 1:1 at the offset
    // Offsets are (120-100)/2 = 10 and (80-60)/2 = 10.
    EXPECT_EQ((std::vector<int>{b.dstX, b.dstY, b.dstWidth, b.dstHeight}), (std::vector<int>{10, 10, vw, vh}));
    // A sampled grid, every 7th row and 9th column, keeps the check short.
    for (int y = 0; y < vh; y += 7)
      for (int x = 0; x < vw; x += 9)
        ASSERT_EQ(Shown(hwnd_, 10 + x, 10 + y), PixelOf(want, vw, x, y)) << int(c.scaleMode) << " at " << x << "," << y;
    EXPECT_EQ(Shown(hwnd_, 5, 5), 0u);  // the bars around the view are black
  }
}

TEST_F(PresentTest, MaximisedWindowIsCentredAndAlwaysSmooth) {
  const int lw = 40, lh = 30;
  Picture p = Gradient(lw, lh);
  g_WindowMaximized = 1;
  g_ScaleMode = 0;
  g_SmoothScaling = 0;
  ASSERT_TRUE(plat::SetClientSize(hwnd_, 200, 100));
  g_ClientWidth = 200;
  g_ClientHeight = 100;
  g_ViewWidth = 120;
  g_ViewHeight = 90;
  PresentFrame(*w0_, FrameOf(p, lw, lh));
  // (200-120)/2 = 40 and (100-90)/2 = 5.
  EXPECT_EQ(g_ViewOffsetX, 40);
  EXPECT_EQ(g_ViewOffsetY, 5);
  Picture want(120 * 90 * 4);
  // Bilinear is expected although both g_ScaleMode and g_SmoothScaling are 0.
  StretchBilinear(want.data(), p.data(), 0, 0, (lw - 1) * 100, (lh - 1) * 100, lw, lh, 12000, 9000);
  EXPECT_EQ(Shown(hwnd_, 40 + 77, 5 + 33), PixelOf(want, 120, 77, 33));
}

TEST_F(PresentTest, SubWindowPresentsWithItsOwnSizeAndIsAlwaysScaled) {
  WindowRecord& w1 = *g_Windows[1];
  w1.mWidth = 32;
  w1.mHeight = 24;
  InitWindowRecord(w1, "sub");
  ASSERT_EQ(CreateMainWindow(w1, "present-test_sub_1", "sub"), 1);
  Picture p = Gradient(32, 24);
  WindowFrame f = FrameOf(p, 32, 24);
  f.dirtyRight = 0;  // one changed pixel: a sub-window still sends its whole view
  f.dirtyBottom = 0;
  PresentFrame(w1, f);
  const plat::PresentBlit& b = LastBlit();
  EXPECT_EQ((std::vector<int>{b.srcWidth, b.srcHeight, b.dstWidth, b.dstHeight}), (std::vector<int>{32, 24, 32, 24}));
  EXPECT_EQ(Shown(w1.mWindow, 31, 23), PixelOf(p, 32, 31, 23));
  EXPECT_EQ(g_ViewBuffer, nullptr);  // not the main window's view buffer
  // The user makes the sub-window larger: the picture follows its client area, not the main window's view.
  backend_->InjectResize(w1.mWindow, 64, 48);
  DrainMessages();
  PresentFrame(w1, FrameOf(p, 32, 24));
  EXPECT_EQ(LastBlit().dstWidth, 64);
  EXPECT_EQ(LastBlit().dstHeight, 48);
  Picture want(64 * 48 * 4);
  // 3100 = (32-1)*100 and 6400 = 64*100: the 32×24 frame stretched to the resized 64×48 client.
  StretchBilinear(want.data(), p.data(), 0, 0, 3100, 2300, 32, 24, 6400, 4800);
  EXPECT_EQ(Shown(w1.mWindow, 63, 47), PixelOf(want, 64, 63, 47));
  EXPECT_EQ(Shown(w1.mWindow, 20, 30), PixelOf(want, 64, 20, 30));
}

TEST_F(PresentTest, NothingIsPresentedWithoutViewOrDirtyAreaOrUnderAbort) {
  Picture p = Gradient(kW, kH);
  WindowFrame f = FrameOf(p, kW, kH);
  g_ViewWidth = 0;
  // A zero-width view suppresses presentation.
  PresentFrame(*w0_, f);
  g_ViewWidth = kW;
  WindowFrame empty = f;
  // Right one below left: an empty dirty rectangle.
  empty.dirtyRight = empty.dirtyLeft - 1;
  PresentFrame(*w0_, empty);
  WindowFrame outside = f;  // a dirty rectangle wholly outside the picture
  // Column 69 lies past the 64-pixel width.
  outside.dirtyLeft = outside.dirtyRight = kW + 5;
  PresentFrame(*w0_, outside);
  SetAbortAll();
  PresentFrame(*w0_, f);
  // Cleared before the assertion so the abort cannot leak into later tests.
  ResetAbortForTests();
  // None of the four calls blitted anything.
  EXPECT_TRUE(backend_->blits.empty());
}

TEST_F(PresentTest, WindowWithNothingToShowIsPaintedBlackOnce) {
  // RequestWindowPaint with no frame: black, and not again while it stays black.
  RequestWindowPaint(*w0_);
  RequestWindowPaint(*w0_);
  ASSERT_EQ(backend_->blits.size(), 1u);
  // Black is drawn with an erase blit; the second request added nothing since the window was
  // already black.
  EXPECT_TRUE(LastBlit().eraseFirst);
  EXPECT_EQ(w0_->mPresented, 0);
  // A published frame is requested through a paint message and marks the window presented.
  Picture p = Gradient(kW, kH);
  PublishWindowFrame(0, FrameOf(p, kW, kH));
  RequestWindowPaint(*w0_);
  EXPECT_EQ(w0_->mPresented, 1);
  // A published frame is not blitted at once: it waits as one paint message.
  EXPECT_EQ(plat::PendingMessageCount(), 1u);
  DrainMessages();
  EXPECT_EQ(Shown(hwnd_, 5, 6), PixelOf(p, kW, 5, 6));
  // Withdrawn: black again.
  WithdrawWindowFrame(0);
  RequestWindowPaint(*w0_);
  EXPECT_EQ(Shown(hwnd_, 5, 6), 0u);
}

TEST_F(PresentTest, PresentationFromAnotherThreadBecomesOnePaintMessage) {
  Picture p = Gradient(kW, kH);
  PublishWindowFrame(0, FrameOf(p, kW, kH));
  std::thread t([this] {
    PresentWindow(*w0_);
    PresentWindow(*w0_);
    PaintWindowBlack(*w0_);
  });
  t.join();
  // Calls from another thread blit nothing themselves; all three became one pending paint message.
  EXPECT_TRUE(backend_->blits.empty());
  EXPECT_EQ(plat::PendingMessageCount(), 1u);
  DrainMessages();
  EXPECT_EQ(backend_->blits.size(), 1u);
}

TEST_F(PresentTest, HandOverKeepsCompositionAndPresentationApart) {
  // The frame thread rewrites the whole frame under the hand-over lock while the UI thread presents it: every
  // presented picture is one whole frame, never a mix of two.
  Picture p(static_cast<size_t>(kW) * kH * 4, 0);
  PublishWindowFrame(0, FrameOf(p, kW, kH));
  std::atomic<bool> stop{false};
  std::thread composer([&] {
    uint8_t k = 1;
    while (!stop.load()) {
      std::lock_guard<std::recursive_mutex> lk(FrameHandOverLock());
      // Each pass rewrites every byte inside one lock hold, so a torn picture would show two
      // different values.
      for (size_t i = 0; i < p.size(); i += 4) p[i] = p[i + 1] = p[i + 2] = p[i + 3] = k;
      // k wraps from 255 to 0, which makes a frame all zero now and then; the check compares
      // against pixel (0,0), not a fixed value.
      ++k;
    }
  });
  for (int i = 0; i < 200; ++i) {
    PresentWindow(*w0_);
    uint32_t first = Shown(hwnd_, 0, 0);
    bool whole = true;
    // Every 3rd row and 5th column are compared with pixel (0,0).
    for (int y = 0; y < kH && whole; y += 3)
      for (int x = 0; x < kW && whole; x += 5) whole = Shown(hwnd_, x, y) == first;
    ASSERT_TRUE(whole) << "torn frame at presentation " << i;
  }
  // Set before join, or the composer would loop forever.
  stop = true;
  composer.join();
}

}  // namespace
