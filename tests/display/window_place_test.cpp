// Windows as a player meets them on a real display with a window manager (Xvfb at 1280 x 720 with openbox): a
// sub-window restacked by the window command leaves the focus (and with it the game's frames) where it was; a
// borderless game follows the pointer while its caption drag runs; full screen and back, any number of times,
// leaves the window where it was; the tray menu opens at the pointer in a window of its own while the game's
// window is hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "core/window_state.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/menu_presenter.h"
#include "platform/sdl/stack_plan.h"
#include "platform/sdl/x11_counts.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "render/present.h"
#include "tests/display/display_window.h"
#include "tests/display/x11_screen.h"
#include "tests/display/x11_windows.h"
#include "tests/support/display_required.h"
#include "tests/support/wait_until.h"

namespace {

constexpr int kW = 320, kH = 240;

// Drains the window messages until `done` holds (a real hang aside); false when it never did.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    DrainMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class WindowPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.open()) QV_DISPLAY_MISSING("the X server cannot be opened");
    std::string why;
    if (!InstallDisplayTestBackend(why)) QV_DISPLAY_MISSING(why);
    installed_ = true;
    ASSERT_EQ(AllocViewBuffer(kW, kH), 0);
  }

  void TearDown() override {
    if (!installed_) return;
    x_.Button(1, false);
    PinDisplayLibraries();
    DestroyMainWindow();
    FreeWindowRecords();
    FreeViewBuffer();
    plat::InstallHeadlessForTests();
  }

  // Opens window 0 titled `title` and waits until it is shown and, with a window manager, until the window manager
  // lists it (`listed_`); its X window, 0 when it did not come.
  unsigned long OpenMain(const char* title) {
    if (OpenTestGameWindow(kW, kH, "qvrun-window-place-test", title) != 1) return 0;
    const unsigned long x = x_.WaitForTitle(title, static_cast<int>(kHangLimit.count()));
    listed_ = x && x_.HasWindowManager() && WaitUntil([&] {
                const std::vector<unsigned long> order = x_.Stacking();
                return std::find(order.begin(), order.end(), x) != order.end();
              });
    return x;
  }

  // Opens sub-window n (160 x 120, closed only by the test) titled `title` and waits until it is shown; its X
  // window, 0 when it did not come.
  unsigned long OpenSub(int n, const std::string& title) {
    WindowRecord& r = *g_Windows[n];
    r.mWidth = 160;
    r.mHeight = 120;
    InitWindowRecord(r, title.c_str());
    const std::string cls = "qvrun-window-place-test_sub_" + std::to_string(n);
    if (CreateMainWindow(r, cls.c_str(), title.c_str()) != 1) return 0;
    g_WindowIds[n] = 1;
    r.mCloseMode = 3;
    plat::ShowWindow(r.mWindow, true);
    return x_.WaitForTitle(title, static_cast<int>(kHangLimit.count()));
  }

  // Where the window's outer rectangle lies, once the window manager has placed it.
  bool Outer(unsigned long window, int& x, int& y) {
    int w = 0, h = 0;
    return x_.OuterPlace(window, x, y, w, h);
  }

  // The window manager lets the pointer go a moment after the button of its move came up (later on a busy
  // machine): a press before that is its own, and the game never sees it, as with the window manager's own drags.
  bool WaitForThePointer() {
    return WaitFor([&] { return !x_.PointerGrabbedElsewhere(); });
  }

  // A caption drag by (dx, dy) from (40, 10), on the borderless game's own drag strip, as the player makes it: the
  // press, the drag that a press on the drag layer asks for one frame later, the pointer moved in steps, the
  // release. The game holds while the window moves and goes on once the button comes up. Where the window's
  // outer rectangle was before the drag, in (x0, y0).
  void DragBy(unsigned long main, int dx, int dy, int& x0, int& y0) {
    ASSERT_TRUE(WaitFor([&] { return Outer(main, x0, y0); }));
    ASSERT_TRUE(WaitForThePointer());
    const int grabX = x0 + 40, grabY = y0 + 10;
    ASSERT_TRUE(x_.MovePointer(grabX, grabY));
    g_LastMouseButton = 0;
    ASSERT_TRUE(x_.Button(1, true));
    ASSERT_TRUE(WaitFor([] { return g_LastMouseButton == 1; })) << "the press on the drag strip never reached the game";
    g_HoldWhileMoving = 1;
    plat::PostMessage(g_Windows[0]->mWindow, plat::WM_NCLBUTTONDOWN, plat::HTCAPTION, plat::MakeLParam(40, 10));
    DrainMessages();
    ASSERT_EQ(g_InactivePause.load(), 1);  // held while the window moves
    for (int step = 1; step <= 10; ++step) {
      x_.MovePointer(grabX + dx * step / 10, grabY + dy * step / 10);
      DrainMessages();
    }
    int x = 0, y = 0;
    EXPECT_TRUE(WaitFor([&] {
      x_.MovePointer(grabX + dx, grabY + dy);
      return Outer(main, x, y) && x == x0 + dx && y == y0 + dy;
    })) << "at " << x << ", " << y << " from " << x0 << ", " << y0;
    ASSERT_TRUE(x_.Button(1, false));
    ASSERT_TRUE(WaitFor([] { return g_InactivePause.load() == 0; })) << "the drag never ended";
  }

  X11Windows x_;
  bool installed_ = false;
  bool listed_ = false;
};

