// A named block of shared memory (POSIX shm), made by this process for another one to map by the same name. The
// object is unlinked when the block is released, on every path, so nothing is left behind in /dev/shm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class SharedBlock {
 public:
  SharedBlock() = default;
  ~SharedBlock() { Release(); }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Makes a new block (mode 0600) and maps it zero-filled; `name` begins with '/'. A name already in use is never
  // taken over: false with errno EEXIST. A size of 0 makes the name only; Resize gives it its size later.
  bool Create(const std::string& name, size_t size);
  // Gives a block made by Create its size and maps it. False on failure.
  bool Resize(size_t size);
  // Maps an existing block read-write; its size is the object's. False on failure.
  bool Open(const std::string& name);
  void Release();
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::string name_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
  bool owner_ = false;
  int endFile_ = -1;  // the object's slot among the files a forced end removes
};

// 16 hex digits from the system's random source, for names that other users cannot make in advance.
std::string RandomNameToken();
// Tests: the next tokens RandomNameToken returns, in order (random ones again after them).
void QueueNameTokensForTests(std::vector<std::string> tokens);

}  // namespace plat
