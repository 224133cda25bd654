/*
 * Builds a pack in one buffer: a header, an entry table whose size is summed in a first pass, then
 * each entry's stored bytes followed by its repair data. BuildPack first prepares every entry's
 * lookup name, zlib or raw bytes, XXH32 checksum and repair block. It then applies the requested
 * corruptions, so checksums and repair data describe the bytes as they were before. Last it writes
 * the header and table fields, any of which a test value in the options or the source file can
 * replace. BuildRepairBlock supplies the per-block CRC halves and the XOR parity that follow each
 * entry's data.
 */
#include "tools/qvmake/pack_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "files/file_types.h"
#include "files/pack_format.h"

// Lower-casing runs first and separator replacement second, both through the Shift-JIS helpers, so
// a second byte of a double-byte character is not treated as an ASCII letter or '/'.
std::string PackLookupName(const std::string& name) {
  std::string out = ToLowerSjisCopy(name);
  ReplaceSjis(out, '/', '\\');
  return out;
}

// Layout: block size and block count (4 bytes each), a 2-byte CRC half per block, then one parity
// block that is the XOR of every data block. With 1,024-byte blocks and 2,500 bytes of data, the
// last block holds 452 bytes and XORs only into the first 452 parity bytes.
std::vector<uint8_t> BuildRepairBlock(const uint8_t* data, size_t size) {
  const uint64_t blocks = RepairBlockCount(size);
  std::vector<uint8_t> out(8 + blocks * 2 + kRepairBlockSize, 0);
  PutU32(out.data(), kRepairBlockSize);
  PutU32(out.data() + 4, static_cast<uint32_t>(blocks));
  uint8_t* parity = out.data() + 8 + blocks * 2;
  for (uint64_t k = 0; k < blocks; ++k) {
    const uint8_t* block = data + k * kRepairBlockSize;
    // Clamps the last, short block to the bytes that remain.
    size_t n = std::min<uint64_t>(kRepairBlockSize, size - k * kRepairBlockSize);
    PutU16(out.data() + 8 + k * 2, static_cast<uint16_t>(Crc32(block, n) & 0xFFFF));
    for (size_t i = 0; i < n; ++i) parity[i] ^= block[i];
  }
  return out;
}

bool BuildPack(const std::vector<PackSourceFile>& files, const PackWriteOptions& options, std::vector<uint8_t>& out,
               std::string& error) {
  // The permutation encodes the name-length byte written at e[4].
  const auto permutation = MakeLengthPermutation();
  struct Prepared {
    std::string name;
    std::vector<uint8_t> stored;
    uint32_t checksum = 0;
    std::vector<uint8_t> repair;
  };
  std::vector<Prepared> prepared(files.size());
  uint64_t tableSize = 0;
  // First pass: everything except data offsets, which are known only once the table size is
  // summed.
  for (size_t i = 0; i < files.size(); ++i) {
    const PackSourceFile& f = files[i];
    Prepared& p = prepared[i];
    p.name = options.keepNames ? f.name : PackLookupName(f.name);
    // The name length must fit the single length byte written below.
    if (p.name.size() > 255) {
      error = "name longer than 255 bytes: " + f.name;
      return false;
    }
    if (f.compress) {
      // compressBound gives zlib's worst-case size; the buffer is shrunk to the real compressed
      // size once compress2 succeeds.
      uLongf bound = compressBound(static_cast<uLong>(f.data.size()));
      p.stored.resize(bound);
      if (compress2(p.stored.data(), &bound, f.data.data(), static_cast<uLong>(f.data.size()), 9) != Z_OK) {
        error = "compression failed: " + f.name;
        return false;
      }
      p.stored.resize(bound);
    } else {
      p.stored = f.data;
    }
    // The checksum covers the stored (possibly compressed) bytes, and it is taken before
    // corruptions, so a corrupted entry no longer matches it.
    p.checksum = Xxh32(p.stored.data(), p.stored.size(), 0);
    if (f.repair) {
      p.repair = BuildRepairBlock(p.stored.data(), p.stored.size());
      // The count is replaced after the CRCs are computed, so only the written field lies.
      if (f.repairBlockCount) PutU32(p.repair.data() + 4, *f.repairBlockCount);
    } else {
      // Without repair, four zero bytes are written: a parity length of 0.
      p.repair.assign(4, 0);
    }
    tableSize += kPackEntryFixedSize + p.name.size();
  }
  // Each corruption must land inside an entry's stored bytes; a failure here leaves `out`
  // untouched.
  for (const PackCorruption& c : options.corruptions) {
    if (c.entry >= prepared.size() || c.offset >= prepared[c.entry].stored.size()) {
      error = "corruption outside its entry";
      return false;
    }
    prepared[c.entry].stored[c.offset] ^= c.xorMask;
  }

  // Header and table are zero-filled first and data is appended after them, so the first entry's
  // data starts at kPackHeaderSize + tableSize.
  out.assign(kPackHeaderSize + tableSize, 0);
  std::memcpy(out.data(), kPackMagic, 4);
  PutU32(out.data() + 4, options.version);
  PutU32(out.data() + 8, options.claimedCount.value_or(static_cast<uint32_t>(files.size())));
  PutU32(out.data() + 12, options.claimedTableSize.value_or(static_cast<uint32_t>(tableSize)));

  uint64_t entryPos = kPackHeaderSize;
  for (size_t i = 0; i < files.size(); ++i) {
    const PackSourceFile& f = files[i];
    Prepared& p = prepared[i];
    // The entry's data offset is the buffer size before its bytes are appended.
    const uint64_t dataOffset = out.size();
    out.insert(out.end(), p.stored.begin(), p.stored.end());
    out.insert(out.end(), p.repair.begin(), p.repair.end());

    // The table pointer is taken only after the inserts, because growing `out` can move its
    // storage.
    uint8_t* e = out.data() + entryPos;
    const auto length = static_cast<uint8_t>(p.name.size());
    // The hash is taken from the plain name; the copy in the table is scrambled in place just
    // after.
    PutU32(e, MurmurHash2(p.name));
    e[4] = PackStoredLengthByte(permutation, length);
    std::memcpy(e + 5, p.name.data(), length);
    ScramblePackName(e + 5, length);
    uint8_t* t = e + 5 + length;
    // The default type comes from the extension of the lookup name, not of the name as given.
    t[0] = f.type.value_or(GetFileTypeByExtension(p.name));
    t[1] = f.compressionByte.value_or(f.compress ? kPackCompressed : kPackStored);
    PutU32(t + 2, f.unpackedSize.value_or(static_cast<uint32_t>(f.data.size())));
    PutU32(t + 6, f.storedSize.value_or(static_cast<uint32_t>(p.stored.size())));
    PutU64(t + 10, f.dataOffset.value_or(dataOffset));
    PutU32(t + 18, f.checksum.value_or(p.checksum));
    entryPos += kPackEntryFixedSize + length;
  }
  return true;
}
