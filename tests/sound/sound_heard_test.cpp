// What a script reads of a playing sound while the device takes its sound in long periods: the position and the
// levels of what is heard at that moment, and a fade's volume at that moment, on every frame and not only when the
// device or the sound thread last moved.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/sound/sound_fixture.h"

namespace {

constexpr uint32_t kPeriod = 4096;  // device frames a period, as the SDL device takes them through PulseAudio
const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

// A game as it runs: the clock moves a millisecond at a time; the device takes a period whenever one is due (every
// 85.3 ms), the sound thread ticks every 20 ms and the scripts run at 60 frames a second.
class HeardSoundTest : public SoundTest {
 protected:
  struct Device {
    uint64_t periods = 0;  // periods taken since the start
    uint32_t lastAt = 0;   // clock at the last one
    uint64_t soundAt = 0;  // periods taken when the sound began to play (0: not yet)
    bool soundOn = false;
  };

  // Runs `ms` milliseconds of the game; `afterFrame` is called after each frame with what the device did.
  void RunGame(uint32_t ms, const std::function<void(const Device&)>& afterFrame) {
    const uint32_t start = clock_.now();
    uint32_t frames = 0, ticks = 0;
    std::vector<int16_t> scratch(2 * kPeriod);
    for (uint32_t t = 0; t < ms; ++t) {
      clock_.Set(start + t);
      if (static_cast<uint64_t>(t) * plat::kSoundDeviceRate >= device_.periods * kPeriod * 1000ull) {
        ASSERT_TRUE(backend_->PullSound(scratch.data(), kPeriod));
        ++device_.periods;
        device_.lastAt = clock_.now();
      }
      if (t >= ticks * 20) {
        ++ticks;
        Tick();
      }
      if (static_cast<uint64_t>(t) * 60 >= frames * 1000ull) {
        ++frames;
        Frame();
        ASSERT_EQ(LastCode(), 0u) << g_ErrorReportText;
        // A queued command wakes the sound thread at once, and a command that waits for it holds the frame.
        if (g_SoundRing->read != g_SoundRing->write) Tick();
        afterFrame(device_);
      }
    }
  }
  void Tick() {
    RunSoundTick();
    ObjectNode* node = FindObjectNode(SoundRoot(), "S0/v", 0);
    if (!device_.soundOn && node && Rec(node).state >= kChannelFadingIn && Rec(node).buffer) {
      device_.soundOn = true;
      device_.soundAt = device_.periods;
    }
  }

  // The frame of the sound being heard now: the periods taken since it started, the last one heard as far as the
  // time since it was taken goes.
  uint64_t HeardFrame() const {
    if (!device_.soundOn || device_.periods == device_.soundAt) return 0;
    const uint64_t full = (device_.periods - device_.soundAt - 1) * kPeriod;
    const uint64_t into = static_cast<uint64_t>(clock_.now() - device_.lastAt) * plat::kSoundDeviceRate / 1000;
    return full + std::min<uint64_t>(into, kPeriod);
  }

