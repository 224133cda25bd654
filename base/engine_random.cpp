#include "base/engine_random.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_state{1};
}

void SeedEngineRandom(uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }

int32_t EngineRandom() {
  uint32_t s = g_state.load(std::memory_order_relaxed), next = 0;
  do {
    next = s * 214013u + 2531011u;
  } while (!g_state.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return static_cast<int32_t>((next >> 16) & 0x7FFF);
}
