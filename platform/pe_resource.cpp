/*
 * Finds a resource's bytes in a PE file. It follows the DOS header to the PE header, reads the
 * resource data directory from the optional header, and loads the section table so that relative
 * addresses can be turned into file offsets. The resource tree is then walked through three
 * levels: the type by name, the id, then the first language. The last entry gives the data's
 * relative address and size. Each section's raw size is cut to the file's length first, so every
 * offset RvaToOffset returns lies within the file.
 */
#include "platform/pe_resource.h"

#include <vector>

#include "base/byte_reader.h"

namespace plat {
namespace {

struct Section {
  uint32_t va, vsize, rawSize, rawPtr;
};

// The section's span is the larger of its virtual and raw sizes. An address in the part with no
// file bytes fails. For example, with va 0x1000, rawPtr 0x400, rawSize 0x200 and rva 0x1080, off
// is 0x480 and avail is 0x180.
bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint64_t& off, uint64_t& avail) {
  for (const Section& s : sections) {
    uint64_t span = s.vsize > s.rawSize ? s.vsize : s.rawSize;
    if (rva >= s.va && rva - uint64_t(s.va) < span) {
      uint64_t delta = rva - uint64_t(s.va);
      if (delta >= s.rawSize) return false;  // inside the section but not backed by file bytes
      off = uint64_t(s.rawPtr) + delta;
      avail = s.rawSize - delta;
      return true;
    }
  }
  return false;
}

// Only ASCII letters change: 'a' - 32 gives 'A'.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// One directory level: finds the entry by name (when `name` is non-empty) or by id (else the first entry when
// `anyId`). `dirOff` and the results are offsets inside the resource section.
bool FindEntry(const ByteReader& res, uint32_t dirOff, std::string_view name, uint16_t id, bool anyId,
               uint32_t& target, bool& isDir) {
  ByteReader r(res.data(), res.size());
  uint16_t named, ids;
  // The 16-byte directory header ends with the count of named entries and then the count of id
  // entries. The entries follow it, 8 bytes each.
  if (!r.Seek(dirOff) || !r.Skip(12) || !r.U16(named) || !r.U16(ids)) return false;
  uint32_t total = uint32_t(named) + ids;
  if (!r.FitsItems(total, 8)) return false;
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t nameField = 0, dataField = 0;
    r.U32(nameField);
    r.U32(dataField);
    bool match = false;
    if (anyId) {
      match = true;
    } else if (!name.empty()) {
      // A name field with its high bit set holds the offset of a UTF-16 name that starts with its
      // length. Entries without that bit are ids and never match a name.
      if (nameField & 0x80000000u) {
        ByteReader s(res.data(), res.size());
        uint16_t len;
        if (!s.Seek(nameField & 0x7FFFFFFFu) || !s.U16(len)) return false;
        if (len == name.size()) {
          match = true;
          for (size_t k = 0; k < len; ++k) {
            uint16_t ch;
            if (!s.U16(ch)) return false;
            // Any character outside ASCII fails the match.
            if (ch > 0x7F || Upper(static_cast<char>(ch)) != Upper(name[k])) match = false;
          }
        }
      }
    } else {
      // An id entry has its high bit clear and the id in its low 16 bits.
      match = !(nameField & 0x80000000u) && (nameField & 0xFFFF) == id;
    }
    if (match) {
      isDir = (dataField & 0x80000000u) != 0;
      target = dataField & 0x7FFFFFFFu;
      return true;
    }
  }
  return false;
}

}  // namespace

bool FindPeResource(std::span<const uint8_t> file, std::string_view typeName, uint16_t id, PeResource& out) {
  ByteReader r(file);
  uint32_t peOff;
  if (!r.Expect("MZ") || !r.Seek(0x3C) || !r.U32(peOff) || !r.Seek(peOff) || !r.Expect(std::string_view("PE\0\0", 4)))
    return false;
  uint16_t machine, nsec, optSize, characteristics;
  uint32_t skip32;
  if (!r.U16(machine) || !r.U16(nsec) || !r.U32(skip32) || !r.U32(skip32) || !r.U32(skip32) || !r.U16(optSize) ||
      !r.U16(characteristics))
    return false;
  size_t optStart = r.pos();
  uint16_t magic;
  if (!r.U16(magic)) return false;
  size_t countOff, dirOff;
  // 0x10B marks the 32-bit optional header and 0x20B the 64-bit one. In the 64-bit header the
  // directory count and table sit 16 bytes further on.
  if (magic == 0x10B) {
    countOff = 92;
    dirOff = 96;
  } else if (magic == 0x20B) {
    countOff = 108;
    dirOff = 112;
  } else {
    return false;
  }
  uint32_t nDirs, resRva, resSize;
  // The resource directory is entry 2, and each entry is 8 bytes, so the optional header must
  // reach past three of them.
  if (optSize < dirOff + 3 * 8) return false;
  if (!r.Seek(optStart + countOff) || !r.U32(nDirs) || nDirs < 3) return false;
  if (!r.Seek(optStart + dirOff + 2 * 8) || !r.U32(resRva) || !r.U32(resSize)) return false;
  if (resRva == 0 || resSize == 0) return false;

  // The section table starts right after the optional header, 40 bytes per section.
  if (!r.Seek(optStart + optSize) || !r.FitsItems(nsec, 40)) return false;
  std::vector<Section> sections(nsec);
  for (Section& s : sections) {
    uint32_t rel, lineNums;
    uint16_t nReloc, nLines;
    uint32_t chars;
    r.Skip(8);
    r.U32(s.vsize);
    r.U32(s.va);
    r.U32(s.rawSize);
    r.U32(s.rawPtr);
    r.U32(rel);
    r.U32(lineNums);
    r.U16(nReloc);
    r.U16(nLines);
    r.U32(chars);
    if (!r.ok()) return false;
    // Clip each section to the file so that every later read stays inside it.
    if (s.rawPtr > file.size()) s.rawSize = 0;
    else if (s.rawSize > file.size() - s.rawPtr) s.rawSize = static_cast<uint32_t>(file.size() - s.rawPtr);
  }

  uint64_t resOff, resAvail;
  if (!RvaToOffset(sections, resRva, resOff, resAvail)) return false;
  // Only the part of the declared size that the section's file bytes back is read.
  uint64_t resLen = resSize < resAvail ? resSize : resAvail;
  ByteReader res(file.data() + resOff, static_cast<size_t>(resLen));

  uint32_t t1, t2, t3;
  bool dir;
  if (!FindEntry(res, 0, typeName, 0, false, t1, dir) || !dir) return false;
  if (!FindEntry(res, t1, {}, id, false, t2, dir) || !dir) return false;
  if (!FindEntry(res, t2, {}, 0, true, t3, dir) || dir) return false;
  ByteReader d(res.data(), res.size());
  uint32_t dataRva, dataSize;
  if (!d.Seek(t3) || !d.U32(dataRva) || !d.U32(dataSize)) return false;
  uint64_t dataOff, dataAvail;
  // The data's address is relative to the image, so it is translated again, and the whole resource
  // must lie inside one section's file bytes.
  if (!RvaToOffset(sections, dataRva, dataOff, dataAvail) || dataSize > dataAvail) return false;
  out.fileOffset = dataOff;
  out.size = dataSize;
  return true;
}

bool ReadPeResourceU32(std::span<const uint8_t> file, std::string_view typeName, uint16_t id, uint32_t& out) {
  PeResource res;
  if (!FindPeResource(file, typeName, id, res) || res.size < 4) return false;
  ByteReader r(file);
  return r.U32At(res.fileOffset, out);
}

}  // namespace plat
