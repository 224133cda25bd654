// A low-level read handle on one pack: a pack file, or the pack inside the data block appended to the program
// file. Positions are relative to the pack's base; every read is checked and reports whether it got all bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_read.h"

struct PackStream {
  plat::ReadOnlyFile file;
  int8_t open = 0;
  uint64_t base = 0;  // where the pack starts in the file
  uint64_t size = 0;  // bytes of the pack: from base to the end of the file
};

// Opens a pack by its engine path; with attached data the program file itself is opened, whatever the path,
// at the attached block's pack offset. 0, or -1 when it cannot be opened.
int OpenPackStream(PackStream& stream, const std::string& path);
// The two halves of OpenPackStream: the file on disk that a pack path names (empty when it cannot be named), and
// the opening of that file. The pack set resolves each registered pack once and opens it by its disk path.
std::string PackDiskPath(const std::string& path);
int OpenPackStreamDisk(PackStream& stream, const std::string& diskPath);
void ClosePackStream(PackStream& stream);

// Reads exactly `count` bytes; false (position unspecified) when the pack ends first.
bool ReadPackStream(PackStream& stream, void* buffer, size_t count);
bool ReadPackStreamByte(PackStream& stream, uint8_t& value);
bool ReadFileU32(PackStream& stream, uint32_t& value);
bool ReadPackStreamU64(PackStream& stream, uint64_t& value);
// Reads up to `count` bytes; the number read.
size_t ReadPackStreamSome(PackStream& stream, void* buffer, size_t count);
void SeekPackStream(PackStream& stream, uint64_t position);
uint64_t TellPackStream(const PackStream& stream);

// True when [offset, offset + length) lies inside the pack.
inline bool PackRangeFits(const PackStream& stream, uint64_t offset, uint64_t length) {
  return offset <= stream.size && length <= stream.size - offset;
}
