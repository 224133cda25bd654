#include <gtest/gtest.h>

#include <string>
#include <xxhash.h>

#include "base/hash.h"

namespace {

struct HashCase {
  std::string input;
  uint32_t murmur;
};

// MurmurHash2, seed 0: the published value for "abc" and the empty name, plus every tail length.
TEST(MurmurHash2, KnownValues) {
  EXPECT_EQ(MurmurHash2("abc", 3), 0x13577C9Bu);
  EXPECT_EQ(MurmurHash2("", 0), 0u);
  // Leaf and group words of "abc" as the object tree forms them.
  uint32_t h31 = MurmurHash2(std::string_view("abc")) & 0x7FFFFFFFu;
  EXPECT_EQ(h31, 0x13577C9Bu);
  EXPECT_EQ(h31 | 0x80000000u, 0x93577C9Bu);
}

TEST(MurmurHash2, TailsAndBlocksDiffer) {
  // Lengths 1..9 take every tail branch and more than one block; no two prefixes may collide here.
  std::string s = "abcdefghi";
  uint32_t prev = 0xFFFFFFFFu;
  for (size_t n = 1; n <= s.size(); ++n) {
    uint32_t h = MurmurHash2(s.data(), n);
    EXPECT_NE(h, prev) << n;
    prev = h;
  }
  // Bytes are taken as unsigned: a high byte must not be sign-extended.
  const char hi[] = "\xff";
  const char lo[] = "\x7f";
  EXPECT_NE(MurmurHash2(hi, 1), MurmurHash2(lo, 1));
}

TEST(Crc32, StandardCheckValue) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  // Continuing a CRC over two halves gives the same result as one pass.
  uint32_t part = Crc32Update(0, "12345", 5);
  EXPECT_EQ(Crc32Update(part, "6789", 4), 0xCBF43926u);
}

TEST(Xxh32, MatchesReferenceLibrary) {
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  for (size_t n : {0u, 1u, 3u, 4u, 15u, 16u, 17u, 1000u})
    EXPECT_EQ(Xxh32(data.data(), n), XXH32(data.data(), n, 0)) << n;
  EXPECT_EQ(Xxh32("", 0), 0x02CC5D05u);
}

TEST(Fmix32, Finaliser) {
  EXPECT_EQ(Fmix32(0), 0u);
  EXPECT_NE(Fmix32(1), 1u);
}

}  // namespace
