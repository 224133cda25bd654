// Blocks made ready in advance: taken only by a request of the same rounded size, bounded in number and size, and
// freed on release.
#include "base/pixel_alloc.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMiB = size_t{1} << 20;

class PreparedBlockTest : public ::testing::Test {
 protected:
  void TearDown() override { ReleasePreparedBlocks(); }
};

TEST_F(PreparedBlockTest, ARequestOfTheSameSizeTakesTheBlockMadeReady) {
  const size_t picture = 1280 * 720 * 4;
  PrepareUnclearedBlock(picture);
  ASSERT_EQ(PreparedBlockCountForTests(), 1u);
  // Another size is served as usual and leaves the prepared block alone; so does a plain uncleared request.
  void* other = AllocUnclearedPrepared(picture + 64);
  void* plain = AllocUncleared(picture);
  EXPECT_EQ(PreparedBlockCountForTests(), 1u);
  // The same size rounded (the last partial 32-byte unit) takes it, and the whole block is usable.
  auto* block = static_cast<uint8_t*>(AllocUnclearedPrepared(picture - 5));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(PreparedBlockCountForTests(), 0u);
  std::memset(block, 0xAB, picture - 5);
  FreeZeroed(block);
  FreeZeroed(plain);
  FreeZeroed(other);
  // With none left, the request is served as usual.
  void* fresh = AllocUnclearedPrepared(picture);
  EXPECT_NE(fresh, nullptr);
  FreeZeroed(fresh);
}

TEST_F(PreparedBlockTest, SmallBlocksAreNotKeptAndTheTotalIsBounded) {
  PrepareUnclearedBlock(0);
  PrepareUnclearedBlock(kMiB - 64);
  EXPECT_EQ(PreparedBlockCountForTests(), 0u);
  for (int i = 0; i < 40; ++i) PrepareUnclearedBlock(2 * kMiB);
  EXPECT_EQ(PreparedBlockCountForTests(), 32u);  // 64 MiB
  ReleasePreparedBlocks();
  EXPECT_EQ(PreparedBlockCountForTests(), 0u);
  // Released room can be used again.
  PrepareUnclearedBlock(2 * kMiB);
  EXPECT_EQ(PreparedBlockCountForTests(), 1u);
}

// A block made ready has its pages in memory before it is taken: the copy into it must not stop on page faults.
TEST_F(PreparedBlockTest, APreparedBlockIsInMemoryBeforeItIsTaken) {
  const size_t picture = 1280 * 720 * 4;
  PrepareUnclearedBlock(picture);
  auto* block = static_cast<uint8_t*>(AllocUnclearedPrepared(picture));
  ASSERT_NE(block, nullptr);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Whole pages inside the block only: its first and last pages may be shared with other memory.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + picture) / page * page;
  std::vector<unsigned char> resident((end - first) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
  size_t missing = 0;
  for (unsigned char r : resident) missing += (r & 1) ? 0 : 1;
  EXPECT_EQ(missing, 0u) << "of " << resident.size() << " pages";
  FreeZeroed(block);
}

}  // namespace
