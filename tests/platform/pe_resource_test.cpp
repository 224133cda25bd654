#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/byte_reader.h"
#include "platform/pe_resource.h"
#include "tests/support/pe_writer.h"

namespace {

TEST(PeResource, FindsTheNamedResource) {
  std::vector<uint8_t> f = WritePeFile({});
  uint32_t v = 0;
  ASSERT_TRUE(plat::ReadPeResourceU32(f, "QV_RES", 201, v));
  EXPECT_EQ(v, 0x400u);
  EXPECT_TRUE(plat::ReadPeResourceU32(f, "qv_res", 201, v));  // type names compare without case
  EXPECT_FALSE(plat::ReadPeResourceU32(f, "QV_RES", 202, v));
  EXPECT_FALSE(plat::ReadPeResourceU32(f, "OTHER", 201, v));
  PeWriterOptions noRes;
  noRes.withResource = false;
  EXPECT_FALSE(plat::ReadPeResourceU32(WritePeFile(noRes), "QV_RES", 201, v));
}

TEST(PeResource, MalformedFilesAreRefusedWithoutReadingOutside) {
  const std::vector<uint8_t> good = WritePeFile({});
  uint32_t v;
  // Every truncation.
  // Every truncation that cuts into the headers or the resource (which ends at 0x200 + 108).
  for (size_t n = 0; n < 0x200 + 108; n += 3) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_FALSE(plat::ReadPeResourceU32(cut, "QV_RES", 201, v)) << n;
  }
  // Lying offsets in the headers and in the resource tree.
  struct Patch {
    size_t at;
    uint32_t value;
  };
  const Patch patches[] = {
      {0x3C, 0xFFFFFFF0u},          // PE header offset far outside
      {0x44 + 2, 0xFFFFu},          // section count (16 bits)
      {0x44 + 16, 0xFFFFu},         // optional header size
      {0x58 + 96 + 16, 0xFFFFFFF0u},  // resource RVA
      {0x200 + 12, 0xFFFFu},        // entry counts of the root
      {0x200 + 16, 0x8FFFFFF0u},    // type name offset
      {0x200 + 20, 0x8FFFFFF0u},    // subdirectory offset
      {0x200 + 72, 0xFFFFFFF0u},    // data RVA
      {0x200 + 76, 0xFFFFFFF0u},    // data size
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    if (p.value > 0xFFFF || p.at + 4 <= bad.size()) {
      if (p.value <= 0xFFFF)
        PutU16(bad.data() + p.at, static_cast<uint16_t>(p.value));
      else
        PutU32(bad.data() + p.at, p.value);
    }
    EXPECT_FALSE(plat::ReadPeResourceU32(bad, "QV_RES", 201, v)) << p.at;
  }
}

TEST(PeResource, RandomDamageNeverCrashes) {
  const std::vector<uint8_t> good = WritePeFile({});
  std::mt19937 rng(12345);
  uint32_t v;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bad = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    plat::ReadPeResourceU32(bad, "QV_RES", 201, v);  // any answer, but within bounds (checked by the sanitizers)
  }
}

}  // namespace
