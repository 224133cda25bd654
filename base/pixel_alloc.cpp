#include "base/pixel_alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {
std::atomic<size_t> g_largest{0};

void NoteSize(size_t n) {
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

// Rounded up to whole 32-byte units, so that vector kernels may touch the last partial group; 0 when the size
// cannot be represented. The heap's 16-byte alignment is all the kernels need: they load and store unaligned.
size_t Rounded(size_t n) {
  size_t r = (n + 31) & ~size_t{31};
  return r < n ? 0 : r;
}
}  // namespace

void* AllocZeroed(size_t n) {
  NoteSize(n);
  size_t r = n ? Rounded(n) : 0;
  // calloc knows when the memory comes fresh from the system (already zero) and then clears nothing, so a large
  // picture is not written twice before its decoder writes it.
  return r ? std::calloc(1, r) : nullptr;
}

void* AllocUncleared(size_t n) {
  NoteSize(n);
  size_t r = n ? Rounded(n) : 0;
  return r ? std::malloc(r) : nullptr;
}

void FreeZeroed(void* block) { std::free(block); }

size_t LargestBlockAskedForTests() { return g_largest.load(); }
void ResetLargestBlockForTests() { g_largest.store(0); }
