/*
 * Reads engine data files and folders from disk. Engine paths in Shift-JIS are turned into disk
 * paths by ToDiskPath; ReadOnlyFile then holds one open regular file with its size and its own
 * read position, which Read advances. PathKind and ListFolder answer whether a path exists and
 * what a folder holds, with names turned back into Shift-JIS.
 */
#include "platform/file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders.h"
#include "platform/text_convert.h"

namespace plat {

bool ReadOnlyFile::Open(const std::string& engineSjis) {
  auto path = ToDiskPath(engineSjis);
  // A path with no disk form still closes any file opened before, so the object never keeps
  // reading an earlier file.
  if (!path) {
    Close();
    return false;
  }
  return OpenDisk(*path);
}

bool ReadOnlyFile::OpenDisk(const std::string& diskUtf8) {
  Close();
  // Non-blocking, so that a pipe or device under a data file's name cannot stall the open; only regular files
  // are read (reads of a regular file ignore the flag).
  int fd = ::open(diskUtf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // The size is taken once at open; later growth or shrinking of the file does not change it.
  size_ = static_cast<uint64_t>(st.st_size);
  pos_ = 0;
  return true;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  pos_ = 0;
}

// Reads at pos_ until `count` bytes are in or the file ends or fails; the result can be short, and
// 0 means end, error or no open file.
size_t ReadOnlyFile::Read(void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < count) {
    // pread takes a signed offset; a position beyond it reads nothing.
    if (pos_ > static_cast<uint64_t>(INT64_MAX)) break;
    size_t chunk = count - got;
    // Each call asks for at most 2^30 bytes: a 3 GiB request takes three pread calls.
    if (chunk > (size_t{1} << 30)) chunk = size_t{1} << 30;
    ssize_t n = ::pread(fd_, out + got, chunk, static_cast<off_t>(pos_));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    pos_ += static_cast<uint64_t>(n);
  }
  return got;
}

int PathKind(const std::string& engineSjis) {
  auto path = ToDiskPath(engineSjis);
  if (!path) return 0;
  struct stat st;
  if (stat(path->c_str(), &st) != 0) return 0;
  // 0: missing or not convertible; 1: anything that is not a folder; 2: a folder. stat follows
  // links.
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool ListFolder(const std::string& engineSjis, std::vector<FolderEntry>& out) {
  out.clear();
  auto path = ToDiskPath(engineSjis);
  if (!path) return false;
  DIR* d = opendir(path->c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    auto sjis = Utf8ToSjis(name);
    // Names with no Shift-JIS form are left out of the list.
    if (!sjis) continue;
    FolderEntry entry;
    entry.nameSjis = std::move(*sjis);
    bool isDir = e->d_type == DT_DIR;
    // The entry type can be unknown, and a link's type says nothing of its target, so stat follows
    // it; a broken link counts as no folder.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      std::string full = *path + "/" + name;
      isDir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entry.isFolder = isDir;
    out.push_back(std::move(entry));
  }
  closedir(d);
  return true;
}

}  // namespace plat
