// Reading files by their engine names: a read-only handle, the kind of a path and the entries of a folder. Names
// are the engine's Shift-JIS paths, mapped onto the disk by plat::ToDiskPath (case-insensitive per component).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A file opened read-only in byte mode. Reads go straight to the system (no stream buffer): the callers read
// whole blocks.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens an engine path; false when it cannot be opened or is not a regular file.
  bool Open(const std::string& engineSjis);
  // Opens a path on disk (UTF-8) as it stands.
  bool OpenDisk(const std::string& diskUtf8);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The file's length when it was opened.
  uint64_t Size() const { return size_; }
  uint64_t Tell() const { return pos_; }
  // Moves the position; any value is allowed (reads past the end read nothing).
  void Seek(uint64_t position) { pos_ = position; }
  // Reads up to `count` bytes at the position and advances it; returns the bytes read (fewer at the end of the
  // file or on an error).
  size_t Read(void* buffer, size_t count);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
};

// 0 the path does not exist, 1 a file (anything but a folder), 2 a folder.
int PathKind(const std::string& engineSjis);

struct FolderEntry {
  std::string nameSjis;  // the entry's name as the engine sees it
  bool isFolder = false;
};

// The entries of a folder, without "." and ".."; names that have no Shift-JIS form are left out (the engine
// could never name them). False when the folder cannot be read.
bool ListFolder(const std::string& engineSjis, std::vector<FolderEntry>& out);

}  // namespace plat
