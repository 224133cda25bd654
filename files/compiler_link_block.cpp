/*
 * Parses the compiler link's file block into a table that owns a copy of the bytes, and installs
 * that table as the global file list. A second parser reads the fault report that is sent instead
 * of files. ParseCompilerLinkBlock checks every record before it builds any row, so a block that
 * is valid only in part leaves the table empty. Rows point into the table's own vectors, so a
 * built table keeps valid rows when moved but not when copied.
 */
#include "files/compiler_link_block.h"

#include <cstring>
#include <utility>

#include "base/byte_reader.h"
#include "files/reset_for_tests.h"

namespace {

constexpr uint32_t kMaxLinkName = 260;

CompilerLinkTable g_LinkTable;
const StartValues kStart(FilesStartValues(), g_LinkTable);

}  // namespace

bool ParseCompilerLinkBlock(const uint8_t* block, size_t size, uint32_t count, CompilerLinkTable& table) {
  table = {};
  // Every record takes at least 9 bytes (two words and a one-byte name).
  if (count > size / 9) return false;
  // With size 26 at most 2 records fit, so a count of 3 is refused before any copy is made. The
  // walk reads from the copy, so every span is an offset into table.block.
  table.block.assign(block, block + size);
  ByteReader r(table.block.data(), table.block.size());
  struct Span {
    size_t name, nameLength, data;
    uint32_t size;
  };
  std::vector<Span> spans;
  spans.reserve(count);
  size_t nameBytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0, s = 0;
    if (!r.U32(n) || n < 1 || n > kMaxLinkName || !r.FitsItems(n, 1)) break;
    const size_t namePos = r.pos();
    // A NUL inside a name would end the stored C string early, so such a record stops the walk and
    // fails the whole block.
    if (std::memchr(table.block.data() + namePos, 0, n)) break;
    r.Skip(n);
    if (!r.U32(s) || !r.FitsItems(s, 1)) break;
    spans.push_back({namePos, n, r.pos(), s});
    r.Skip(s);
    // Each name needs one more byte for the NUL added in the names buffer.
    nameBytes += n + 1;
  }
  if (spans.size() != count) {
    table = {};
    return false;
  }
  // The names buffer is sized once, before any row takes a pointer into it, so no later growth can
  // move it.
  table.names.resize(nameBytes);
  size_t at = 0;
  for (const Span& s : spans) {
    std::memcpy(table.names.data() + at, table.block.data() + s.name, s.nameLength);
    table.names[at + s.nameLength] = '\0';
    at += s.nameLength + 1;
  }
  at = 0;
  for (const Span& s : spans) {
    table.rows.push_back({table.names.data() + at, s.size, table.block.data() + s.data});
    at += s.nameLength + 1;
  }
  return true;
}

void InstallCompilerLinkTable(CompilerLinkTable&& table) {
  g_LinkTable = std::move(table);
  // An empty table publishes a null pointer with a count of 0.
  g_LinkFiles = g_LinkTable.rows.empty() ? nullptr : g_LinkTable.rows.data();
  g_LinkFileCount = static_cast<uint32_t>(g_LinkTable.rows.size());
}

namespace {

// A text of `length` bytes at the reader's position, without a NUL; false when it does not fit.
bool LinkText(ByteReader& r, uint32_t length, std::string& out) {
  const uint8_t* p = nullptr;
  if (!r.View(length, p) || std::memchr(p, 0, length)) return false;
  out.assign(reinterpret_cast<const char*>(p), length);
  return true;
}

}  // namespace

bool ParseCompilerFault(const uint8_t* block, size_t size, CompilerFault& fault) {
  fault = {};
  ByteReader r(block, size);
  uint32_t fileLength = 0, textLength = 0;
  // The line is stored as read. A zero file length leaves the name empty, but a zero text length
  // fails the report.
  if (!r.U32(fault.line) || !r.U32(fileLength) || fileLength > kMaxLinkName || !LinkText(r, fileLength, fault.file) ||
      !r.U32(textLength) || textLength == 0 || !LinkText(r, textLength, fault.text)) {
    fault = {};
    return false;
  }
  return true;
}
