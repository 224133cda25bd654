#include "base/pixel_alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/reset_for_tests.h"

namespace {
std::atomic<size_t> g_largest{0};
const StartValues kStart(BaseStartValues(), g_largest);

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
constexpr size_t kPreparedMinBytes = size_t{1} << 20;
constexpr size_t kPreparedMaxBytes = size_t{64} << 20;
constexpr size_t kPageBytes = 4096;

std::mutex g_preparedLock;
std::vector<std::pair<size_t, void*>> g_prepared;  // rounded size, block
size_t g_preparedBytes = 0;

void* TakePrepared(size_t rounded) {
  if (rounded < kPreparedMinBytes) return nullptr;
  std::lock_guard<std::mutex> lock(g_preparedLock);
  for (size_t i = g_prepared.size(); i-- > 0;) {
    if (g_prepared[i].first != rounded) continue;
    void* block = g_prepared[i].second;
    g_prepared.erase(g_prepared.begin() + static_cast<std::ptrdiff_t>(i));
    g_preparedBytes -= rounded;
    return block;
  }
  return nullptr;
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

void* AllocUnclearedPrepared(size_t n) {
  const size_t r = n ? Rounded(n) : 0;
  if (void* block = r ? TakePrepared(r) : nullptr) {
    NoteSize(n);
    return block;
  }
  return AllocUncleared(n);
}

void PrepareUnclearedBlock(size_t n) {
  const size_t r = n ? Rounded(n) : 0;
  if (r < kPreparedMinBytes) return;
  {
    std::lock_guard<std::mutex> lock(g_preparedLock);
    if (g_preparedBytes + r > kPreparedMaxBytes) return;
    g_preparedBytes += r;  // reserved while the block is made outside the lock
  }
  void* block = std::malloc(r);
  // A write to every page brings it into memory now rather than at the first write of the caller. Volatile writes:
  // the compiler turns malloc and a memset to 0 into calloc, which on fresh memory writes nothing at all.
  if (block) {
    volatile uint8_t* const bytes = static_cast<volatile uint8_t*>(block);
    for (size_t i = 0; i < r; i += kPageBytes) bytes[i] = 0;
    bytes[r - 1] = 0;
  }
  std::lock_guard<std::mutex> lock(g_preparedLock);
  if (block) {
    g_prepared.emplace_back(r, block);
  } else {
    g_preparedBytes -= r;
  }
}

void ReleasePreparedBlocks() {
  std::vector<std::pair<size_t, void*>> blocks;
  {
    std::lock_guard<std::mutex> lock(g_preparedLock);
    blocks.swap(g_prepared);
    g_preparedBytes = 0;
  }
  for (auto& b : blocks) std::free(b.second);
}

size_t PreparedBlockCountForTests() {
  std::lock_guard<std::mutex> lock(g_preparedLock);
  return g_prepared.size();
}

void FreeZeroed(void* block) { std::free(block); }

size_t LargestBlockAskedForTests() { return g_largest.load(); }
void ResetLargestBlockForTests() { g_largest.store(0); }