// `window n=3, z=...`: the sub-window is restacked, the main window keeps the focus and stays active, so a game that
// holds still in the background goes on running.
TEST_F(WindowPlaceTest, ZOrderOfASubWindowLeavesTheFocusWithTheMainWindow) {
  const unsigned long main = OpenMain("qvrun z-order main");
  ASSERT_NE(main, 0u);
  if (!listed_) QV_DISPLAY_MISSING("no window manager listed the window");
  WindowRecord& w0 = *g_Windows[0];
  WindowRecord& w3 = *g_Windows[3];
  const unsigned long sub = OpenSub(3, "qvrun z-order sub");
  ASSERT_NE(sub, 0u);
  // The window manager gives a new window the focus: that is over before the main window takes it back.
  WaitFor([&] { return x_.Focus() == sub; });

  const struct {
    const char* name;
    std::function<void(plat::WindowHandle)> place;  // as the window command places for z
    bool onTop;
  } cases[] = {
      {"z=1", [](plat::WindowHandle w) { SetWindowZOrder(w, kZOrderTopmost); }, true},
      {"z=2",
       [](plat::WindowHandle w) {
         SetWindowZOrder(w, kZOrderNotTopmost);
         SetWindowZOrder(w, kZOrderBottom);
       },
       false},
      {"z=0",
       [](plat::WindowHandle w) {
         SetWindowZOrder(w, kZOrderNotTopmost);
         SetWindowZOrder(w, kZOrderTop);
       },
       true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WaitFor([&] {
      if (x_.Focus() != main) x_.GiveFocus(main);
      return x_.Focus() == main && w0.mActive == 1;
    }))
        << "the main window never had the focus: " << std::hex << x_.Focus() << " has it, " << main << " is the main";
    c.place(w3.mWindow);
    // A title change after the placement: once the window manager shows it, it has handled every request that the
    // placement made before it.
    const std::string marker = "qvrun z-order sub " + std::to_string(++round);
    plat::SetWindowTitle(w3.mWindow, marker);
    ASSERT_TRUE(WaitFor([&] { return x_.VisibleName(sub) == marker; })) << "the window manager shows no new title";
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<unsigned long> order = x_.Stacking();
      return !order.empty() && (c.onTop ? order.back() == sub : order.front() == sub);
    })) << "not restacked";
    DrainMessages();
    EXPECT_EQ(x_.Focus(), main);
    EXPECT_EQ(w0.mActive, 1);
    EXPECT_EQ(w3.mActive, 0);
  }
}

