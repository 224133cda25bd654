#include <gtest/gtest.h>

#include <set>

#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "core/frame_state.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "script/engine_config.h"

namespace {

struct EdgeStep {
  bool down;
  int64_t hold;
  uint8_t edge;
  uint64_t presses;
};
constexpr EdgeStep kEdgeSteps[] = {
    {false, -1, 0, 0},                     // released, still up: -1 each frame
    {false, -2, 0, 0}, {true, 1, 2, 1},    // goes down: 1, held, one press
    {true, 2, 2, 1},                       // held: +1
    {true, 3, 2, 1},   {false, -1, 0, 1},  // goes up: -1, released
    {false, -2, 0, 1}, {true, 1, 2, 2},    // a second press
};

TEST(KeyEdge, FourOperations) {
  ResetMainLoopForTests();
  const int key = 65;
  for (const EdgeStep& s : kEdgeSteps) {
    RunKeyEdge(key, s.down);
    EXPECT_EQ(g_KeyHoldCount[key], s.hold);
    EXPECT_EQ(g_KeyEdgeState[key], s.edge);
    EXPECT_EQ(g_KeyPressCount[key], s.presses);
  }
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &plat::InstallHeadlessForTests();
    clock_.Install();
    ResetMainLoopForTests();
    ASSERT_EQ(CreateWindowRecords(), 0);
    WindowRecord& w = *g_Windows[0];
    w.mWidth = 640;
    w.mHeight = 480;
    w.mWindow = 7;  // a stand-in handle: the headless backend answers for any window
  }
  void TearDown() override {
    FreeWindowRecords();
    clock_.Uninstall();
  }
  plat::HeadlessBackend* backend_ = nullptr;
  plat::FakeClock clock_{5000};
};

// A tracked key goes through the same edges when the frame runs them for the whole keyboard (released keys take a
// shorter way there).
TEST_F(InputTest, TrackedKeysTakeTheFourOperationsInTheFrame) {
  g_Windows[0]->mActive = 1;
  const int key = 65;
  for (const EdgeStep& s : kEdgeSteps) {
    backend_->keys[key] = s.down ? 0x80 : 0;
    SampleInput();
    RunInputEdges();
    EXPECT_EQ(g_KeyHoldCount[key], s.hold);
    EXPECT_EQ(g_KeyEdgeState[key], s.edge);
    EXPECT_EQ(g_KeyPressCount[key], s.presses);
  }
}

