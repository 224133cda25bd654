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

// The user is part of the name: in the shared /tmp another user's file could not be opened (so the game would not
// start) and another user's window would count as ours.
std::string HashedPath(const std::string& name, const char* suffix) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "/qvrun-%u-%016llx%s", static_cast<unsigned>(getuid()),
                static_cast<unsigned long long>(NameHash(name)), suffix);
  return LockFolder() + buf;
}

}  // namespace

std::string LockFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (dir && *dir && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && access(dir, W_OK | X_OK) == 0) return dir;
  return "/tmp";
}

std::string LockFilePath(const std::string& name) { return HashedPath(name, ".lock"); }

InstanceLock::Result InstanceLock::TryAcquire(const std::string& name) {
  Release();
  error_ = 0;
  std::string path = LockFilePath(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = errno;
    return kFailed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return kAlreadyHeld;
    error_ = err;
    return kFailed;
  }
  fd_ = fd;
  return kAcquired;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  // The file is left in place: removing it would let a third copy lock a fresh file while a second one holds
  // the old, unlinked one.
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

void PublishWindowClass(const std::string& className) {
  std::string path = HashedPath(className, ".window");
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
  std::fclose(f);
}

void UnpublishWindowClass(const std::string& className) {
  std::string path = HashedPath(className, ".window");
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  long pid = 0;
  int n = std::fscanf(f, "%ld", &pid);
  std::fclose(f);
  if (n == 1 && pid == static_cast<long>(getpid())) unlink(path.c_str());
}

bool OtherProcessHasWindow(const std::string& className) {
  std::string path = HashedPath(className, ".window");
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  long pid = 0;
  int n = std::fscanf(f, "%ld", &pid);
  std::fclose(f);
  if (n != 1 || pid <= 0 || pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace plat
