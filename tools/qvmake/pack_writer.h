// The pack writer: builds a .qpf pack from named files, stored or compressed, with or without repair data, and -
// for the tests - with chosen bytes corrupted or header and entry fields that lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PackSourceFile {
  std::string name;  // the lookup name (Shift-JIS); written lower-cased with '\' separators
  std::vector<uint8_t> data;
  bool compress = false;        // zlib at level 9
  bool repair = true;           // write repair data (else a parity length of 0)
  std::optional<uint8_t> type;  // the file type code; by default from the name's extension

  // Lies, for tests: each replaces the field as written.
  std::optional<uint8_t> compressionByte;
  std::optional<uint32_t> unpackedSize;
  std::optional<uint32_t> storedSize;
  std::optional<uint64_t> dataOffset;
  std::optional<uint32_t> checksum;
  std::optional<uint32_t> repairBlockCount;
};

// One stored byte changed after the checksum and the repair data were computed.
struct PackCorruption {
  size_t entry = 0;     // index into the source files
  uint64_t offset = 0;  // within the entry's stored bytes
  uint8_t xorMask = 0xFF;
};

struct PackWriteOptions {
  uint32_t version = 500;
  std::optional<uint32_t> claimedCount;      // header entry count
  std::optional<uint32_t> claimedTableSize;  // header entry table size
  std::vector<PackCorruption> corruptions;
  bool keepNames = false;  // write names exactly as given (no lower-casing, no '/' -> '\')
};

// The pack's bytes. False with a message in `error` when a name is longer than 255 bytes or a corruption lies
// outside its entry.
bool BuildPack(const std::vector<PackSourceFile>& files, const PackWriteOptions& options, std::vector<uint8_t>& out,
               std::string& error);

// The engine's lookup form of a name: ASCII letters lower-cased and '/' turned into '\', double-byte Shift-JIS
// characters left whole.
std::string PackLookupName(const std::string& name);

// The repair block of `data`: parity length 1,024, block count, per-block CRC halves, parity.
std::vector<uint8_t> BuildRepairBlock(const uint8_t* data, size_t size);