// `window n=3, z=3` puts the sub-window directly below the main window, wherever the main window stands, and
// leaves every other window (the game's own and another program's) in its order; the focus stays with the main
// window.
TEST_F(WindowPlaceTest, ZOrderThreePutsASubWindowDirectlyBelowTheMainWindow) {
  const unsigned long main = OpenMain("qvrun below main");
  ASSERT_NE(main, 0u);
  if (x_.Stacking().empty()) QV_DISPLAY_MISSING("no window manager");
  unsigned long subs[4] = {};
  for (int n = 1; n <= 3; ++n) {
    subs[n] = OpenSub(n, "qvrun below main " + std::to_string(n));
    ASSERT_NE(subs[n], 0u);
  }
  const unsigned long other = x_.OpenWindow("another program", 200, 150);
  ASSERT_NE(other, 0u);
  const unsigned long a = subs[1], b = subs[2], sub = subs[3];
  // The order of these five windows in the window manager's stack, bottom first.
  const std::vector<unsigned long> ours = {main, a, b, sub, other};
  const auto order = [&] {
    std::vector<unsigned long> seen;
    for (unsigned long w : x_.Stacking())
      if (std::find(ours.begin(), ours.end(), w) != ours.end()) seen.push_back(w);
    return seen;
  };
  const auto Names = [&](const std::vector<unsigned long>& windows) {
    const char* names[] = {"main", "1", "2", "3", "another program"};
    std::string text;
    for (unsigned long w : windows)
      text += std::string(text.empty() ? "" : ", ") + names[std::find(ours.begin(), ours.end(), w) - ours.begin()];
    return text;
  };
  // To the top, as the window's own program asks for it.
  const auto raise = [&](unsigned long w) {
    if (w == other) return x_.Raise(w);
    for (int n = 0; n <= 3; ++n)
      if ((n == 0 ? main : subs[n]) == w) return SetWindowZOrder(g_Windows[n]->mWindow, kZOrderTop) == 0;
    return false;
  };
  const struct {
    const char* name;
    std::vector<unsigned long> before, after;  // bottom first
  } cases[] = {
      {"the main window on top", {sub, a, b, other, main}, {a, b, other, sub, main}},
      {"the main window in the middle", {sub, a, b, main, other}, {a, b, sub, main, other}},
      {"the main window low", {a, main, sub, b, other}, {a, sub, main, b, other}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned long w : c.before) ASSERT_TRUE(raise(w));
    ASSERT_TRUE(WaitFor([&] { return order() == c.before; })) << "the windows never stood in the order to start from";
    ASSERT_TRUE(WaitFor([&] {
      if (x_.Focus() != main) x_.GiveFocus(main);
      return x_.Focus() == main && g_Windows[0]->mActive == 1;
    }));
    // As the window command places for z=3.
    SetWindowZOrder(g_Windows[3]->mWindow, kZOrderNotTopmost);
    SetWindowBehind(g_Windows[3]->mWindow, g_Windows[0]->mWindow);
    std::vector<unsigned long> now;
    EXPECT_TRUE(WaitFor([&] {
      now = order();
      return now == c.after;
    })) << "the windows stand in another order, bottom first: " << Names(now);
    DrainMessages();
    EXPECT_EQ(x_.Focus(), main);
  }
  x_.CloseWindow(other);
}

