// Zero-filled heap blocks for pixels and other large buffers. A null result is reported by the caller (engine
// error 100010); nothing here throws.
#pragma once

#include <cstddef>

// n bytes, zero-filled, 32-byte aligned; null when n is 0 or the heap is exhausted.
void* AllocZeroed(size_t n);
// Frees a block from AllocZeroed (null is allowed).
void FreeZeroed(void* block);
