/*
 * Provides millisecond time, sleeping and a nanosecond counter from the steady clock, each of
 * which can be redirected to a test override. FakeClock installs an override whose time moves only
 * when code sleeps. Setting writes the override before storing the flag with release, and clearing
 * drops the flag before wiping it, so a reader that sees the flag with acquire sees a complete
 * override.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/reset_for_tests.h"

namespace plat {
namespace {
ClockOverride g_override;
std::atomic<bool> g_hasOverride{false};
const StartValues kStart(PlatformStartValues(), g_override, g_hasOverride);

uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint32_t TimeGetTime() {
  // The override applies only when its now is set. Otherwise the steady milliseconds are cut to 32
  // bits and wrap every 2^32 ms.
  if (g_hasOverride.load(std::memory_order_acquire) && g_override.now) return g_override.now(g_override.ctx);
  return static_cast<uint32_t>(SteadyMs());
}

bool HasClockOverride() { return g_hasOverride.load(std::memory_order_acquire); }

void SleepMs(uint32_t ms) {
  if (g_hasOverride.load(std::memory_order_acquire) && g_override.sleep) {
    g_override.sleep(g_override.ctx, ms);
    return;
  }
  // A sleep of zero yields the rest of the time slice instead of sleeping.
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t PerfCounter() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetClockOverride(const ClockOverride& clock) {
  g_override = clock;
  g_hasOverride.store(true, std::memory_order_release);
}

void ClearClockOverride() {
  g_hasOverride.store(false, std::memory_order_release);
  g_override = ClockOverride{};
}

void FakeClock::Install() {
  ClockOverride o;
  o.ctx = this;
  o.now = [](void* c) -> uint32_t { return static_cast<FakeClock*>(c)->now_.load(); };
  o.sleep = [](void* c, uint32_t ms) {
    auto* self = static_cast<FakeClock*>(c);
    // A fake sleep returns at once, advancing the fake time by ms; slept_ keeps the running total.
    self->now_ += ms;
    self->slept_ += ms;
  };
  SetClockOverride(o);
}

void FakeClock::Uninstall() { ClearClockOverride(); }

}  // namespace plat
