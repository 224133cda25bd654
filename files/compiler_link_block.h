// The files the script compiler hands over at start-up: block 2 of the compiler link holds `count` records, each
// u32 name length N, N bytes name, u32 data size S, S bytes data. The runtime keeps its own copy for the whole run
// and points g_LinkFiles into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// A compilation that failed on a fault in the sources hands over its report instead of files (result byte 2):
// block 2 holds u32 line (0: none), u32 length and the source file's name (UTF-8, relative to the game folder;
// empty: none), u32 length and the text (UTF-8).
struct CompilerFault {
  std::string file;
  uint32_t line = 0;
  std::string text;
};
// Reads the report (checked like the files: every length inside the block, a name of at most 260 bytes, no NUL in
// either text, a text that says something). False for a report that lies.
bool ParseCompilerFault(const uint8_t* block, size_t size, CompilerFault& fault);
