// The BMP file layout that both the decoder and qvmake's writer follow. Like the other format headers it includes
// nothing from the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of one stored row of `width` pixels at a bit count (1, 4, 8, 24 or 32): rows are padded to 4 bytes. 0 for
// any other bit count.
constexpr size_t BmpRowBytes(uint16_t bitCount, size_t width) {
  switch (bitCount) {
    case 1: return (width + 31) / 32 * 4;
    case 4: return (width + 7) / 8 * 4;
    case 8: return (width + 3) & ~size_t{3};
    case 24: return (width * 3 + 3) & ~size_t{3};
    case 32: return width * 4;
    default: return 0;
  }
}