  Device device_;
};

// The position and the level follow what is heard from frame to frame: each read is the frame heard at that
// moment, so nearly every frame of the script sees a new position.
TEST_F(HeardSoundTest, PositionAndLevelAreThoseOfWhatIsHeardOnEveryFrame) {
  WriteRampWave("ramp.wav", 3 * plat::kSoundDeviceRate);
  ASSERT_EQ(Start("global int p = -1\nglobal int l = -1\nglobal int r = -1\n"
                  "SYSTEM_START:\nsound path=\"v\", file=\"ramp\", play=1\n"
                  "loop\n  soundinfo path=\"v\", position, var=p\n  soundinfo path=\"v\", levell, var=l\n"
                  "  soundinfo path=\"v\", levelr, var=r\n  wait frames=1\nendloop\n"),
            0);
  int reads = 0, changes = 0;
  int64_t last = -1;
  RunGame(2000, [&](const Device& d) {
    if (!d.soundOn || d.periods == d.soundAt) return;
    const uint64_t heard = HeardFrame();
    SCOPED_TRACE(testing::Message() << "heard frame " << heard);
    ++reads;
    const int64_t p = Int("p");
    EXPECT_EQ(p, static_cast<int64_t>(heard * 1000 / plat::kSoundDeviceRate));
    EXPECT_EQ(Int("l"), std::abs(RampSample(static_cast<uint32_t>(heard), 0)));
    EXPECT_EQ(Int("r"), std::abs(RampSample(static_cast<uint32_t>(heard), 1)));
    EXPECT_GE(p, last) << "the position went back";
    if (last >= 0 && p != last) ++changes;
    last = p;
  });
  ASSERT_GT(reads, 100);
  // Frames come 16 or 17 ms apart: each sees a new position (with 4,096-frame periods all but one in 5 to 8 saw the
  // last one's). A tenth is left for frames that meet the cursor waiting for a period that is due.
  EXPECT_GE(changes, reads - 1 - reads / 10);
}

// Around a loop the position runs up to the end, stands just below it until the sound thread has taken the loop
// that is heard, and then goes on from the loop point with what was heard past the end: it never goes back at any
// other moment, nor past the end.
TEST_F(HeardSoundTest, ThePositionGoesBackOnlyWhenTheLoopIsHeard) {
  const uint64_t length = plat::kSoundDeviceRate / 2, loop = length / 5;  // 500 ms, looping from 100 ms
  WriteRampWave("ramp.wav", static_cast<uint32_t>(length));
  ASSERT_EQ(Start("global int p = -1\nSYSTEM_START:\nsound path=\"v\", file=\"ramp\", loop=100, play=1\n"
                  "loop\n  soundinfo path=\"v\", position, var=p\n  wait frames=1\nendloop\n"),
            0);
  int waitsAtTheEnd = 0, loops = 0;
  int64_t last = -1;
  RunGame(2500, [&](const Device& d) {
    if (!d.soundOn || d.periods == d.soundAt) return;
    const uint64_t heard = HeardFrame();
    const uint64_t inLoop = heard < length ? heard : loop + (heard - length) % (length - loop);
    const int64_t want = static_cast<int64_t>(inLoop * 1000 / plat::kSoundDeviceRate);
    const int64_t p = Int("p");
    SCOPED_TRACE(testing::Message() << "heard frame " << heard << ", read " << p << " after " << last);
    if (p != want) {
      // The end is heard, the loop not yet taken: no longer than until the next tick.
      EXPECT_EQ(p, 499);
      EXPECT_LT(inLoop, loop + 20 * plat::kSoundDeviceRate / 1000);
      ++waitsAtTheEnd;
    }
    if (p < last) ++loops;
    last = p;
  });
  // What is heard in 2.5 s (less the first period): the end of the first pass and four loops of 400 ms.
  EXPECT_EQ(loops, 5);
  EXPECT_LE(waitsAtTheEnd, loops * 2);
}

// A fade given while the sound is paused begins at the resume: from then on the volume read is the fade's level at
// that moment, falling frame by frame, and the sound is closed only once the fade's time is up.
TEST_F(HeardSoundTest, AFadeOutGivenWhilePausedIsReadFromTheResumeOn) {
  WriteRampWave("ramp.wav", 3 * plat::kSoundDeviceRate);
  ASSERT_EQ(Start("global int v = -1\nglobal int on = -1\nglobal int step = 0\n"
                  "SYSTEM_START:\nsound path=\"v\", file=\"ramp\", play=1\nwait ms=200\n"
                  "sound path=\"v\", pause=1\nwait ms=100\nsound path=\"v\", play=0, fade=300\nwait ms=100\n"
                  "sound path=\"v\", pause=0\nstep = 1\n"
                  "loop\n  soundinfo path=\"v\", volume, var=v\n  soundinfo path=\"v\", playing, var=on\n"
                  "  wait frames=1\nendloop\n"),
            0);
  uint32_t resumedAt = 0;
  bool ended = false;
  RunGame(1200, [&](const Device&) {
    if (Int("step") != 1) return;
    if (resumedAt == 0) resumedAt = clock_.now();  // the frame whose command resumed the sound
    const int64_t v = Int("v");
    const uint32_t since = clock_.now() - resumedAt;
    SCOPED_TRACE(testing::Message() << since << " ms after the resume: volume " << v);
    if (Int("on") == 0) {
      // Closed: only once the fade has had its time, and then it reads as a closed sound.
      EXPECT_GE(since, 300u);
      EXPECT_EQ(v, 256);
      ended = true;
      return;
    }
    EXPECT_FALSE(ended);
    EXPECT_EQ(v, since < 300 ? 256 - 256 * static_cast<int64_t>(since) / 300 : 0);
  });
  EXPECT_TRUE(ended);
}

}  // namespace

namespace {

// A clock set back leaves what is heard where it was seen last: the position neither jumps by the ring nor goes
// back, and moves on with the clock again.
TEST_F(SoundTest, AClockSetBackHoldsThePosition) {
  WriteRampWave("ramp.wav", 3 * plat::kSoundDeviceRate);
  ObjectNode* node = NewSound("S0/v");
  OpenAndPlay(node, "ramp.wav");
  std::vector<int16_t> scratch(2 * kPeriod);
  ASSERT_TRUE(backend_->PullSound(scratch.data(), kPeriod));
  const uint32_t at = clock_.now();
  struct Step {
    int32_t ms;  // since the device took its period
    int64_t position;
  };
  for (const Step& s : {Step{50, 50}, Step{10, 50}, Step{-5000, 50}, Step{60, 60}, Step{200, 85}}) {
    SCOPED_TRACE(s.ms);
    clock_.Set(static_cast<uint32_t>(at + s.ms));
    RunSoundTick();
    EXPECT_EQ(SoundPositionNowMs(node), s.position);
  }
}

}  // namespace
