// A growable byte block on the C heap for the save data: appends report a failure by their result (memory runs
// out), never by an exception, so a save that cannot be built leaves what existed untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

class SaveBuffer {
 public:
  SaveBuffer() = default;
  ~SaveBuffer() { std::free(data_); }
  SaveBuffer(const SaveBuffer&) = delete;
  SaveBuffer& operator=(const SaveBuffer&) = delete;
  SaveBuffer(SaveBuffer&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  SaveBuffer& operator=(SaveBuffer&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.data_ = nullptr;
      o.size_ = o.cap_ = 0;
    }
    return *this;
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  void clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
  }

  // Room for `n` bytes in all; false when memory runs out (the contents stay).
  bool Reserve(size_t n) {
    if (n <= cap_) return true;
    size_t want = cap_ > n / 2 ? cap_ * 2 : n;
    if (want < n) want = n;
    auto* grown = static_cast<uint8_t*>(std::realloc(data_, want ? want : 1));
    if (!grown) return false;
    data_ = grown;
    cap_ = want;
    return true;
  }
  // Grows to `n` bytes, the new ones zero.
  bool Resize(size_t n) {
    if (n > size_) {
      if (!Reserve(n)) return false;
      std::memset(data_ + size_, 0, n - size_);
    }
    size_ = n;
    return true;
  }
  bool Append(const void* p, size_t n) {
    if (n == 0) return true;
    if (n > SIZE_MAX - size_ || !Reserve(size_ + n)) return false;
    std::memcpy(data_ + size_, p, n);
    size_ += n;
    return true;
  }
  bool U8(uint8_t v) { return Append(&v, 1); }
  bool U16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return Append(b, 2);
  }
  bool U32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Append(b, 4);
  }
  bool U64(uint64_t v) { return U32(uint32_t(v)) && U32(uint32_t(v >> 32)); }
  // Overwrites 4 bytes already written.
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data_[at + i] = uint8_t(v >> (8 * i));
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};
