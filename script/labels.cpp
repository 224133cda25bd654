/*
 * Loads the label list into g_LabelTable and answers name lookups over it. Parsing reads the count
 * and a 256-entry start table, then checks every label's bytes, file and depths. The old table is
 * replaced only once the whole file has parsed, so a damaged file leaves the previous list in
 * place. A lookup hashes the name, starts at the start-table entry for the hash's top byte and
 * scans forward.
 */
#include "script/labels.h"

#include <cstring>
#include <new>

#include "base/byte_reader.h"
#include "base/hash.h"
#include "core/errors.h"
#include "files/file_access.h"
#include "script/compiled_format.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"

LabelEntry* g_LabelTable = nullptr;
uint32_t g_LabelCount = 0;
uint32_t g_LabelStartIndex[256] = {};

namespace {

const char kListName[] = "qvbin\\qvl.qbn";

int Corrupt() {
  ReportErrorF(kErrCorruptFile, true, kListName);
  return 1;
}

}  // namespace

int ParseLabelList(std::span<const uint8_t> file) {
  ByteReader r(file);
  uint32_t count;
  uint32_t starts[256];
  if (!r.Seek(qbn::kQvlCountOffset) || !r.U32(count)) return Corrupt();
  for (uint32_t& s : starts)
    if (!r.U32(s)) return Corrupt();
  // Every label takes at least its fixed bytes.
  if (!r.FitsItems(count, qbn::kQvlLabelFixed)) return Corrupt();
  // At least one entry is allocated, so an empty list still gets a table to own and later free.
  LabelEntry* table = new (std::nothrow) LabelEntry[count ? count : 1];
  if (!table) {
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    LabelEntry& l = table[i];
    uint8_t length;
    const uint8_t* name;
    bool ok = r.U8(length) && r.View(length, name) && r.U32(l.hash) && r.U32(l.command) && r.U16(l.file) &&
              r.U8(l.blockDepth) && r.U8(l.loopDepth);
    // A label names a file of the list and depths that the task stacks can hold.
    if (!ok || l.file >= g_ScriptFileCount || l.blockDepth >= kMaxNesting || l.loopDepth >= kMaxNesting) {
      // The partly filled table is dropped; g_LabelTable still holds the previous list.
      delete[] table;
      return Corrupt();
    }
    l.name.assign(reinterpret_cast<const char*>(name), length);
  }
  delete[] g_LabelTable;
  g_LabelTable = table;
  g_LabelCount = count;
  std::memcpy(g_LabelStartIndex, starts, sizeof starts);
  // Hashes whose top byte is 0 start at the first label, whatever the file says.
  g_LabelStartIndex[0] = 0;
  return 0;
}

int LoadLabelList() {
  LoadedFile f;
  // A load failure gives 1, the same result as a damaged list.
  if (LoadFile(f, kListName, 1, 1) != 0) return 1;
  return ParseLabelList(std::span<const uint8_t>(f.data.get(), f.size));
}

int32_t FindLabel(const char* name, uint32_t length) {
  uint32_t h = MurmurHash2(name, length);
  // The scan runs on to the end of the table instead of stopping where the next byte's labels
  // begin, so a missing name walks the rest of the list; the hash is compared first, which skips
  // most string compares.
  for (uint32_t i = g_LabelStartIndex[h >> 24]; i < g_LabelCount; ++i) {
    const LabelEntry& l = g_LabelTable[i];
    if (l.hash == h && l.name.size() == length && std::memcmp(l.name.data(), name, length) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void FreeLabelsForTests() {
  delete[] g_LabelTable;
  g_LabelTable = nullptr;
  g_LabelCount = 0;
  std::memset(g_LabelStartIndex, 0, sizeof g_LabelStartIndex);
}
