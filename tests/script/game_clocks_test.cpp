// The four game clocks: stops and starts, the scripts' pause and the program's hold, each stretch of standstill
// counted once.
#include "script/game_clocks.h"

#include <gtest/gtest.h>

namespace {

class GameClocksTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGameClocks(); }
  void TearDown() override { ResetGameClocks(); }
};

TEST_F(GameClocksTest, StopAndStartOneClock) {
  SwitchGameClock(1, false, 10000);
  EXPECT_EQ(GameClockValue(1, 12000), 10000);  // stands still
  SwitchGameClock(1, true, 15000);
  EXPECT_EQ(GameClockValue(1, 20000), 15000);  // 5 s less
  EXPECT_EQ(GameClockValue(0, 20000), 20000);  // the others untouched
  // Starting a running clock changes nothing; stopping a stopped one keeps its first stop.
  SwitchGameClock(1, true, 21000);
  EXPECT_EQ(GameClockValue(1, 22000), 17000);
  SwitchGameClock(2, false, 1000);
  SwitchGameClock(2, false, 3000);
  EXPECT_EQ(g_ClockStopTime[2], 1000u);
  SwitchGameClock(2, true, 4000);
  EXPECT_EQ(GameClockValue(2, 4000), 1000);
  EXPECT_EQ(GameClockValue(4, 4000), 0);
}

// A pause that overlaps a stop, in every order: the clock stands still from the first to the last, once.
TEST_F(GameClocksTest, OverlappingStandstillCountsOnce) {
  struct Event {
    char what;  // s stop, r run, p pause, u resume
    uint32_t at;
  };
  struct Case {
    Event events[4];
    int64_t valueAt10000;
  } cases[] = {
      {{{'s', 1000}, {'p', 2000}, {'r', 3000}, {'u', 4000}}, 10000 - 3000},
      {{{'p', 1000}, {'s', 2000}, {'u', 3000}, {'r', 4000}}, 10000 - 3000},
      {{{'s', 1000}, {'p', 2000}, {'u', 3000}, {'r', 4000}}, 10000 - 3000},
      {{{'p', 1000}, {'s', 2000}, {'r', 3000}, {'u', 4000}}, 10000 - 3000},
      {{{'s', 1000}, {'r', 2000}, {'p', 3000}, {'u', 4000}}, 10000 - 2000},
  };
  for (const Case& c : cases) {
    ResetGameClocks();
    for (const Event& e : c.events) {
      if (e.what == 's') SwitchGameClock(0, false, e.at);
      if (e.what == 'r') SwitchGameClock(0, true, e.at);
      if (e.what == 'p') PauseGameClocks(e.at);
      if (e.what == 'u') ResumeGameClocks(e.at);
    }
    EXPECT_EQ(GameClockValue(0, 10000), c.valueAt10000)
        << c.events[0].what << c.events[1].what << c.events[2].what << c.events[3].what;
    // A clock that never stopped loses the pause alone.
    uint32_t paused = 0;
    for (const Event& e : c.events) paused += e.what == 'u' ? e.at : e.what == 'p' ? 0u - e.at : 0u;
    EXPECT_EQ(GameClockValue(3, 10000), 10000 - int64_t{paused});
  }
}

// The program's hold (the scripts did not run): only clocks that were not standing still lose it.
TEST_F(GameClocksTest, HoldSkipsStandingClocks) {
  SwitchGameClock(1, false, 1000);
  PauseGameClocks(1000);
  ResumeGameClocks(2000);
  AddHoldTimeToClocks(500);  // held from 2500 to 3000
  EXPECT_EQ(GameClockValue(0, 3000), 1500);
  EXPECT_EQ(GameClockValue(1, 3000), 1000);
  SwitchGameClock(1, true, 4000);
  EXPECT_EQ(GameClockValue(1, 4000), 1000);
  PauseGameClocks(5000);
  AddHoldTimeToClocks(100);  // during the scripts' pause: counted by the pause already
  ResumeGameClocks(6000);
  EXPECT_EQ(GameClockValue(0, 6000), 6000 - 1000 - 500 - 1000);
}

}  // namespace
