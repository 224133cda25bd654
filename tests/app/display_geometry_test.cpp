// The display modes' arithmetic: sizing limits, the aspect-keeping client, the full-screen view, the monitor under
// a point and the placing of child windows over the picture.
#include "app/display_geometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The largest size is the largest client of the game's aspect that fits the area: a tall game on a wide monitor
// grows to the monitor's full height.
TEST(DisplayGeometry, TrackingSizes) {
  struct Case {
    Size32 logical, desktop, frame, smallest, largest;
  } cases[] = {
      {{720, 1280}, {1920, 1080}, {0, 0}, {101, 180}, {607, 1080}},
      {{720, 1280}, {1920, 1080}, {10, 30}, {111, 210}, {617, 1110}},
      {{360, 640}, {1280, 720}, {0, 0}, {50, 90}, {405, 720}},
      {{1280, 720}, {1920, 1080}, {0, 0}, {320, 180}, {1920, 1080}},
      {{640, 480}, {1280, 720}, {4, 24}, {164, 144}, {964, 744}},
  };
  for (const Case& c : cases) {
    Size32 lo, hi;
    ASSERT_TRUE(TrackingSizes(c.logical, c.desktop, c.frame, lo, hi));
    EXPECT_EQ(lo.width, c.smallest.width) << c.logical.width;
    EXPECT_EQ(lo.height, c.smallest.height) << c.logical.width;
    EXPECT_EQ(hi.width, c.largest.width) << c.logical.width;
    EXPECT_EQ(hi.height, c.largest.height) << c.logical.width;
  }
  Size32 lo{7, 7}, hi{7, 7};
  EXPECT_FALSE(TrackingSizes({640, 480}, {1920, 1080}, {-1, 0}, lo, hi));
  EXPECT_EQ(lo.width, 7);
}

// The narrower side decides; the other is rounded half up; each side is first limited to the desktop.
TEST(DisplayGeometry, SizeMessageRounding) {
  struct Case {
    Size32 wanted, logical, result;
  } cases[] = {
      {{1000, 1000}, {800, 600}, {1000, 750}},  {{1000, 700}, {800, 600}, {933, 700}},  // 933.33
      {{1001, 2000}, {640, 480}, {1001, 751}},                                          // 750.75 rounds up
      {{3000, 3000}, {800, 600}, {1920, 1440}}, {{700, 700}, {700, 0}, {700, 700}},     // no logical height: aspect 1
  };
  for (const Case& c : cases) {
    Size32 r = AspectClientSize(c.wanted, c.logical, {1920, 1080 * 2});
    EXPECT_EQ(r.width, c.result.width) << c.wanted.width << "x" << c.wanted.height;
    EXPECT_EQ(r.height, c.result.height) << c.wanted.width << "x" << c.wanted.height;
  }
}

TEST(DisplayGeometry, FullScreenViewIsCentred) {
  struct Case {
    Size32 logical, monitor, view;
    int32_t x, y;
  } cases[] = {
      {{640, 480}, {1280, 720}, {960, 720}, 160, 0},
      {{1280, 720}, {1280, 720}, {1280, 720}, 0, 0},
      {{1280, 720}, {1280, 1024}, {1280, 720}, 0, 152},
      {{720, 1280}, {1920, 1080}, {608, 1080}, 656, 0},  // 607.5 rounds up
  };
  for (const Case& c : cases) {
    Size32 v;
    int32_t x = -1, y = -1;
    FullScreenView(c.logical, c.monitor, v, x, y);
    EXPECT_EQ(v.width, c.view.width);
    EXPECT_EQ(v.height, c.view.height);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST(DisplayGeometry, MonitorUnderAPoint) {
  const std::vector<plat::ScreenRect> displays = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {-800, 0, 800, 600}};
  EXPECT_EQ(MonitorAt(displays, 100, 100), 0);
  EXPECT_EQ(MonitorAt(displays, 1920, 10), 1);
  EXPECT_EQ(MonitorAt(displays, -1, 599), 2);
  // Off every display: the primary.
  EXPECT_EQ(MonitorAt(displays, -1, 600), 0);
  EXPECT_EQ(MonitorAt(displays, 5000, 5000), 0);
}

TEST(DisplayGeometry, ChildWindowOverThePicture) {
  plat::ScreenRect r = FitChildRect({100, 50, 640, 360}, 1.5, 1.5, {1920, 1080}, {1920, 1080}, {1280, 720});
  EXPECT_EQ(r.x, 150);
  EXPECT_EQ(r.y, 75);
  EXPECT_EQ(r.width, 960);
  EXPECT_EQ(r.height, 540);
  // A picture centred in a wider client moves the rectangle by the bar's width.
  r = FitChildRect({0, 0, 640, 480}, 1.5, 1.5, {1280, 720}, {960, 720}, {640, 480});
  EXPECT_EQ(r.x, 160);
  EXPECT_EQ(r.width, 960);
  // A logical side of 0 keeps the size unscaled.
  r = FitChildRect({0, 0, 64, 48}, 1.0, 1.0, {100, 100}, {100, 100}, {0, 0});
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.height, 48);
  // A script's rectangle far larger than the screen is scaled without wrapping, and held inside the int range.
  r = FitChildRect({0, 0, 2000000, 2000000}, 3.0, 3.0, {1920, 1080}, {1920, 1080}, {640, 360});
  EXPECT_EQ(r.width, 6000000);
  EXPECT_EQ(r.height, 6000000);
  r = FitChildRect({INT_MAX, INT_MIN, INT_MAX, INT_MAX}, 3.0, 3.0, {1920, 1080}, {1920, 1080}, {640, 360});
  EXPECT_EQ(r.x, INT_MAX);
  EXPECT_EQ(r.y, INT_MIN);
  EXPECT_EQ(r.width, INT_MAX);
  EXPECT_EQ(r.height, INT_MAX);
}

}  // namespace
