#include <gtest/gtest.h>

#include <vector>

#include "app/main_loop.h"
#include "graphics/emote.h"
#include "graphics/layer_record.h"
#include "platform/clock.h"

namespace {

class PacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMainLoopForTests();
    clock_.Install();
    ResetFrameClock();
  }
  void TearDown() override { clock_.Uninstall(); }
  plat::FakeClock clock_{1000};
};

// Frames that take no time: each PaceFrame sleeps out the frame's length.
std::vector<uint32_t> FrameLengths(plat::FakeClock& clock, int frames) {
  std::vector<uint32_t> lengths;
  for (int i = 0; i < frames; ++i) {
    uint32_t before = clock.now();
    EXPECT_EQ(PaceFrame(), 0);
    lengths.push_back(clock.now() - before);
  }
  return lengths;
}

TEST_F(PacingTest, SixtyFramesTakeOneSecondIn16And17) {
  std::vector<uint32_t> l = FrameLengths(clock_, 60);
  uint32_t total = 0;
  int sixteen = 0, seventeen = 0;
  for (uint32_t v : l) {
    total += v;
    sixteen += v == 16;
    seventeen += v == 17;
  }
  // The period is 65536000 / 60 in 1/65536 ms, truncated: 60 frames take 1,000 ms less a 1/1638 ms drift, which
  // the whole-millisecond frames show as 999 after the first second and 99,999 after a hundred.
  EXPECT_NEAR(total, 1000u, 1);
  EXPECT_EQ(sixteen + seventeen, 60);
  EXPECT_NEAR(seventeen, 40, 1);
  // The pattern spreads the long frames: never two 16s in a row.
  for (size_t i = 1; i < l.size(); ++i) EXPECT_FALSE(l[i] == 16 && l[i - 1] == 16) << i;
}

TEST_F(PacingTest, ScheduleDoesNotDriftOverLongRuns) {
  uint32_t start = clock_.now();
  FrameLengths(clock_, 6000);
  EXPECT_NEAR(clock_.now() - start, 100000u, 1);
}

TEST_F(PacingTest, ThirtyFramesPerSecondGive33And34) {
  g_FrameRate = 30;
  std::vector<uint32_t> l = FrameLengths(clock_, 30);
  uint32_t total = 0;
  for (uint32_t v : l) {
    EXPECT_TRUE(v == 33 || v == 34) << v;
    total += v;
  }
  EXPECT_NEAR(total, 1000u, 1);
}

TEST_F(PacingTest, LateFramesKeepOrRestartTheSchedule) {
  struct Case {
    uint32_t lateMs;
    int verdict;
    bool restarts;  // the schedule restarts at the current time
  };
  const Case cases[] = {
      {40, 0, false},   // under three periods: render the next frame, keep the schedule
      {60, 1, false},   // three periods or more: skip the next frame
      {300, 0, true},   // 250 ms or more: forgiven, the schedule restarts
  };
  for (const Case& c : cases) {
    ResetMainLoopForTests();
    ResetFrameClock();
    FrameLengths(clock_, 3);
    uint32_t reference = g_FrameLastTime;
    uint32_t frac = g_FrameFraction & 0xFFFF;
    uint32_t length = (frac + 65536000u / 60) >> 16;
    clock_.Advance(length + c.lateMs);
    EXPECT_EQ(PaceFrame(), c.verdict) << c.lateMs;
    if (c.restarts)
      EXPECT_EQ(g_FrameLastTime, clock_.now()) << c.lateMs;
    else
      EXPECT_EQ(g_FrameLastTime, reference + length) << c.lateMs;
    EXPECT_EQ(g_FrameClock, g_FrameLastTime);
  }
}

TEST_F(PacingTest, SkipNeedsFrameSkipOn) {
  g_FrameSkipOn = 0;
  clock_.Advance(100);
  EXPECT_EQ(PaceFrame(), 0);
}

TEST_F(PacingTest, OutOfRangeFrameRatesAreClamped) {
  for (int32_t rate : {0, -5, 5000}) {
    ResetMainLoopForTests();
    g_FrameRate = rate;
    ResetFrameClock();
    uint32_t before = clock_.now();
    PaceFrame();
    uint32_t took = clock_.now() - before;
    EXPECT_EQ(took, rate > 1000 ? 1u : 1000u) << rate;
  }
}

TEST_F(PacingTest, PerSecondStatistics) {
  FrameLengths(clock_, 120);
  EXPECT_GE(g_TicksLastSecond, 59u);
  EXPECT_LE(g_TicksLastSecond, 61u);
}

TEST_F(PacingTest, EveryLiveEmotePlayerGetsTheTimeSinceTheLastFrame) {
  LayerRecord layer;
  layer.mEmotePlayer = reinterpret_cast<EmotePlayer*>(&layer);
  ASSERT_EQ(RegisterEmotePlayer(layer), 0);
  // Without the bridge the pacing leaves the players alone.
  clock_.Advance(5);
  PaceFrame();
  EXPECT_EQ(g_EmotePendingSteps[0], 0.0f);
  g_EmoteAvailable = 1;
  struct Step {
    uint32_t pause;
    float pending;
  };
  // The time since the frame before was due; a pause of more than ten seconds counts as one frame.
  for (const Step& s : {Step{5, 5.0f}, Step{40, 40.0f}, Step{20000, 16.0f}}) {
    clock_.Advance(s.pause);
    PaceFrame();
    EXPECT_EQ(g_EmotePendingSteps[0], s.pending) << s.pause;
  }
  EXPECT_EQ(g_EmotePendingSteps[1], 0.0f);  // an empty slot gets nothing
  g_EmoteAvailable = 0;
  g_EmotePlayers[0] = nullptr;
}

}  // namespace
