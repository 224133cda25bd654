/*
 * Provides three independent checksums. MurmurHash2 assembles each 4-byte block little-endian byte
 * by byte, so the hash is the same on any platform and at any alignment. The CRC table is built at
 * compile time. Crc32Update complements on entry and exit, so Crc32Update(Crc32(a), b) equals the
 * CRC of a followed by b. Xxh32 forwards to the xxHash library.
 */
#include "base/hash.h"

#include <array>
#include <cstring>

#include <xxhash.h>

uint32_t MurmurHash2(const void* data, size_t length) {
  constexpr uint32_t m = 0x5BD1E995u;
  constexpr int r = 24;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t h = static_cast<uint32_t>(length);
  while (length >= 4) {
    uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    length -= 4;
  }
  // The 1 to 3 tail bytes are mixed by falling through. For example, length 6 leaves 2 bytes, so
  // p[1] and then p[0] are mixed.
  switch (length) {
    case 3:
      h ^= uint32_t(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= uint32_t(p[0]);
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

namespace {
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  for (size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t Crc32(const void* data, size_t length) { return Crc32Update(0, data, length); }

uint32_t Xxh32(const void* data, size_t length, uint32_t seed) { return XXH32(data, length, seed); }
