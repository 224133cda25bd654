/*
 * Checks that the headless backend's joystick positions and buttons turn into pseudo-keys in the
 * key tables. SetUp gives one active 640 by 480 window and a fake clock. Each test fills
 * backend_->joysticks, calls InitJoysticks, switches on g_JoystickOn and g_JoystickInputOn, then
 * runs Frame, which samples input before the frame tick.
 */
#include <gtest/gtest.h>

#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "core/window_record.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"

namespace {

class JoystickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &plat::InstallHeadlessForTests();
    clock_.Install();
    ResetMainLoopForTests();
    ASSERT_EQ(CreateWindowRecords(), 0);
    WindowRecord& w = *g_Windows[0];
    w.mWidth = 640;
    w.mHeight = 480;
    w.mWindow = 7;
    w.mActive = 1;
    g_RunWhenInactive = 1;
  }
  void TearDown() override {
    FreeWindowRecords();
    clock_.Uninstall();
  }
  void Frame() {
    SampleInput();
    RunFrameTick();
  }
  // Each joystick owns kKeysPerJoystick keys starting at kJoystickKeyBase: 0 is left, 1 right, 3
  // down, and buttons start at 4. For example, button 32 of joystick 1 is Key(1, 35).
  static int Key(int joystick, int k) { return kJoystickKeyBase + kKeysPerJoystick * joystick + k; }

  plat::HeadlessBackend* backend_ = nullptr;
  plat::FakeClock clock_{1000};
};

TEST_F(JoystickTest, AxesAndButtonsBecomePseudoKeys) {
  // Joystick 0 is full left (x 0), full down (y 65535) with buttons 1 and 3 (0b101); joystick 1 is
  // centred with only bit 31, button 32.
  backend_->joysticks = {plat::JoystickState{0, 65535, 0b101}, plat::JoystickState{32767, 32767, 1u << 31}};
  EXPECT_EQ(InitJoysticks(), 1);
  g_JoystickOn = 1;
  g_JoystickInputOn = 1;
  EXPECT_EQ(g_JoystickCount, 2);
  Frame();
  EXPECT_EQ(g_KeyPressCount[Key(0, 0)], 1u);  // left
  EXPECT_EQ(g_KeyPressCount[Key(0, 1)], 0u);
  EXPECT_EQ(g_KeyPressCount[Key(0, 2)], 0u);
  EXPECT_EQ(g_KeyPressCount[Key(0, 3)], 1u);  // down
  EXPECT_EQ(g_KeyPressCount[Key(0, 4)], 1u);  // button 1
  EXPECT_EQ(g_KeyPressCount[Key(0, 5)], 0u);
  EXPECT_EQ(g_KeyPressCount[Key(0, 6)], 1u);                              // button 3
  for (int k = 0; k < 4; ++k) EXPECT_EQ(g_KeyPressCount[Key(1, k)], 0u);  // centred
  EXPECT_EQ(g_KeyPressCount[Key(1, 4 + 31)], 1u);                         // button 32
  EXPECT_EQ(g_JoystickAnswered[0], 1);
  // The second frame has unchanged state, so the left key's hold count reaches 2.
  Frame();
  EXPECT_EQ(g_KeyHoldCount[Key(0, 0)], 2);  // held
}

TEST_F(JoystickTest, AxisThresholds) {
  struct Case {
    int32_t x;
    bool left, right;
  };
  // 32767 is the only x that reads as neither left nor right.
  const Case cases[] = {
      {0, true, false}, {32766, true, false}, {32767, false, false}, {32768, false, true}, {65535, false, true}};
  backend_->joysticks = {plat::JoystickState{}};
  InitJoysticks();
  g_JoystickOn = 1;
  g_JoystickInputOn = 1;
  for (const Case& c : cases) {
    backend_->joysticks[0].x = c.x;
    Frame();
    EXPECT_EQ((g_KeyState[Key(0, 0)] & 0x80) != 0, c.left) << c.x;
    EXPECT_EQ((g_KeyState[Key(0, 1)] & 0x80) != 0, c.right) << c.x;
  }
}

TEST_F(JoystickTest, SwitchedOffOrAbsentJoysticksGiveNoKeys) {
  EXPECT_EQ(InitJoysticks(), 0);  // none present
  backend_->joysticks = {plat::JoystickState{0, 0, 0xFFFFFFFFu}};
  // All 32 buttons down and x at 0, yet no key may appear while input is off.
  InitJoysticks();
  g_JoystickOn = 1;
  g_JoystickInputOn = 0;  // the scripts did not switch joystick input on
  Frame();
  EXPECT_EQ(g_KeyPressCount[Key(0, 0)], 0u);
  EXPECT_EQ(g_KeyPressCount[Key(0, 4)], 0u);
}

}  // namespace
