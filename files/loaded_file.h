// What the file-access entry delivers: a whole file in memory and where it was found.
#pragma once

#include <cstdint>
#include <memory>

#include "base/pixel_alloc.h"

// Where a file was found.
enum FileSourceKind : int8_t {
  kSourceNone = 0,
  kSourceDisk = 1,
  kSourcePack = 2,
  kSourceCompilerLink = 3,
  kSourceReadAheadCache = 4,
};

struct FreeZeroedDeleter {
  void operator()(uint8_t* p) const { FreeZeroed(p); }
};
// A file's bytes, from the checked allocator. A file of size 0 still gets a (one-byte) block, so that a valid
// empty result is never mistaken for a missing one.
using FileBlock = std::unique_ptr<uint8_t, FreeZeroedDeleter>;

// What reading a file came to. The values are the engine's usual results (0 success, negative failure), so a
// caller may still test `!= 0`.
enum LoadResult : int {
  kLoadOk = 0,
  kLoadFailed = -1,         // not found, or the read failed (reported where the caller asked for it)
  kLoadUnknownSource = -2,  // the record names a source kind that nothing reads
  kLoadCopyFailed = -3,     // the copy of a compiler-link file could not be made (104030 reported)
};

struct LoadedFile {
  uint32_t size = 0;
  FileBlock data;               // owned by the caller once read
  int8_t source = kSourceNone;  // FileSourceKind
  uint8_t type = 0;             // FileTypeCode
  int32_t indexRow = 0;         // row of the merged pack index (pack source)
  uint32_t packNumber = 0;      // index into the registered pack names (pack source)
  uint64_t fieldPosition = 0;   // of the entry's compression byte, relative to the pack's base (pack source)
  uint32_t linkIndex = 0;       // row of the compiler-link file table (source 3)
  uint32_t cacheGroup = 0;      // read-ahead cache group 0..3 (source 4)
  uint32_t cacheIndex = 0;      // entry within that group (source 4)
};

// A zero-filled block of `size` bytes (one byte at least); null when the heap is exhausted.
inline FileBlock AllocFileBlock(uint64_t size) {
  if (size > SIZE_MAX - 32) return nullptr;
  return FileBlock(static_cast<uint8_t*>(AllocZeroed(size ? static_cast<size_t>(size) : 1)));
}
// The same without clearing, for a reader that fills every byte or drops the block.
inline FileBlock AllocFileBlockUncleared(uint64_t size) {
  if (size > SIZE_MAX - 32) return nullptr;
  return FileBlock(static_cast<uint8_t*>(AllocUncleared(size ? static_cast<size_t>(size) : 1)));
}
