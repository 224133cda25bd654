#include "platform/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/end_signals.h"
#include "platform/file_owner.h"
#include "platform/folders.h"
#include "platform/reset_for_tests.h"

namespace plat {

uint64_t NameHash(std::string_view s) {
  uint64_t h = 0xCBF29CE484222325ull;  // 64-bit FNV-1a
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

namespace {

// A folder only this user can change: ours, not a link, and closed to the group and to others. Anyone else who
// can write in it could swap our files for links to the player's own files. Nor may anyone else change a folder on
// the way to it: the owner of one could rename ours away while a copy holds its lock, and a second copy would start.
bool PrivateFolder(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && OwnedByUser(st) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && FolderPathIsPrivate(dir);
}

// The user is part of the name: two users' files never share a name, wherever the folder is.
std::string HashedPath(const std::string& name, const char* suffix) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "/qvrun-%u-%016llx%s", static_cast<unsigned>(getuid()),
                static_cast<unsigned long long>(NameHash(name)), suffix);
  return LockFolder() + buf;
}

// Opens a file of ours in the lock folder: a link is never followed, and a file that is not a regular file of this
// user is refused (EPERM). -1 with errno set on failure.
int OpenOwnFile(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !OwnedByUser(st)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Reads the process id a window marker holds; 0 when there is none.
long ReadMarker(const std::string& path) {
  const int fd = OpenOwnFile(path, O_RDONLY);
  if (fd < 0) return 0;
  char buf[32] = {};
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  return std::strtol(buf, nullptr, 10);
}

// The player's cache folder, which holds the fallback folder "qvrun": $XDG_CACHE_HOME, else ~/.cache; empty without
// a home.
std::string CacheFolder() {
  std::string cache;
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c == '/') {
    cache = c;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    cache = home + "/.cache";
  }
  while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
  return cache;
}

// The lock folder, and whether it may hold the locks: false when no candidate is private, and the folder is the
// one the start names in its message.
bool FindLockFolder(std::string& folder) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir && *dir == '/' && PrivateFolder(dir) && access(dir, W_OK | X_OK) == 0) {
    folder = dir;
    return true;
  }
  // Once a copy had to fall back to the home folder, every copy uses it: two copies of a game find each other's
  // lock also after the folder that stood in the way is gone.
  const std::string cache = CacheFolder(), home = cache.empty() ? "" : cache + "/qvrun";
  if (!home.empty() && PrivateFolder(home)) {
    folder = home;
    return true;
  }
  // Else a folder of our own in the shared temporary folder, made when missing.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  folder = base + "/qvrun-" + std::to_string(static_cast<unsigned>(geteuid()));
  MakeFolderInPrivatePath(folder);
  if (PrivateFolder(folder)) return true;
  // Its name is predictable: another user may have taken it first (a file, a link, a folder of theirs). The home
  // folder is the player's alone. When that fails too, the lock files cannot be made, and the start says so.
  if (!home.empty()) {
    MakeFolderInPrivatePath(cache);
    MakeFolderInPrivatePath(home);
    if (PrivateFolder(home)) {
      folder = home;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string LockFolder() {
  std::string folder;
  FindLockFolder(folder);
  return folder;
}

std::string LockFilePath(const std::string& name) { return HashedPath(name, ".lock"); }

InstanceLock::Result InstanceLock::TryAcquire(const std::string& name) {
  Release();
  error_ = 0;
  std::string folder;
  if (!FindLockFolder(folder)) {
    error_ = EPERM;
    return kFailed;
  }
  const std::string path = LockFilePath(name);
  // The holder removes the file when it lets go: a file locked after it was removed is no lock, and the name is
  // opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = OpenOwnFile(path, O_RDWR | O_CREAT);
    if (fd < 0) {
      error_ = errno;
      return kFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) return kAlreadyHeld;
      error_ = err;
      return kFailed;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      path_ = path;
      endFile_ = AddEndFile(path_);
      return kAcquired;
    }
    close(fd);
  }
  error_ = EAGAIN;
  return kFailed;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  // Removed while still locked: a copy that opened it meanwhile finds it gone once it gets the lock, and opens the
  // name again. A killed holder's file stays until the next holder lets go of it.
  RemoveEndFile(endFile_, path_);
  endFile_ = -1;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
  path_.clear();
}

namespace {
// The slots of the markers this process has published, by window class.
std::mutex g_markersMutex;
std::map<std::string, int> g_markerSlots;
const StartValues kStart(PlatformStartValues(), g_markerSlots);
}  // namespace

void PublishWindowClass(const std::string& className) {
  const std::string path = HashedPath(className, ".window");
  const int fd = OpenOwnFile(path, O_WRONLY | O_CREAT);
  if (fd < 0) return;
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%ld\n", static_cast<long>(getpid()));
  if (ftruncate(fd, 0) == 0 && write(fd, buf, static_cast<size_t>(n)) != n) ftruncate(fd, 0);
  close(fd);
  std::lock_guard<std::mutex> lk(g_markersMutex);
  auto [it, added] = g_markerSlots.try_emplace(className, -1);
  if (added || it->second < 0) it->second = AddEndFile(path);
}

void UnpublishWindowClass(const std::string& className) {
  const std::string path = HashedPath(className, ".window");
  int slot = -1;
  {
    std::lock_guard<std::mutex> lk(g_markersMutex);
    if (auto it = g_markerSlots.find(className); it != g_markerSlots.end()) {
      slot = it->second;
      g_markerSlots.erase(it);
    }
  }
  if (ReadMarker(path) == static_cast<long>(getpid()))
    RemoveEndFile(slot, path);
  else
    ForgetEndFile(slot);
}

bool OtherProcessHasWindow(const std::string& className) {
  const long pid = ReadMarker(HashedPath(className, ".window"));
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace plat
