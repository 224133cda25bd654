// Fuzz entry: a compiler-link block 2 through the walk that makes the link file table, and through the reader of
// a failed compilation's report. The first word of the input is the file count the compiler claims; the rest is the
// block.
#include <cstring>
#include <string>
#include <vector>

#include "files/compiler_link_block.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::vector<uint8_t> b = {2, 0, 0, 0};
  auto record = [&b](const std::string& name, const std::string& data) {
    for (uint32_t v : {static_cast<uint32_t>(name.size())}) b.insert(b.end(), {uint8_t(v), 0, 0, 0});
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), {uint8_t(data.size()), 0, 0, 0});
    b.insert(b.end(), data.begin(), data.end());
  };
  record("qvbin\\qvt.qbn", "abc");
  record("qvbin\\qvc.qbn", "");
  // A failed compilation's report: line 7, "main.qvs", "unknown command foo".
  std::vector<uint8_t> fault = {0, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0};
  for (char c : std::string("main.qvs")) fault.push_back(static_cast<uint8_t>(c));
  fault.insert(fault.end(), {19, 0, 0, 0});
  for (char c : std::string("unknown command foo")) fault.push_back(static_cast<uint8_t>(c));
  return {b, fault};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t count = 0;
  std::memcpy(&count, data, 4);
  CompilerFault fault;
  if (ParseCompilerFault(data + 4, size - 4, fault) &&
      (fault.file.size() > 260 || fault.text.empty() || fault.file.size() + fault.text.size() + 12 > size - 4))
    return 1;
  CompilerLinkTable table;
  if (!ParseCompilerLinkBlock(data + 4, size - 4, count, table)) return 0;
  // Every row lies inside the table's own copy.
  size_t total = 0;
  for (const CompilerLinkFile& row : table.rows) total += std::strlen(row.name) + row.size;
  return total > size ? 1 : 0;
}
