// A named block of shared memory (POSIX shm), made by this process for another one to map by the same name. The
// object is unlinked when the block is released, on every path, so nothing is left behind in /dev/shm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class SharedBlock {
 public:
  SharedBlock() = default;
  ~SharedBlock() { Release(); }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Makes (replacing a stale one) and maps a zero-filled block; `name` begins with '/'. False on failure.
  bool Create(const std::string& name, size_t size);
  // Maps an existing block read-write; its size is the object's. False on failure.
  bool Open(const std::string& name);
  void Release();
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::string name_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool owner_ = false;
};

}  // namespace plat
