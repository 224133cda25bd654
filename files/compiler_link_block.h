// The files the script compiler hands over at start-up: block 2 of the compiler link holds `count` records, each
// u32 name length N, N bytes name, u32 data size S, S bytes data. The runtime keeps its own copy for the whole run
// and points g_LinkFiles into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/file_access.h"

struct CompilerLinkTable {
  std::vector<uint8_t> block;  // the copy of block 2
  std::vector<char> names;     // every name, NUL-terminated
  std::vector<CompilerLinkFile> rows;
};

// Walks `block` (size checked against what is left at every step, in 64 bits): every name 1..260 bytes without a
// NUL, every size inside the block, `count` records present. False for a block that lies; `table` is then empty.
bool ParseCompilerLinkBlock(const uint8_t* block, size_t size, uint32_t count, CompilerLinkTable& table);
// The table becomes g_LinkFiles and g_LinkFileCount for the rest of the run (an earlier one is dropped).
void InstallCompilerLinkTable(CompilerLinkTable&& table);
