/*
 * Creates or opens a named POSIX shared memory object and maps it read-write, and hands out random
 * hex tokens for such names. A creator owns the name and removes it on Release. An opener only
 * maps the object and closes its descriptor at once, so it can neither resize nor unlink it.
 */
#include "platform/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>

#include "platform/end_signals.h"
#include "platform/reset_for_tests.h"

namespace plat {
namespace {

std::mutex g_tokenMutex;
std::deque<std::string> g_queuedTokens;
const StartValues kStart(PlatformStartValues(), g_queuedTokens);

// Where shm_open keeps an object.
std::string ObjectPath(const std::string& name) { return "/dev/shm" + name; }

}  // namespace

bool SharedBlock::Create(const std::string& name, size_t size) {
  Release();
  // O_EXCL makes shm_open fail with EEXIST when the name already exists, so a name made in advance
  // is never used.
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  name_ = name;
  // Set before any later step can fail, so the Release on failure removes the new object.
  owner_ = true;
  fd_ = fd;
  // A run ended by force takes the object with it too: shm_open keeps it as this file.
  endFile_ = AddEndFile(ObjectPath(name));
  // Whatever the creation mask allowed, only this user may map the block.
  if (fchmod(fd, 0600) != 0 || (size > 0 && !Resize(size))) {
    // Release's munmap, close and unlink may overwrite errno; the caller sees the first failure's
    // cause.
    const int err = errno;
    Release();
    errno = err;
    return false;
  }
  return true;
}

bool SharedBlock::Resize(size_t size) {
  // Only a created, still unmapped block can be sized: after Open fd_ is -1. ftruncate fills the
  // new length with zeros.
  if (fd_ < 0 || data_ || size == 0) return false;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  return true;
}

bool SharedBlock::Open(const std::string& name) {
  Release();
  const int fd = shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) return false;
  struct stat st {};
  // An empty object is refused, since a zero-length mmap fails.
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping outlives the descriptor, so an opened block keeps no fd.
  close(fd);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  size_ = static_cast<size_t>(st.st_size);
  return true;
}

void SharedBlock::Release() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
  if (owner_ && endFile_ >= 0)
    RemoveEndFile(endFile_, ObjectPath(name_));
  else if (owner_)
    shm_unlink(name_.c_str());
  endFile_ = -1;
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
  owner_ = false;
  name_.clear();
}

std::string RandomNameToken() {
  {
    std::lock_guard<std::mutex> lk(g_tokenMutex);
    if (!g_queuedTokens.empty()) {
      std::string t = std::move(g_queuedTokens.front());
      g_queuedTokens.pop_front();
      return t;
    }
  }
  // Queued test tokens come first. Otherwise 8 bytes come from getrandom, or two 32-bit
  // random_device draws when it returns fewer.
  unsigned long long v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    std::random_device rd;  // the same source where getrandom is missing
    v = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", v);
  return buf;
}

void QueueNameTokensForTests(std::vector<std::string> tokens) {
  std::lock_guard<std::mutex> lk(g_tokenMutex);
  // Replaces any tokens still queued rather than adding to them.
  g_queuedTokens.assign(tokens.begin(), tokens.end());
}

}  // namespace plat
