// Hashes and checksums shared by the object tree, the pack index and the save data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// 32-bit MurmurHash2 with seed 0 (the running value starts as the length), m = 0x5BD1E995, r = 24.
uint32_t MurmurHash2(const void* data, size_t length);
inline uint32_t MurmurHash2(std::string_view s) { return MurmurHash2(s.data(), s.size()); }

// CRC-32, reflected (polynomial 0xEDB88320), initial value 0xFFFFFFFF, final complement.
uint32_t Crc32(const void* data, size_t length);
// Continues a CRC: pass the previous result (0 for a fresh start).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

// XXH32 with the given seed.
uint32_t Xxh32(const void* data, size_t length, uint32_t seed = 0);

// The 32-bit finaliser of MurmurHash3.
inline uint32_t Fmix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}