// Input that can change without a message makes the UI thread sample every frame in threaded frame mode: a cursor
// off the window's client area, a joystick the scripts read, a touch's countdown. Over the window with none of
// these, or with no active window, the messages are enough.
TEST_F(InputTest, SamplingEveryFrameOnlyWhileInputChangesWithoutMessages) {
  struct Case {
    const char* what;
    bool active;
    int cursorX;
    uint8_t joystickOn, joystickInput;
    uint8_t countdown;
    bool everyFrame;
  };
  const Case cases[] = {
      {"over the window", true, 100, 0, 0, 0, false},
      {"at its right edge", true, 639, 0, 0, 0, false},
      {"off it to the left", true, -50, 0, 0, 0, true},
      {"off it to the right", true, 700, 0, 0, 0, true},
      {"a joystick read by the scripts", true, 100, 1, 1, 0, true},
      {"a joystick not read", true, 100, 1, 0, 0, false},
      {"a touch counting down", true, 100, 0, 0, 3, true},
      {"no active window, cursor off", false, -50, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    g_Windows[0]->mActive = c.active ? 1 : 0;
    backend_->cursorX = c.cursorX;
    backend_->cursorY = 10;
    g_JoystickOn = c.joystickOn;
    g_JoystickInputOn = c.joystickInput;
    g_JoystickCount = c.joystickOn;
    g_ClickCountdown = c.countdown;
    SampleInput();
    EXPECT_EQ(InputNeedsSamplingEveryFrame(), c.everyFrame) << c.what;
  }
  g_JoystickOn = g_JoystickInputOn = 0;
  g_JoystickCount = 0;
  g_ClickCountdown = 0;
}

TEST_F(InputTest, NoActiveWindowReadsAllReleased) {
  backend_->keys[65] = 0x80;
  g_KeyState[65] = 0x80;
  g_Windows[0]->mActive = 0;
  SampleInput();
  EXPECT_EQ(g_InputWindow, -1);
  EXPECT_EQ(g_KeyState[65], 0);
}

TEST_F(InputTest, ActiveWindowSamplesKeysAndCursor) {
  backend_->keys[65] = 0x80;
  backend_->cursorX = 700;
  backend_->cursorY = 10;
  g_Windows[0]->mActive = 1;
  SampleInput();
  EXPECT_EQ(g_InputWindow, 0);
  EXPECT_EQ(g_KeyState[65], 0x80);
  EXPECT_EQ(g_Windows[0]->mCursorX, 700);
  EXPECT_EQ(g_Windows[0]->mOutside, 1);
  EXPECT_EQ(g_Windows[0]->mOutsideFar, 1);
  backend_->cursorX = 639;
  backend_->cursorY = 479;
  SampleInput();
  EXPECT_EQ(g_Windows[0]->mOutside, 0);
}

TEST_F(InputTest, PressOutsideTheWindowDoesNotCount) {
  g_Windows[0]->mActive = 1;
  backend_->cursorX = -50;  // outside
  backend_->keys[1] = 0x80;
  SampleInput();
  RunFrameTick();
  EXPECT_EQ(g_KeyPressCount[1], 0u);
  // A press inside, then the cursor leaves with the button held: it stays down.
  backend_->keys[1] = 0;
  SampleInput();
  RunFrameTick();
  backend_->cursorX = 100;
  backend_->keys[1] = 0x80;
  SampleInput();
  RunFrameTick();
  EXPECT_EQ(g_KeyPressCount[1], 1u);
  backend_->cursorX = -50;
  SampleInput();
  RunFrameTick();
  EXPECT_GT(g_KeyHoldCount[1], 1);
}

TEST_F(InputTest, ClickCountdownForcesLeftButton) {
  g_Windows[0]->mActive = 1;
  g_ClickCountdown = 2;
  SampleInput();
  EXPECT_EQ(g_KeyState[1], 0);
  SampleInput();
  EXPECT_EQ(g_KeyState[1], 0x80);
}

// Only the tracked keyboard keys have edges: pressed alone, each counts a press and puts key 0 (any key) down; every
// other keyboard code counts nothing and leaves key 0 up.
TEST_F(InputTest, OnlyTheTrackedKeysCountPresses) {
  std::set<int> tracked;
  auto add = [&tracked](int from, int to) {
    for (int k = from; k <= to; ++k) tracked.insert(k);
  };
  add(8, 9);      // backspace, tab
  add(13, 13);    // enter
  add(16, 19);    // shift, control, alt, pause
  add(27, 27);    // escape
  add(32, 40);    // space, page up and down, end, home, the arrows
  add(44, 57);    // print screen, insert, delete, help, the digits
  add(65, 90);    // the letters
  add(96, 135);   // the numeric pad, F1 to F24
  add(144, 145);  // num lock, scroll lock
  add(160, 165);  // left and right shift, control, alt
  add(186, 192);  // ; = , - . / `
  add(219, 222);  // [ \ ] '
  add(226, 226);  // the extra key of 102-key keyboards
  g_Windows[0]->mActive = 1;
  for (int key = 8; key < 256; ++key) {
    const uint64_t presses = g_KeyPressCount[key], anyPresses = g_KeyPressCount[0];
    backend_->keys[key] = 0x80;
    SampleInput();
    RunFrameTick();
    const uint64_t want = tracked.count(key) ? 1 : 0;
    EXPECT_EQ(g_KeyPressCount[key] - presses, want) << "key " << key;
    EXPECT_EQ(g_KeyPressCount[0] - anyPresses, want) << "key " << key;
    EXPECT_EQ(g_KeyHoldCount[0] > 0, want == 1) << "key " << key;
    backend_->keys[key] = 0;
    SampleInput();
    RunFrameTick();
  }
}

TEST_F(InputTest, AnyKeyFollowsTheKeyboard) {
  g_Windows[0]->mActive = 1;
  backend_->keys[32] = 0x80;
  SampleInput();
  RunFrameTick();
  EXPECT_EQ(g_KeyPressCount[0], 1u);
  EXPECT_EQ(g_KeyHoldCount[0], 1);
}

}  // namespace

// In threaded frame mode the UI thread may sample more than once before the frame thread's next tick (a key's down
// and up messages each wake it): a press in an earlier sample still counts at that tick, and reads as released at
// the one after. A window that is no longer active by then reads as all released.
TEST_F(InputTest, ThreadedModeKeepsAPressSampledBeforeTheTick) {
  g_ThreadedFrameMode = 1;
  g_Windows[0]->mActive = 1;
  PublishSamplingFrame();  // as start-up does: the UI thread samples the windows the frame thread last handed over
  struct Case {
    const char* what;
    bool activeAtSecondSample;
    uint64_t presses;
    bool downAtTick;
  } cases[] = {{"active", true, 1, true}, {"deactivated", false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = g_KeyPressCount[65];
    backend_->cursorX = 10;
    backend_->keys[65] = 0x80;
    SampleInput();
    backend_->cursorX = 20;
    backend_->keys[65] = 0;
    g_Windows[0]->mActive = c.activeAtSecondSample ? 1 : 0;
    SampleInput();
    RunInputEdges();
    EXPECT_EQ(g_KeyPressCount[65] - before, c.presses);
    EXPECT_EQ(g_KeyHoldCount[65] == 1, c.downAtTick) << g_KeyHoldCount[65];
    if (c.activeAtSecondSample) {
      EXPECT_EQ(g_Windows[0]->mCursorX, 20);
    }
    // The next tick's sample holds only what the keyboard now shows.
    g_Windows[0]->mActive = 1;
    SampleInput();
    RunInputEdges();
    EXPECT_LT(g_KeyHoldCount[65], 0);
  }
  g_ThreadedFrameMode = 0;
}