// `window n=3, z=3` asked for on every frame, as a script that sets up its windows each frame asks: the sub-window
// goes directly below the main window, and once it stands there nothing more is sent; while the window manager has
// not carried out the first restack yet, it is not sent again on every frame either. Another program's window
// between them, and one kept above all, are never restacked.
TEST_F(WindowPlaceTest, ZOrderThreeOnEveryFrameSendsNothingOnceInPlace) {
  const unsigned long main = OpenMain("qvrun z=3 frames main");
  ASSERT_NE(main, 0u);
  if (!listed_) QV_DISPLAY_MISSING("no window manager listed the window");
  WindowRecord& w3 = *g_Windows[3];
  const unsigned long sub = OpenSub(3, "qvrun z=3 frames sub");
  ASSERT_NE(sub, 0u);
  const unsigned long other = x_.OpenWindow("another program", 200, 150);
  const unsigned long above = x_.OpenWindow("kept above all", 100, 100);
  ASSERT_NE(other, 0u);
  ASSERT_NE(above, 0u);
  ASSERT_TRUE(x_.WatchMapping(other));
  ASSERT_TRUE(x_.WatchMapping(above));
  ASSERT_TRUE(x_.RequestAbove(above));
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> states = x_.AtomNames(above, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
  }));
  const std::vector<unsigned long> ours = {sub, other, main, above};
  const auto order = [&] {
    std::vector<unsigned long> seen;
    for (unsigned long w : x_.Stacking())
      if (std::find(ours.begin(), ours.end(), w) != ours.end()) seen.push_back(w);
    return seen;
  };
  // The sub-window at the bottom, another program's window between it and the main window.
  ASSERT_EQ(SetWindowZOrder(w3.mWindow, kZOrderBottom), 0);
  ASSERT_TRUE(WaitFor([&] { return order().front() == sub; }));
  // Each raise shown before the next is asked for: a new window may have been put below the main window, which would
  // show the order to start from before the window manager has handled the raises.
  ASSERT_TRUE(x_.Raise(other));
  ASSERT_TRUE(WaitFor([&] { return order() == std::vector<unsigned long>{sub, main, other, above}; }));
  ASSERT_EQ(SetWindowZOrder(g_Windows[0]->mWindow, kZOrderTop), 0);
  ASSERT_TRUE(WaitFor([&] { return order() == std::vector<unsigned long>{sub, other, main, above}; }))
      << "the windows never stood in the order to start from";
  // The window manager has answered what was asked so far (it answers in order, and the last request shows).
  x_.TakeConfigureAnswers(other);
  x_.TakeConfigureAnswers(above);

  // As the window command places for z=3, once a frame.
  const auto frame = [&] {
    SetWindowZOrder(w3.mWindow, kZOrderNotTopmost);
    SetWindowBehind(w3.mWindow, g_Windows[0]->mWindow);
    DrainMessages();
  };
  const uint64_t sent0 = plat::X11RestacksSent();
  const auto t0 = std::chrono::steady_clock::now();
  int frames = 0;
  ASSERT_TRUE(WaitFor([&] {
    frame();
    ++frames;
    return order() == std::vector<unsigned long>{other, sub, main, above};
  })) << "the sub-window never stood directly below the main window";
  const uint64_t sentUntilThere = plat::X11RestacksSent() - sent0;
  // One plan of two restacks, sent again only when the window manager let a whole answer time pass.
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(sentUntilThere, 1u);
  EXPECT_LE(sentUntilThere, 2u * (1 + static_cast<uint64_t>(waited / plat::kRestackAnswerLimit)))
      << "over " << frames << " frames";

  const uint64_t sent1 = plat::X11RestacksSent();
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_EQ(plat::X11RestacksSent() - sent1, 0u) << "restacked again while in place";
  EXPECT_EQ(order(), (std::vector<unsigned long>{other, sub, main, above}));
  EXPECT_EQ(x_.TakeConfigureAnswers(other), 0) << "another program's window was restacked";
  EXPECT_EQ(x_.TakeConfigureAnswers(above), 0) << "the window kept above all was restacked";

  // z=0 and then, in the next frame, z=3 once: the raise may not be carried out yet when z=3 looks at the stack, which
  // then still shows the window in place; it is put back below the main window all the same.
  SetWindowZOrder(w3.mWindow, kZOrderNotTopmost);
  SetWindowZOrder(w3.mWindow, kZOrderTop);
  DrainMessages();
  frame();
  std::vector<unsigned long> now;
  EXPECT_TRUE(WaitFor([&] {
    now = order();
    return now == std::vector<unsigned long>{other, sub, main, above};
  })) << "after a raise, the sub-window stands elsewhere: " << (now.size() > 1 && now[1] == main ? "above" : "not below")
      << " the main window";
  x_.CloseWindow(above);
  x_.CloseWindow(other);
}

