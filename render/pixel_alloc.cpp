#include "render/pixel_alloc.h"

#include <cstdlib>
#include <cstring>

void* AllocZeroed(size_t n) {
  if (n == 0) return nullptr;
  // Rounded up to whole 32-byte units so that vector kernels may touch the last partial group.
  size_t rounded = (n + 31) & ~size_t{31};
  if (rounded < n) return nullptr;
  void* p = std::aligned_alloc(32, rounded);
  if (!p) return nullptr;
  std::memset(p, 0, rounded);
  return p;
}

void FreeZeroed(void* block) { std::free(block); }
