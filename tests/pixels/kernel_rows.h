// Helpers of the kernel tests: rows placed at a chosen alignment with their last byte at the end of their heap block
// (so the sanitizer sees any read or write past the row), the implementations this machine can run, and one uniform
// way to call every slot.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "pixels/pixel_kernels.h"

namespace kt {

// A row of n bytes whose address is `offset` bytes past a 16-byte boundary. The row ends where its heap block
// ends; the bytes before it are a guard that the tests compare too.
class PlacedRow {
 public:
  static constexpr int32_t kGuard = 16;
  PlacedRow(int32_t n, int32_t offset) : n_(n < 0 ? 0 : n), offset_(offset & 15) {
    size_ = static_cast<size_t>(kGuard + offset_ + n_);
    block_ = static_cast<uint8_t*>(std::malloc(size_));
    std::memset(block_, 0xA5, size_);
  }
  ~PlacedRow() { std::free(block_); }
  PlacedRow(const PlacedRow&) = delete;
  PlacedRow& operator=(const PlacedRow&) = delete;

  // True when the heap gives 16-byte aligned blocks, which the placement relies on.
  bool Placed() const { return (reinterpret_cast<uintptr_t>(block_) & 15) == 0; }
  uint8_t* row() { return block_ + kGuard + offset_; }
  const uint8_t* row() const { return block_ + kGuard + offset_; }
  uint8_t* block() { return block_; }
  const uint8_t* block() const { return block_; }
  size_t size() const { return size_; }
  int32_t n() const { return n_; }
  void Fill(const std::vector<uint8_t>& bytes) {
    if (n_ > 0) std::memcpy(row(), bytes.data(), static_cast<size_t>(n_));
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(row(), row() + n_); }

 private:
  int32_t n_;
  int32_t offset_;
  size_t size_;
  uint8_t* block_;
};

struct Impl {
  const char* name;
  PixelKernelImpl impl;
};
inline void PrintTo(const Impl& impl, std::ostream* os) { *os << impl.name; }

// The vector implementations this build has and this processor can run.
std::vector<Impl> RunnableVectorImpls();
// The table of one set in one implementation (the reference for kReference).
const PixelKernelTable& TableOf(PixelKernelImpl impl, PixelKernelSet set);

// The constants a kernel call may take.
struct KernelArgs {
  int32_t f = 256;
  int32_t g = 256;
  int32_t t = 0;
  int32_t k = 256;
  uint32_t value = 0;
};

enum class Shape : uint8_t {
  kFill,      // dst only
  kRow,       // dst and src
  kMasked,    // dst, src and mask (slot 7)
  kLerpRows,  // out, a, b (slot 8): dst is out, src is a, aux is b
};

struct KernelSlot {
  int slot;
  const char* name;
  Shape shape;
  bool perPixel;  // the pixel kernels; their partial last pixel is left alone
  void (*run)(const PixelKernelTable& t, uint8_t* dst, const uint8_t* src, const uint8_t* aux, const KernelArgs& a,
              int32_t n);
};

// Every built slot, in slot order (slot 21 is not built).
const std::vector<KernelSlot>& AllSlots();
const KernelSlot& SlotByNumber(int slot);

std::string DescribeBytes(const uint8_t* p, int32_t n);

}  // namespace kt