// A borderless game: a caption drag started on the left button follows the pointer to where the player lets go,
// the held program goes on when the button comes up, and the game does not take the button for held afterwards.
TEST_F(WindowPlaceTest, CaptionDragMovesABorderlessWindowWithThePointer) {
  g_WindowFrameOption = 0;
  const unsigned long main = OpenMain("qvrun caption drag");
  ASSERT_NE(main, 0u);
  WindowRecord& w0 = *g_Windows[0];
  ASSERT_EQ(plat::GetWindowStyle(w0.mWindow) & plat::WS_CAPTION, 0u);
  const int dx = 230, dy = 140;
  int x0 = 0, y0 = 0, x = 0, y = 0;
  DragBy(main, dx, dy, x0, y0);
  if (HasFatalFailure()) return;
  // It stays where it was let go, and the left button reads as up.
  x_.MovePointer(x0 + 40 + dx + 50, y0 + 10 + dy + 50);
  DrainMessages();
  ASSERT_TRUE(Outer(main, x, y));
  EXPECT_EQ(x, x0 + dx);
  EXPECT_EQ(y, y0 + dy);
  // The press shows once (a press between two samples counts); after it the button reads as up.
  uint8_t keys[256] = {};
  plat::GetBackend().GetKeyboardState(keys);
  plat::GetBackend().GetKeyboardState(keys);
  EXPECT_EQ(keys[1] & 0x80, 0);
}

// Drags in a row on a borderless game, and clicks in the picture between them: the window manager keeps the
// button's release of each move to itself, and yet every press after a move reaches the game (the next drag starts,
// the click counts), and once a move is over the input samples no longer ask the server for the pointer.
TEST_F(WindowPlaceTest, CaptionDragsInARowEachMoveAndAClickAfterOneCounts) {
  g_WindowFrameOption = 0;
  const unsigned long main = OpenMain("qvrun drags in a row");
  ASSERT_NE(main, 0u);
  if (x_.Stacking().empty()) QV_DISPLAY_MISSING("no window manager");
  uint8_t keys[256] = {};
  int moves = 0;
  const auto drag = [&] {
    const int dx = moves % 2 ? -120 : 120, dy = moves % 2 ? -80 : 80;
    ++moves;
    int x0 = 0, y0 = 0;
    DragBy(main, dx, dy, x0, y0);
    if (HasFatalFailure()) return;
    // Once the move is over, the samples read the buttons as SDL hears them again.
    DrainMessages();
    plat::GetBackend().GetKeyboardState(keys);
    const uint64_t queries = plat::X11PointerQueries();
    for (int sample = 0; sample < 20; ++sample) {
      DrainMessages();
      plat::GetBackend().GetKeyboardState(keys);
    }
    EXPECT_EQ(plat::X11PointerQueries(), queries) << "the samples asked the server for the pointer";
    EXPECT_EQ(keys[1] & 0x80, 0);
  };
  const auto click = [&] {
    int x = 0, y = 0;
    ASSERT_TRUE(Outer(main, x, y));
    ASSERT_TRUE(WaitForThePointer());
    ASSERT_TRUE(x_.MovePointer(x + 160, y + 150));
    g_LastMouseButton = 0;
    ASSERT_TRUE(x_.Button(1, true));
    ASSERT_TRUE(x_.Button(1, false));
    EXPECT_TRUE(WaitFor([] { return g_LastMouseButton == 1; })) << "the click never reached the game";
    plat::GetBackend().GetKeyboardState(keys);
    EXPECT_EQ(keys[1] & 0x80, 0x80) << "the click does not show in the next sample";
  };
  const struct {
    const char* name;
    std::function<void()> act;
  } steps[] = {{"a drag", drag},
               {"a drag right after it", drag},
               {"a click after the drag", click},
               {"a drag after the click", drag},
               {"a click after that drag", click}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    if (HasFatalFailure()) return;
  }
}

