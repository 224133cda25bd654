// Zero-filled heap blocks for pixels and other large buffers. A null result is reported by the caller (engine
// error 100010); nothing here throws.
#pragma once

#include <cstddef>

// n bytes, zero-filled, 16-byte aligned (the kernels load and store unaligned); null when n is 0 or the heap is
// exhausted.
void* AllocZeroed(size_t n);
// n bytes, 16-byte aligned, NOT cleared: only for a caller that writes every byte before the block is shown and
// frees it otherwise (a decoder whose successful decode writes every row). Free with FreeZeroed.
void* AllocUncleared(size_t n);
// Frees a block from AllocZeroed or AllocUncleared (null is allowed).
void FreeZeroed(void* block);

// Makes one block for a later AllocUnclearedPrepared(n) ready in advance, its pages already in memory, so that a copy
// into it on a time-critical path does not pay the page faults (a thread with time to spare calls this). Blocks of at
// least 1 MiB only, at most 64 MiB held in all.
void PrepareUnclearedBlock(size_t n);
// AllocUncleared(n), taking a prepared block of the same rounded size when there is one.
void* AllocUnclearedPrepared(size_t n);
// Frees the blocks prepared and not taken.
void ReleasePreparedBlocks();
size_t PreparedBlockCountForTests();

// The largest block asked for since the last reset (tests: that a lying size never reaches the heap).
size_t LargestBlockAskedForTests();
void ResetLargestBlockForTests();
