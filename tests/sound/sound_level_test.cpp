// What a channel is heard at, sample by sample and on the test's clock: its first frames, the silence around an
// 8-bit sound, and fades of every length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound/sound_fixture.h"

namespace {

// What the mixer makes of a 16-bit sample at a sound volume 0..256, centred.
int32_t AtVolume(int32_t sample, int32_t volume) {
  return static_cast<int32_t>(
      (static_cast<int64_t>(sample) * plat::GainFromHundredthsDb(VolumeToHundredthsDb(volume))) >> 30);
}

// What holds a sound: a pause of its own, or the game's mute (its window inactive).
enum class Hold { kNone, kPaused, kMuted };

class HeldSoundTest : public SoundTest {
 protected:
  void HoldSound(ObjectNode* node, Hold hold) {
    if (hold == Hold::kPaused) Run(node, kSoundCmdPause, 1);
    if (hold != Hold::kMuted) return;
    g_RunWhenInactive = 0;
    g_Windows[0]->mActive = 0;
    RunSoundTick();
    ASSERT_EQ(g_SoundMuted.load(), 1);
  }
  void ReleaseSound(ObjectNode* node, Hold hold) {
    if (hold == Hold::kPaused) Run(node, kSoundCmdPause, 0);
    if (hold != Hold::kMuted) return;
    g_Windows[0]->mActive = 1;
    RunSoundTick();
    ASSERT_EQ(g_SoundMuted.load(), 0);
  }
};

// The device takes the mix from the moment the buffer starts, before the sound thread looks again: the first
// frames mixed must be the sound's first frames at its level, with or without a tick in between.
// A sound started while it is held (paused, or the game muted) is silent until the hold ends, and then starts from
// its first frame at its level.
TEST_F(HeldSoundTest, ASoundIsHeardFromItsFirstFrameAtItsLevel) {
  struct Case {
    const char* what;
    int32_t volume;   // the fade target, as a script's volume with play gives it
    uint32_t fadeMs;  // 0: no fade-in
    int32_t heard;    // the level of the first frames
    Hold hold = Hold::kNone;
  };
  const Case cases[] = {
      {"full volume", 256, 0, 256},
      {"volume 100", 100, 0, 100},
      {"a fade-in starts at its first level", 256, 1000, 0},
      {"started while paused", 256, 0, 256, Hold::kPaused},
      {"volume 100 started while muted", 100, 0, 100, Hold::kMuted},
  };
  WriteRampWave("ramp.wav", 48000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectNode* node = NewSound(std::string("S0/") + c.what);
    QueueSoundCommand(node, kSoundCmdOpen, 0, "ramp.wav");
    QueueSoundCommand(node, kSoundCmdSetFadeVolume, static_cast<uint32_t>(c.volume));
    RunSoundTick();
    HoldSound(node, c.hold);
    QueueSoundCommand(node, kSoundCmdPlay, c.fadeMs);
    RunSoundTick();
    std::vector<int16_t> got(2 * 960);
    if (c.hold != Hold::kNone) {
      ASSERT_TRUE(backend_->PullSound(got.data(), 960));
      for (uint32_t i = 0; i < 960; ++i) ASSERT_EQ(got[2 * i], 0) << "held, frame " << i;
      ReleaseSound(node, c.hold);
    }
    ASSERT_TRUE(backend_->PullSound(got.data(), 960));  // no tick after the play
    for (uint32_t i = 0; i < 960; ++i) {
      ASSERT_NEAR(got[2 * i], AtVolume(RampSample(i, 0), c.heard), 1) << "frame " << i;
      ASSERT_NEAR(got[2 * i + 1], AtVolume(RampSample(i, 1), c.heard), 1) << "frame " << i;
    }
    Run(node, kSoundCmdStop);
  }
}

// Unsigned 8-bit silence is 0x80: the lead of a negative start and what follows the last pass are silent.
TEST_F(SoundTest, AnEightBitSoundIsSilentBeforeAndAfterItsSamples) {
  const uint32_t frames = 4800;  // 100 ms at the device rate: every frame passes unchanged
  WaveSpec s;
  s.channels = 1;
  s.bits = 8;
  s.rate = plat::kSoundDeviceRate;
  const std::vector<uint8_t> data = Ramp8Mono(frames);
  dir_.Write("ramp8.wav", WriteWave(s, data));
  ObjectNode* node = NewSound("S0/a");
  QueueSoundCommand(node, kSoundCmdOpen, 0, "ramp8.wav");
  QueueSoundCommand(node, kSoundCmdSetStartPos, static_cast<uint32_t>(-50));
  QueueSoundCommand(node, kSoundCmdSetPlayCount, 1);
  QueueSoundCommand(node, kSoundCmdPlay, 0);
  RunSoundTick();
  clock_.Advance(1);
  RunSoundTick();
  ASSERT_EQ(Rec(node).state, kChannelPlaying);
  const uint32_t lead = 50 * plat::kSoundDeviceRate / 1000;
  const uint32_t tail = 48000;  // the rest of the buffer and beyond
  std::vector<int16_t> want;
  for (uint32_t i = 0; i < lead; ++i) want.insert(want.end(), {0, 0});
  for (uint8_t b : data) {
    const auto v = static_cast<int16_t>((b - 128) * 256);
    want.insert(want.end(), {v, v});
  }
  for (uint32_t i = 0; i < tail; ++i) want.insert(want.end(), {0, 0});
  std::vector<int16_t> got = Pull(lead + frames + tail);
  EXPECT_EQ(FirstDifference(got, want), -1);
}

// Each tick's level comes from the time since the fade began, so a fade takes its whole length whatever its span:
// small changes over long times move, and end when the time is up.
// A fade given while the sound is held does not begin until the hold ends; one that ran before the hold goes on
// where it stopped.
TEST_F(HeldSoundTest, FadesTakeTheirLength) {
  struct Check {
    int64_t at;  // ms since the fade's command (the clock may go back)
    int32_t volume;
    int8_t state;
  };
  struct Case {
    const char* what;
    int32_t playingAt;  // -1: the fade starts the sound; else it plays at this volume first
    uint8_t code;       // play (to `target`) or fade out
    int32_t target;
    uint32_t ms;
    std::vector<Check> checks;
    Hold hold = Hold::kNone;  // held from 100 ms before the command
    uint32_t releaseAt = 0;   // ms since the command
  };
  const Case cases[] = {
      {"volume 50 faded in over 60 s",
       -1,
       kSoundCmdPlay,
       50,
       60000,
       {{0, 0, kChannelFadingIn},
        {1200, 1, kChannelFadingIn},
        {30000, 25, kChannelFadingIn},
        {59999, 49, kChannelFadingIn},
        {60000, 50, kChannelPlaying},
        {300000, 50, kChannelPlaying}}},
      {"100 to 101 over 2 s",
       100,
       kSoundCmdPlay,
       101,
       2000,
       {{1000, 100, kChannelFadingIn}, {1999, 100, kChannelFadingIn}, {2000, 101, kChannelPlaying}}},
      {"a 60 s fade-out of volume 50",
       50,
       kSoundCmdFadeOut,
       0,
       60000,
       {{1, 50, kChannelFadingOut},
        {30000, 25, kChannelFadingOut},
        {59999, 1, kChannelFadingOut},
        {60000, 256, kChannelIdle}}},
      {"256 down to 0 by play over 1 s",
       256,
       kSoundCmdPlay,
       0,
       1000,
       {{500, 128, kChannelFadingIn}, {1000, 0, kChannelPlaying}}},
      {"a fade with no time", 10, kSoundCmdPlay, 200, 0, {{0, 200, kChannelPlaying}}},
      {"100 to 200 over 1 s, the clock 10 s back halfway",
       100,
       kSoundCmdPlay,
       200,
       1000,
       {{500, 150, kChannelFadingIn},
        {-9500, 150, kChannelFadingIn},
        {-9000, 175, kChannelFadingIn},
        {-8500, 200, kChannelPlaying}}},
      {"a fade-out with no time", 10, kSoundCmdFadeOut, 0, 0, {{0, 256, kChannelIdle}}},
      // Every stop of a script is a fade-out with no time.
      {"stop while paused",
       256,
       kSoundCmdFadeOut,
       0,
       0,
       {{0, 256, kChannelFadingOut}, {20, 256, kChannelFadingOut}, {30, 256, kChannelIdle}},
       Hold::kPaused,
       30},
      {"stop while muted",
       256,
       kSoundCmdFadeOut,
       0,
       0,
       {{0, 256, kChannelFadingOut}, {20, 256, kChannelFadingOut}, {30, 256, kChannelIdle}},
       Hold::kMuted,
       30},
      {"a fade with no time given while muted",
       10,
       kSoundCmdPlay,
       200,
       0,
       {{0, 10, kChannelFadingIn}, {20, 10, kChannelFadingIn}, {30, 200, kChannelPlaying}},
       Hold::kMuted,
       30},
      {"a 60 s fade-out given while paused",
       50,
       kSoundCmdFadeOut,
       0,
       60000,
       {{0, 50, kChannelFadingOut},
        {999, 50, kChannelFadingOut},
        {1000, 50, kChannelFadingOut},
        {31000, 25, kChannelFadingOut},
        {60999, 1, kChannelFadingOut},
        {61000, 256, kChannelIdle}},
       Hold::kPaused,
       1000},
      {"volume 50 faded in over 60 s, started while muted",
       -1,
       kSoundCmdPlay,
       50,
       60000,
       {{0, 0, kChannelFadingIn},
        {1000, 0, kChannelFadingIn},
        {31000, 25, kChannelFadingIn},
        {61000, 50, kChannelPlaying}},
       Hold::kMuted,
       1000},
  };
  WriteRampWave("ramp.wav", 48000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectNode* node = NewSound(std::string("S0/") + c.what);
    SoundRecord& r = Rec(node);
    QueueSoundCommand(node, kSoundCmdOpen, 0, "ramp.wav");
    if (c.playingAt >= 0) {
      QueueSoundCommand(node, kSoundCmdSetVolume, static_cast<uint32_t>(c.playingAt));
      QueueSoundCommand(node, kSoundCmdPlay, 0);
      RunSoundTick();
      clock_.Advance(1);
      RunSoundTick();
      ASSERT_EQ(r.state, kChannelPlaying);
      ASSERT_EQ(r.volume, c.playingAt);
    }
    if (c.code == kSoundCmdPlay) QueueSoundCommand(node, kSoundCmdSetFadeVolume, static_cast<uint32_t>(c.target));
    RunSoundTick();
    HoldSound(node, c.hold);
    // The command comes after the hold began: a fade must not count the time between.
    if (c.hold != Hold::kNone) clock_.Advance(100);
    QueueSoundCommand(node, c.code, c.ms);
    const uint32_t start = clock_.now();
    RunSoundTick();
    bool held = c.hold != Hold::kNone;
    for (const Check& k : c.checks) {
      SCOPED_TRACE(k.at);
      clock_.Set(static_cast<uint32_t>(start + k.at));
      if (held && k.at >= c.releaseAt) {
        held = false;
        ReleaseSound(node, c.hold);
      } else {
        RunSoundTick();
      }
      EXPECT_EQ(r.volume, k.volume);
      EXPECT_EQ(r.state, k.state);
      // A held sound is not heard; the buffer is heard at the record's volume while the channel lives.
      if (held) {
        EXPECT_EQ(r.buffer, 0);
        std::vector<int16_t> got(2);
        ASSERT_TRUE(backend_->PullSound(got.data(), 1));
        EXPECT_EQ(got[0], 0);
      } else if (k.state != kChannelIdle) {
        std::vector<int16_t> got(2);
        uint32_t cursor = 0;
        ASSERT_TRUE(SoundMixer()->GetPlayCursor(r.buffer, cursor));
        ASSERT_TRUE(backend_->PullSound(got.data(), 1));
        EXPECT_NEAR(got[0], AtVolume(RampSample(cursor / 4, 0), k.volume), 1);
      } else {
        EXPECT_EQ(r.buffer, 0);
      }
    }
    Run(node, kSoundCmdStop);
  }
}

}  // namespace
