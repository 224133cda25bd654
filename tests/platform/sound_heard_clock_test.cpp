// When a sound is heard, as the SDL device works it out from nothing but the moments at which the output asks for
// its periods. A simulated output plays the periods back to back, asks for the next one whenever what it still holds
// falls to its own threshold (its audio thread then waking a little late), and may start a new stream late, as a
// sound server does; the heard cursor is compared with what that output really plays, millisecond by millisecond.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/sound_mixer.h"

namespace {

using plat::SoundMixer;

constexpr uint32_t kPeriodFrames = 4096;  // as SDL takes them through PulseAudio
constexpr double kPeriodMs = kPeriodFrames * 1000.0 / plat::kSoundDeviceRate;
constexpr int64_t kFramesPerMs = plat::kSoundDeviceRate / 1000;

struct Output {
  const char* what;
  double startDelayMs;      // a new stream's first period is played this long after it was taken
  double thresholdMs;       // it asks for the next period when it holds this much
  std::vector<int> lateMs;  // its audio thread wakes this late, period after period (repeating)
  int dryAt = -1;           // the take that comes 150 ms later still (the output runs dry); -1: none
  double restartMs = 0;     // after running dry, a new period is played this long after it is taken
};

// The output's truth: when each period it took really starts to be heard.
class SimulatedOutput {
 public:
  explicit SimulatedOutput(const Output& o) : o_(o) {}

  // Whether it asks for a period at `now`.
  bool Asks(uint32_t now) {
    if (starts_.empty()) return true;
    if (!due_) {
      if (Held(now) > o_.thresholdMs) return false;
      const size_t n = starts_.size() - 1;
      double late = o_.lateMs.empty() ? 0 : o_.lateMs[n % o_.lateMs.size()];
      if (static_cast<int>(n) == o_.dryAt) late += 150;
      due_ = now + late;
    }
    return now >= *due_;
  }
  void Take(uint32_t now) {
    due_.reset();
    if (starts_.empty()) {
      starts_.push_back(now + o_.startDelayMs);
      return;
    }
    const double end = starts_.back() + kPeriodMs;
    starts_.push_back(end >= now ? end : now + o_.restartMs);
  }
  // The frame of the stream heard at `now`.
  int64_t HeardFrame(double now) const {
    int64_t frame = 0;
    for (size_t k = 0; k < starts_.size(); ++k) {
      if (now < starts_[k]) break;
      frame = static_cast<int64_t>(k * kPeriodFrames) +
              std::min<int64_t>(static_cast<int64_t>((now - starts_[k]) * kFramesPerMs), kPeriodFrames);
    }
    return frame;
  }
  size_t taken() const { return starts_.size(); }

 private:
  double Held(double now) const { return starts_.back() + kPeriodMs - now; }

  const Output& o_;
  std::vector<double> starts_;
  std::optional<double> due_;
};

// Three seconds of a stream: at every millisecond the heard cursor is never more than half a period from what the
// output plays. Before the output asks for its second period nothing shows that it plays: the cursor then stands at
// the start, behind by no more than the one period it took.
TEST(SoundHeardClock, TheHeardCursorFollowsWhatTheOutputPlays) {
  const Output outputs[] = {
      {"a sound server that starts a new stream late and keeps a queue", 1300, 65, {0, 23, 0, 0}},
      {"a sound server that starts a stream after its own latency", 25, 65, {0, 23, 0, 0}},
      {"an output that asks only once it has played all it took", 0, 0, {0}},
      {"an output that asks while it still holds a period", 0, kPeriodMs, {0, 10, 20}},
      {"an output that runs dry once", 0, 65, {0, 23, 0, 0}, 12, 22},
      {"a server that starts late, then runs dry", 900, 40, {5, 0}, 20, 40},
  };
  plat::FakeClock clock(1000);
  clock.Install();
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.what);
    SimulatedOutput out(o);
    plat::PeriodTiming timing;
    SoundMixer m;
    const uint32_t ring = 8 * plat::kSoundDeviceRate;  // frames; never wraps here
    const int32_t id = m.CreateBuffer({2, plat::kSoundDeviceRate, 16}, ring * 4);
    ASSERT_TRUE(m.Play(id));
    std::vector<int16_t> scratch(2 * kPeriodFrames);
    const uint32_t start = 5000;
    int64_t last = 0;
    for (uint32_t now = start; now < start + 3000; ++now) {
      clock.Set(now);
      if (out.Asks(now)) {
        out.Take(now);
        m.Mix(scratch.data(), kPeriodFrames, timing.Take(now, kPeriodMs));
      }
      uint32_t cursor = 0;
      ASSERT_TRUE(m.GetHeardCursor(id, cursor));
      const int64_t heard = cursor / 4, truth = out.HeardFrame(now);
      SCOPED_TRACE(testing::Message() << now - start << " ms in: heard frame " << heard << ", played " << truth);
      ASSERT_GE(heard, last) << "the cursor went back";
      last = heard;
      const int64_t halfPeriod = kPeriodFrames / 2 + kFramesPerMs;  // and the clock's millisecond
      if (out.taken() < 2) {
        ASSERT_EQ(heard, 0);
        ASSERT_LE(truth, int64_t{kPeriodFrames});
        continue;
      }
      ASSERT_LE(heard - truth, halfPeriod);
      ASSERT_LE(truth - heard, halfPeriod);
    }
    // The output went on playing all along.
    EXPECT_GT(out.taken(), 20u);
  }
  clock.Uninstall();
}

}  // namespace