// Many times to full screen and back: the window comes back to its own place each time, frame and all; also when the
// window manager has framed the window again before the game moves it (a busy game, a quick window manager).
TEST_F(WindowPlaceTest, FullScreenRoundTripsLeaveTheWindowInPlace) {
  const unsigned long main = OpenMain("qvrun full-screen round trips");
  ASSERT_NE(main, 0u);
  if (!listed_) QV_DISPLAY_MISSING("no window manager listed the window");
  WindowRecord& w0 = *g_Windows[0];
  int x0 = 0, y0 = 0;
  plat::ScreenRect c0;
  ASSERT_TRUE(WaitFor([&] { return plat::GetClientRect(w0.mWindow, c0) && c0.width == kW && Outer(main, x0, y0); }));
  const struct {
    const char* name;
    int trips;
    bool framedFirst;
  } cases[] = {{"as it comes", 50, false}, {"framed before the move", 10, true}};
  for (const auto& c : cases) {
    for (int trip = 1; trip <= c.trips; ++trip) {
      SCOPED_TRACE(testing::Message() << c.name << ", round trip " << trip);
      ASSERT_EQ(SetScreenMode(1), 1);
      plat::ScreenRect r;
      ASSERT_TRUE(WaitFor([&] { return plat::GetClientRect(w0.mWindow, r) && r.width == 1280 && r.height == 720; }));
      if (c.framedFirst) {
        // The window leaves full screen, and the window manager frames it again, before the game places it.
        plat::SetFullScreen(w0.mWindow, false);
        const auto framed = [&] {
          int ox = 0, oy = 0, ix = 0, iy = 0, iw = 0, ih = 0;
          return Outer(main, ox, oy) && x_.Place(main, ix, iy, iw, ih) && iw == kW && (ox != ix || oy != iy);
        };
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        while (!framed() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(framed()) << "never framed again";
      }
      ASSERT_EQ(SetScreenMode(0), 1);
      int x = 0, y = 0;
      ASSERT_TRUE(WaitFor([&] {
        return plat::GetClientRect(w0.mWindow, r) && r.width == kW && r.height == kH && Outer(main, x, y) && x == x0 &&
               y == y0;
      })) << "outer at " << x << ", " << y << ", was " << x0 << ", " << y0;
      EXPECT_EQ(r.x, c0.x);
      EXPECT_EQ(r.y, c0.y);
    }
  }
}

// A window manager that gives the game's window no frame (told so by the window's hints, here set from outside, so
// that SDL still takes the window for one with a frame): back from full screen the game goes on as soon as the window
// manager has placed the window, not after the longest wait for a frame, and the window is where it was.
TEST_F(WindowPlaceTest, FullScreenRoundTripsWithoutAFrameDoNotWaitForOne) {
  const unsigned long main = OpenMain("qvrun full screen without a frame");
  ASSERT_NE(main, 0u);
  if (x_.Stacking().empty()) QV_DISPLAY_MISSING("no window manager");
  WindowRecord& w0 = *g_Windows[0];
  ASSERT_NE(plat::GetWindowStyle(w0.mWindow) & plat::WS_CAPTION, 0u);  // a window with a frame, to SDL
  ASSERT_TRUE(x_.RequestDecorations(main, false));
  int x0 = 0, y0 = 0, ix = 0, iy = 0, iw = 0, ih = 0;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<long> e = x_.FrameExtents(main);
    return e == std::vector<long>{0, 0, 0, 0} && Outer(main, x0, y0) && x_.Place(main, ix, iy, iw, ih) && ix == x0 &&
           iy == y0;
  })) << "the window manager never took the frame away";
  plat::ScreenRect c0;
  ASSERT_TRUE(WaitFor([&] { return plat::GetClientRect(w0.mWindow, c0) && c0.x == x0 && c0.y == y0; }));
  const uint64_t timeouts = plat::X11FramedWaitTimeouts();
  for (int trip = 1; trip <= 3; ++trip) {
    SCOPED_TRACE(testing::Message() << "round trip " << trip);
    ASSERT_EQ(SetScreenMode(1), 1);
    plat::ScreenRect r;
    ASSERT_TRUE(WaitFor([&] { return plat::GetClientRect(w0.mWindow, r) && r.width == 1280 && r.height == 720; }));
    ASSERT_EQ(SetScreenMode(0), 1);
    EXPECT_EQ(plat::X11FramedWaitTimeouts(), timeouts) << "waited for a frame until the limit";
    int x = 0, y = 0;
    EXPECT_TRUE(WaitFor([&] {
      return plat::GetClientRect(w0.mWindow, r) && r.width == kW && r.height == kH && Outer(main, x, y) && x == x0 &&
             y == y0;
    })) << "outer at " << x << ", " << y << ", was " << x0 << ", " << y0;
  }
}

