#include "files/pack_read.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/hash.h"
#include "base/pixel_alloc.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "files/pack_format.h"
#include "files/pack_set.h"
#include "plugins/plugin_table.h"

namespace {

enum : uint32_t {
  kErrDamagedEntry = 104100,
  kErrNoMemory = 104030,
  kErrInflateFailed = 106010,
  kErrInflateBufferShort = 900040,
  kErrPackOpen = 901040,
};

// zlib's own result codes, as the compression module returns them.
constexpr int kZOk = 0;
constexpr int kZDataError = -3;
constexpr int kZBufError = -5;

// Deflate never expands data by more than 1,032 : 1 (a 258-byte match in two bits).
constexpr uint64_t kMaxInflateRatio = 1032;
// The first output block of an inflate, and how it grows when the output does not fit.
constexpr uint64_t kFirstInflateRatio = 64;
constexpr uint64_t kFirstInflateSlack = 64 * 1024;
constexpr uint64_t kInflateGrowth = 8;

struct ZeroedBlock {
  explicit ZeroedBlock(size_t n) : p(static_cast<uint8_t*>(AllocZeroed(n ? n : 1))) {}
  ~ZeroedBlock() { FreeZeroed(p); }
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;
  uint8_t* p;
};

int Damaged(LoadedFile& record, const std::string& packName, const std::string& name) {
  record.data.reset();
  record.size = 0;
  ReportErrorF(kErrDamagedEntry, true, packName, name);
  return -2;
}

int Failed(LoadedFile& record, uint32_t code, const std::string& argument, int result) {
  record.data.reset();
  record.size = 0;
  ReportErrorF(code, true, argument);
  return result;
}

}  // namespace

int8_t RepairPackEntry(PackStream& stream, uint8_t* data, uint32_t size, uint32_t checksum, const std::string&) {
  if (Xxh32(data, size, 0) == checksum) return 0;
  uint32_t parityLength = 0, blockCount = 0;
  if (!ReadFileU32(stream, parityLength) || parityLength != kRepairBlockSize) return -1;
  if (!ReadFileU32(stream, blockCount) || blockCount != RepairBlockCount(size)) return -1;
  ZeroedBlock checks(size_t{blockCount} * 2);
  ZeroedBlock parity(kRepairBlockSize);
  ZeroedBlock work(kRepairBlockSize);
  ZeroedBlock current(kRepairBlockSize);
  if (!checks.p || !parity.p || !work.p || !current.p) return -1;
  if (!ReadPackStream(stream, checks.p, size_t{blockCount} * 2) || !ReadPackStream(stream, parity.p, kRepairBlockSize))
    return -1;

  // Parity of the data as it stands.
  for (uint32_t k = 0; k < blockCount; ++k) {
    const uint8_t* block = data + size_t{k} * kRepairBlockSize;
    uint32_t n = std::min<uint32_t>(kRepairBlockSize, size - k * kRepairBlockSize);
    for (uint32_t i = 0; i < n; ++i) work.p[i] ^= block[i];
  }
  // `current` follows the parity of the data as blocks are repaired, so that the XOR of every other block at a
  // column is current ^ this block's byte (later blocks see the earlier repairs; `work` is never recomputed).
  std::memcpy(current.p, work.p, kRepairBlockSize);
  for (uint32_t j = 0; j < blockCount; ++j) {
    uint8_t* block = data + size_t{j} * kRepairBlockSize;
    uint32_t n = std::min<uint32_t>(kRepairBlockSize, size - j * kRepairBlockSize);
    if ((Crc32(block, n) & 0xFFFF) == GetU16(checks.p + size_t{j} * 2)) continue;
    for (uint32_t i = 0; i < n; ++i) {
      if (parity.p[i] == work.p[i]) continue;
      uint8_t old = block[i];
      uint8_t repaired = static_cast<uint8_t>(parity.p[i] ^ current.p[i] ^ old);
      block[i] = repaired;
      current.p[i] ^= static_cast<uint8_t>(old ^ repaired);
    }
  }
  return Xxh32(data, size, 0) == checksum ? 1 : -1;
}

