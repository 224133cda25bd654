/*
 * Builds a 1024-byte PE32 image in memory whose only section, .rsrc, sits at file offset 0x200 and
 * address 0x1000. The section holds a three-level resource tree ending in one 4-byte value, and
 * the caller's bytes are appended after the image. AttachedBlock builds such an appended block.
 */
#include "tests/support/pe_writer.h"

#include "base/byte_reader.h"

namespace {
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) { PutU16(f.data() + at, v); }
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { PutU32(f.data() + at, v); }
}  // namespace

std::vector<uint8_t> WritePeFile(const PeWriterOptions& o) {
  const size_t kImageSize = 0x400, kRawPtr = 0x200, kVa = 0x1000;
  std::vector<uint8_t> f(kImageSize, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  f[0x40] = 'P';
  f[0x41] = 'E';
  size_t coff = 0x44;
  Put16(f, coff, 0x14C);      // i386
  Put16(f, coff + 2, 1);      // one section
  Put16(f, coff + 16, 224);   // optional header size
  Put16(f, coff + 18, 0x0102);
  size_t opt = coff + 20;
  Put16(f, opt, 0x10B);       // PE32
  Put32(f, opt + 92, 16);     // data directories
  // 108 bytes: the root directory at 0, the type directory at 24, the language directory at 48,
  // the data entry at 72, the type name at 88 and the 4-byte value at 104.
  size_t rsrcLen = 108;
  if (o.withResource) {
    Put32(f, opt + 96 + 2 * 8, kVa);
    Put32(f, opt + 96 + 2 * 8 + 4, static_cast<uint32_t>(rsrcLen));
  }
  size_t sec = opt + 224;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (int i = 0; i < 8; ++i) f[sec + i] = static_cast<uint8_t>(name[i]);
  Put32(f, sec + 8, static_cast<uint32_t>(rsrcLen));
  Put32(f, sec + 12, kVa);
  Put32(f, sec + 16, 0x200);
  Put32(f, sec + 20, kRawPtr);

  size_t r = kRawPtr;
  // Root: one named entry (the type).
  Put16(f, r + 12, 1);
  // The high bit marks the name as a string offset (88) and, on the next line, the target as a
  // subdirectory, as the PE resource layout has it.
  Put32(f, r + 16, 0x80000000u | 88);
  Put32(f, r + 20, 0x80000000u | 24);
  // Type directory: one id entry.
  Put16(f, r + 24 + 14, 1);
  Put32(f, r + 24 + 16, o.resourceId);
  Put32(f, r + 24 + 20, 0x80000000u | 48);
  // Language directory: one entry pointing at the data entry.
  Put16(f, r + 48 + 14, 1);
  Put32(f, r + 48 + 16, 1041);
  Put32(f, r + 48 + 20, 72);
  // Data entry.
  Put32(f, r + 72, static_cast<uint32_t>(kVa + 104));
  Put32(f, r + 76, 4);
  // Type name (UTF-16, at most 6 letters fit before the data).
  std::string type = o.resourceType.substr(0, 6);
  Put16(f, r + 88, static_cast<uint16_t>(type.size()));
  for (size_t i = 0; i < type.size(); ++i) Put16(f, r + 90 + 2 * i, static_cast<uint8_t>(type[i]));
  // The default is the image size, 0x400, which is where `appended` begins in the returned bytes.
  uint32_t value = o.resourceValue >= 0 ? static_cast<uint32_t>(o.resourceValue) : static_cast<uint32_t>(kImageSize);
  Put32(f, r + 104, value);
  f.insert(f.end(), o.appended.begin(), o.appended.end());
  return f;
}

std::vector<uint8_t> AttachedBlock(uint32_t packOffset, uint32_t previewSize, const std::vector<uint8_t>& rest,
                                   const char* tag) {
  std::vector<uint8_t> b(16, 0);
  // Copies exactly four bytes of `tag`; bytes 12 to 15 stay zero.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(tag[i]);
  PutU32(b.data() + 4, packOffset);
  PutU32(b.data() + 8, previewSize);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}