// The tray menu with the game's window hidden in the tray: it opens at the pointer in an unmanaged window above the
// others, takes the player's choice there, and goes; a click elsewhere closes it with nothing chosen.
TEST_F(WindowPlaceTest, TrayMenuOpensAtThePointerInAWindowOfItsOwn) {
  ASSERT_NE(OpenMain("qvrun tray menu"), 0u);
  WindowRecord& w0 = *g_Windows[0];
  plat::ShowWindow(w0.mWindow, false);
  ASSERT_TRUE(WaitFor([&] { return !x_.TitleShown("qvrun tray menu"); }));
  plat::MenuModel menu;
  menu.menus.push_back({});
  for (int i = 0; i < 3; ++i) {
    plat::MenuModelItem item;
    item.textUtf8 = "Item " + std::to_string(i);
    item.id = 500 + i;
    menu.menus[0].push_back(item);
  }
  const int px = 700, py = 300;
  // Where the second item lies: the same layout on the same screen.
  plat::MenuPresenter layout;
  layout.OpenPopup(menu, px, py, 1280, 720);
  plat::ScreenRect second;
  ASSERT_TRUE(layout.ItemRect(0, 1, second));

  const struct {
    const char* name;
    int clickX, clickY;
    int result;
    int64_t id;
  } cases[] = {
      {"the second item", second.x + second.width / 2, second.y + second.height / 2, 1, 501},
      {"a click elsewhere", 100, 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(x_.MovePointer(px, py));
    std::atomic<bool> shown{false}, done{false};
    // The player: waits for the menu to show at the pointer, then clicks.
    std::thread player([&] {
      X11Windows hand;
      int wx = 0, wy = 0, ww = 0, wh = 0;
      const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
      while (!done && std::chrono::steady_clock::now() < deadline) {
        // Shown, and holding the pointer, so that a click anywhere is the menu's.
        const bool at = hand.UnmanagedWindowAt(px + 2, py + 2, wx, wy, ww, wh);
        const bool grabbed = at && hand.PointerGrabbedElsewhere();
        if (at && grabbed) {
          shown = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!shown) {
        SetAbortAll();  // the menu never came: its loop (if any) ends rather than waiting for ever
        return;
      }
      hand.MovePointer(c.clickX, c.clickY);
      hand.Button(1, true);
      hand.Button(1, false);
    });
    int64_t chosen = 0;
    const int result = plat::GetBackend().RunPopupMenuAtPointer(menu, chosen);
    done = true;
    player.join();
    EXPECT_TRUE(shown.load()) << "no menu window at the pointer";
    EXPECT_EQ(result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(chosen, c.id);
    }
    int wx = 0, wy = 0, ww = 0, wh = 0;
    EXPECT_FALSE(x_.UnmanagedWindowAt(px + 2, py + 2, wx, wy, ww, wh)) << "the menu's window stayed";
  }
}

}  // namespace
