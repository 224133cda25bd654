// The checked little-endian reader that every file parser uses. Every read is bounds-checked; after the first
// failed read the reader stays failed and every further read fails too, so a parser may check once at the end of
// a group of reads. Counts and sizes taken from a file are checked with the Fits* helpers before they are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return failed_ ? 0 : size_ - pos_; }
  bool ok() const { return !failed_; }
  bool failed() const { return failed_; }
  const uint8_t* data() const { return data_; }
  // Marks the reader as failed, for a check the reader itself cannot make.
  void Fail() { failed_ = true; }

  // True when `count` items of `itemSize` bytes fit in what remains (no overflow in the product).
  bool FitsItems(uint64_t count, uint64_t itemSize) const {
    if (failed_) return false;
    if (itemSize == 0) return true;
    return count <= remaining() / itemSize;
  }
  // True when [offset, offset + length) lies inside the whole data.
  bool FitsRange(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  bool Seek(uint64_t offset) {
    if (failed_ || offset > size_) return Failed();
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  bool Skip(uint64_t count) {
    if (failed_ || count > size_ - pos_) return Failed();
    pos_ += static_cast<size_t>(count);
    return true;
  }

  bool U8(uint8_t& v) { return ReadLe(v); }
  bool U16(uint16_t& v) { return ReadLe(v); }
  bool U32(uint32_t& v) { return ReadLe(v); }
  bool U64(uint64_t& v) { return ReadLe(v); }
  bool I8(int8_t& v) { return ReadLe(v); }
  bool I16(int16_t& v) { return ReadLe(v); }
  bool I32(int32_t& v) { return ReadLe(v); }
  bool I64(int64_t& v) { return ReadLe(v); }
  bool F64(double& v) {
    uint64_t bits;
    if (!ReadLe(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }

  // Copies `count` bytes out.
  bool Bytes(void* out, size_t count) {
    const uint8_t* p;
    if (!View(count, p)) return false;
    if (count) std::memcpy(out, p, count);
    return true;
  }
  // Points at `count` bytes inside the data without copying.
  bool View(size_t count, const uint8_t*& out) {
    if (failed_ || count > size_ - pos_) return Failed();
    out = data_ + pos_;
    pos_ += count;
    return true;
  }
  // A NUL-terminated text; fails when no NUL lies inside the data. The NUL is consumed, not returned.
  bool CString(std::string_view& out) {
    if (failed_) return false;
    const void* nul = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (!nul) return Failed();
    size_t len = static_cast<const uint8_t*>(nul) - (data_ + pos_);
    out = std::string_view(reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len + 1;
    return true;
  }
  bool Expect(std::string_view magic) {
    const uint8_t* p;
    if (!View(magic.size(), p)) return false;
    if (std::memcmp(p, magic.data(), magic.size()) != 0) return Failed();
    return true;
  }

  // Reads at an absolute offset without moving the position.
  bool U32At(uint64_t offset, uint32_t& v) const {
    if (failed_ || !FitsRange(offset, 4)) return false;
    const uint8_t* p = data_ + offset;
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
  }

 private:
  template <typename T>
  bool ReadLe(T& v) {
    if (failed_ || sizeof(T) > size_ - pos_) return Failed();
    uint64_t x = 0;
    for (size_t i = 0; i < sizeof(T); ++i) x |= uint64_t(data_[pos_ + i]) << (8 * i);
    pos_ += sizeof(T);
    v = static_cast<T>(x);
    return true;
  }
  bool Failed() {
    failed_ = true;
    return false;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Little-endian writes into a raw buffer (the caller has checked the room).
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetU64(const uint8_t* p) { return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32; }
