/*
 * One global linear congruential state, starting at 1, is shared by every caller. Each
 * EngineRandom call advances it with a compare-and-swap loop, so concurrent draws each take a
 * distinct step, and it returns bits 16..30 of the new state. Xoshiro128PlusPlus works only on the
 * state array the caller passes.
 */
#include "base/engine_random.h"

#include <atomic>

#include "base/reset_for_tests.h"

namespace {
std::atomic<uint32_t> g_state{1};
const StartValues kStart(BaseStartValues(), g_state);
}

void SeedEngineRandom(uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }

int32_t EngineRandom() {
  uint32_t s = g_state.load(std::memory_order_relaxed), next = 0;
  do {
    next = s * 214013u + 2531011u;
  } while (!g_state.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return static_cast<int32_t>((next >> 16) & 0x7FFF);
}

namespace {
constexpr uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
}  // namespace

uint32_t Xoshiro128PlusPlus(std::array<uint32_t, 4>& s) {
  const uint32_t result = Rotl(s[0] + s[3], 7) + s[0];
  const uint32_t t = s[1] << 9;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 11);
  return result;
}
