/*
 * Opens a pack as a window on a file and keeps every read inside that window. With attached data,
 * the window is the program file from the attached block's pack offset; otherwise it is the named
 * file from byte 0. Positions passed to Seek and returned by Tell are relative to the base.
 * Multi-byte values are decoded only after an exact read succeeds. Opening closes any earlier
 * handle first, so a stream can be reused.
 */
#include "files/pack_stream.h"

#include "base/byte_reader.h"
#include "core/game_paths.h"
#include "platform/folders.h"

std::string PackDiskPath(const std::string& path) {
  // With attached data the path argument is ignored and the program path is resolved instead.
  auto disk = plat::ToDiskPath(g_HasAttachedData ? std::string(g_ProgramPath) : path);
  return disk ? *disk : std::string();
}

int OpenPackStream(PackStream& stream, const std::string& path) {
  return OpenPackStreamDisk(stream, PackDiskPath(path));
}

int OpenPackStreamDisk(PackStream& stream, const std::string& diskPath) {
  // Closing first means a failed open leaves the stream shut, not holding the earlier file or
  // base.
  ClosePackStream(stream);
  if (diskPath.empty() || !stream.file.OpenDisk(diskPath)) return -1;
  // The two offsets are summed in 64 bits.
  const uint64_t base = g_HasAttachedData ? uint64_t{g_AttachedDataOffset} + g_AttachedPackOffset : 0;
  // A base past the end is refused, which also keeps the size computed below from wrapping.
  if (base > stream.file.Size()) {
    stream.file.Close();
    return -1;
  }
  stream.base = base;
  stream.size = stream.file.Size() - base;
  stream.file.Seek(base);
  stream.open = 1;
  return 0;
}

void ClosePackStream(PackStream& stream) {
  stream.file.Close();
  stream.open = 0;
  stream.base = 0;
  stream.size = 0;
}

size_t ReadPackStreamSome(PackStream& stream, void* buffer, size_t count) {
  // Reads never pass the end of the pack, even when the file goes on.
  uint64_t pos = TellPackStream(stream);
  if (pos >= stream.size) return 0;
  // The request is clipped to the pack: with size 100, position 90 and count 16, only 10 bytes are
  // read.
  if (count > stream.size - pos) count = static_cast<size_t>(stream.size - pos);
  return stream.file.Read(buffer, count);
}

bool ReadPackStream(PackStream& stream, void* buffer, size_t count) {
  return ReadPackStreamSome(stream, buffer, count) == count;
}

bool ReadPackStreamByte(PackStream& stream, uint8_t& value) { return ReadPackStream(stream, &value, 1); }

bool ReadFileU32(PackStream& stream, uint32_t& value) {
  uint8_t b[4];
  if (!ReadPackStream(stream, b, 4)) return false;
  value = GetU32(b);
  return true;
}

bool ReadPackStreamU64(PackStream& stream, uint64_t& value) {
  uint8_t b[8];
  if (!ReadPackStream(stream, b, 8)) return false;
  value = GetU64(b);
  return true;
}

void SeekPackStream(PackStream& stream, uint64_t position) {
  uint64_t target = stream.base + position;
  // If base plus position wraps, the target is pinned past any end instead of landing back inside
  // the pack.
  if (target < position) target = UINT64_MAX;  // past any end
  stream.file.Seek(target);
}

uint64_t TellPackStream(const PackStream& stream) {
  uint64_t pos = stream.file.Tell();
  // A file position before the base reads as 0 rather than wrapping to a huge value.
  return pos >= stream.base ? pos - stream.base : 0;
}