int ReadPackEntry(LoadedFile& record, const std::string& name) {
  record.data.reset();
  record.size = 0;
  const uint32_t pack = record.packNumber;
  const std::string packName = pack < g_PackCount ? g_PackNames[pack] : std::string();
  PackStream stream;
  if (OpenRegisteredPack(stream, pack) != 0) return Failed(record, kErrPackOpen, packName, -3);

  SeekPackStream(stream, record.fieldPosition);
  uint8_t fields[kPackFieldBlockSize];
  if (!ReadPackStream(stream, fields, sizeof fields)) return Damaged(record, packName, name);
  const uint8_t compression = fields[0];
  const uint32_t unpackedSize = GetU32(fields + 1);
  const uint32_t storedSize = GetU32(fields + 5);
  const uint64_t dataOffset = GetU64(fields + 9);
  const uint32_t checksum = GetU32(fields + 17);
  if (compression != kPackStored && compression != kPackCompressed) return Failed(record, kErrPackOpen, packName, -3);

  // The sizes and the data's place are checked against the pack before anything is allocated or read.
  const uint32_t bytesInPack = compression == kPackStored ? unpackedSize : storedSize;
  if (compression == kPackStored && storedSize != unpackedSize) return Damaged(record, packName, name);
  if (compression == kPackCompressed &&
      uint64_t{unpackedSize} > uint64_t{storedSize} * kMaxInflateRatio + kMaxInflateRatio)
    return Damaged(record, packName, name);
  if (!PackRangeFits(stream, dataOffset, bytesInPack)) return Damaged(record, packName, name);

  SeekPackStream(stream, dataOffset);
  // The reads below fill their blocks whole or fail, and a failed read drops its block: neither is cleared first.
  if (compression == kPackStored) {
    FileBlock block = AllocFileBlockUncleared(unpackedSize);
    if (!block) return Failed(record, kErrNoMemory, name, -3);
    if (!ReadPackStream(stream, block.get(), unpackedSize)) return Damaged(record, packName, name);
    if (RepairPackEntry(stream, block.get(), unpackedSize, checksum, name) < 0) return Damaged(record, packName, name);
    record.data = std::move(block);
    record.size = unpackedSize;
    return 0;
  }

  FileBlock stored = AllocFileBlockUncleared(storedSize);
  if (!stored) return Failed(record, kErrNoMemory, name, -3);
  if (!ReadPackStream(stream, stored.get(), storedSize)) return Damaged(record, packName, name);
  // The stored bytes are checked (and repaired) before they are decompressed. Bytes that cannot be repaired are
  // still decompressed as the pack holds them: what decompresses cleanly is delivered.
  if (RepairPackEntry(stream, stored.get(), storedSize, checksum, name) < 0) {
    LogEngineLine(
        FormatUtf8("[%s] in pack [%s] does not match its checksum and cannot be repaired; decompressing it "
                   "as stored.",
                   name, packName));
    SeekPackStream(stream, dataOffset);
    if (!ReadPackStream(stream, stored.get(), storedSize)) return Damaged(record, packName, name);
  }
  VuzudUncompressFn uncompress = g_Plugins.vuzud.preload;
  if (!uncompress) return Failed(record, kErrInflateFailed, name, -2);
  // The unpacked size is only a claim until the data inflates to it: the output block starts at what the stored
  // size can reasonably give and grows in bounded steps while the output does not fit, so a lying header cannot
  // make the engine ask for gigabytes.
  uint64_t room = std::min<uint64_t>(unpackedSize, uint64_t{storedSize} * kFirstInflateRatio + kFirstInflateSlack);
  FileBlock block;
  uint32_t length = 0;
  int z = kZBufError;
  for (;;) {
    block = AllocFileBlock(room);
    if (!block) return Failed(record, kErrNoMemory, name, -3);
    length = static_cast<uint32_t>(room);
    z = uncompress(block.get(), &length, stored.get(), storedSize);
    if (z != kZBufError || room >= unpackedSize) break;
    room = std::min<uint64_t>(unpackedSize, room * kInflateGrowth);
  }
  if (z == kZOk) {
    // A shorter result would leave bytes that no file ever held.
    if (length != unpackedSize) return Damaged(record, packName, name);
    record.data = std::move(block);
    record.size = unpackedSize;
    return 0;
  }
  if (z == kZDataError) return Damaged(record, packName, name);  // the repair was tried before decompressing
  if (z == kZBufError) return Failed(record, kErrInflateBufferShort, name, -2);
  return Failed(record, kErrInflateFailed, name, -2);
}
