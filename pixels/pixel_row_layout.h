// Where in a row each of a kernel's formulas applies. The plain kernels and the vector kernels share these rules, so
// both split a row the same way.
//
// A kernel works on 8-byte groups (two pixels). Bytes or pixels outside whole groups are done one at a time, and
// several kernels use a different formula for them, so where the groups fall is part of the result:
//   - Kernels with an alignment head (the SSE set of slots 1, 4, 5 and 6, and slot 9 in both sets) first do single
//     units until dst is 8-byte aligned: single bytes for a byte kernel, one single pixel for a pixel kernel. The
//     groups start there.
//   - All other kernels start their groups at dst itself.
//   - After the whole groups, the rest (fewer than 8 bytes) is single: an odd last pixel, and for kernels that say
//     so, the bytes of a partial pixel. Pixel kernels leave the bytes of a partial last pixel alone unless their
//     slot says otherwise.
//
// The head-pixel rule: pixel blocks are at least 8-byte aligned and every row starts on a pixel, so a pixel kernel
// with an alignment head does its first pixel alone exactly when that pixel's index in its block is odd (dst is
// 4 bytes past an 8-byte boundary). A block whose pitch is an odd number of pixels therefore alternates: rows of
// even index start with a group, rows of odd index with a single head pixel.
#pragma once

#include <cstdint>

struct RowSplit {
  int32_t head;   // bytes done singly before the first group
  int32_t body;   // bytes in whole 8-byte groups (a multiple of 8)
  int32_t tail;   // bytes after the groups (0..7)
};

// Byte kernels with an alignment head: single bytes until dst is 8-byte aligned.
inline RowSplit SplitRowByteHead(const void* dst, int32_t n) {
  if (n <= 0) return {0, 0, 0};
  int32_t head = static_cast<int32_t>((8 - (reinterpret_cast<uintptr_t>(dst) & 7)) & 7);
  if (head > n) head = n;
  int32_t rest = n - head;
  return {head, rest & ~7, rest & 7};
}

// Pixel kernels with an alignment head: one single pixel when dst is 4 bytes past an 8-byte boundary.
inline RowSplit SplitRowPixelHead(const void* dst, int32_t n) {
  if (n <= 0) return {0, 0, 0};
  int32_t head = ((reinterpret_cast<uintptr_t>(dst) & 4) != 0 && n >= 4) ? 4 : 0;
  int32_t rest = n - head;
  return {head, rest & ~7, rest & 7};
}

// Kernels without a head: groups from dst on.
inline RowSplit SplitRowNoHead(int32_t n) {
  if (n <= 0) return {0, 0, 0};
  return {0, n & ~7, n & 7};
}
