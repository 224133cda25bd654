// The millisecond clock that stands in for the multimedia timer, and sleeping. Tests inject their own clock so
// that pacing, waits and timers are pure functions of it.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system timer it replaces.
uint32_t TimeGetTime();
// Sleeps at least `ms` milliseconds (0 yields the processor).
void SleepMs(uint32_t ms);
// A high-resolution counter (nanoseconds), for seeds and statistics only.
uint64_t PerfCounter();

// A replacement clock. `sleep` may advance the time it reports; either may be null to keep the real one.
struct ClockOverride {
  uint32_t (*now)(void* ctx) = nullptr;
  void (*sleep)(void* ctx, uint32_t ms) = nullptr;
  void* ctx = nullptr;
};
void SetClockOverride(const ClockOverride& clock);
// Whether a replacement clock is installed (waits then sleep on it instead of on events).
bool HasClockOverride();
void ClearClockOverride();

// A manual clock for tests: time moves only when told to, or when something sleeps.
class FakeClock {
 public:
  explicit FakeClock(uint32_t start = 0) : now_(start) {}
  void Install();
  void Uninstall();
  uint32_t now() const { return now_; }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t ms) { now_ = ms; }
  uint64_t totalSlept() const { return slept_; }

 private:
  // Engine threads read the clock and may sleep on it while the test moves it.
  std::atomic<uint32_t> now_;
  std::atomic<uint64_t> slept_{0};
};

}  // namespace plat
