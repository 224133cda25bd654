// The pack file format (.qpf), shared by the engine's reader and qvmake's writer. All numbers little-endian.
//
//   header (32 bytes): "QPF\0", u32 version, u32 entry count N, u32 entry table size T, 16 bytes not read
//   entry table: T bytes from offset 32, N entries of 27 + L bytes:
//     u32 MurmurHash2 of the plain name, u8 stored length s (L = P[255 - s]), L scrambled name bytes,
//     u8 file type code, u8 compression (0 stored, 1 zlib), u32 unpacked size, u32 stored size,
//     u64 data offset (from the start of the pack), u32 XXH32 (seed 0) of the stored bytes
//   after each entry's stored bytes, its repair block: u32 parity length R (0 = none, else 1,024),
//     u32 block count B, B x u16 low half of the CRC-32 of each 1,024-byte block, R parity bytes (XOR of the
//     blocks, short blocks counting as zeros past their end)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "files/format_keys.h"

constexpr char kPackMagic[4] = {'Q', 'P', 'F', '\0'};
constexpr uint32_t kPackVersion = 500;     // what current packs carry
constexpr uint32_t kPackMinVersion = 234;  // older packs are refused
constexpr uint32_t kPackHeaderSize = 32;
constexpr uint32_t kPackEntryFixedSize = 27;   // an entry without its name bytes
constexpr uint32_t kPackNameLengthOffset = 4;  // of the stored length byte within an entry
constexpr uint32_t kPackEntryTailSize = 22;    // type, compression, sizes, offset, checksum
constexpr uint32_t kPackFieldBlockSize = 21;   // compression byte .. checksum
constexpr uint32_t kRepairBlockSize = 1024;
constexpr uint8_t kPackStored = 0;
constexpr uint8_t kPackCompressed = 1;

// The name length a stored length byte stands for, and the stored byte for a length.
inline uint8_t PackNameLength(const std::array<uint8_t, 256>& permutation, uint8_t stored) {
  return permutation[255 - stored];
}
inline uint8_t PackStoredLengthByte(const std::array<uint8_t, 256>& permutation, uint8_t length) {
  for (int i = 0; i < 256; ++i)
    if (permutation[i] == length) return static_cast<uint8_t>(255 - i);
  return 0;  // not reached: the table is a permutation
}

// Scrambling and unscrambling are the same operation (complement, then XOR with the key; the two commute).
inline void ScramblePackName(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i] ^ kPackNameKey);
}
inline void UnscramblePackName(uint8_t* bytes, size_t length) { ScramblePackName(bytes, length); }

// Number of 1,024-byte repair blocks of `size` stored bytes (the last one may be shorter).
constexpr uint64_t RepairBlockCount(uint64_t size) { return (size + kRepairBlockSize - 1) / kRepairBlockSize; }
