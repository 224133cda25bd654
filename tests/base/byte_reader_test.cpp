/*
 * Tests ByteReader's little-endian reads, its failure state that stays set, and its bounds checks
 * on counts and ranges that cannot overflow. It also tests the wrapping, checked, saturating and
 * double-to-integer helpers of checked_int. Table-driven tests pick the helper by an operator
 * string and print the failing row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/checked_int.h"

namespace {

TEST(ByteReader, ReadsLittleEndianAndStaysFailed) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 'h', 'i', 0, 0xAA};
  ByteReader r(data, sizeof data);
  uint8_t a;
  uint16_t b;
  uint32_t c;
  ASSERT_TRUE(r.U8(a) && r.U16(b) && r.U32(c));
  EXPECT_EQ(a, 0x01);
  // The bytes 0x02 and 0x03 come next and are read low byte first, giving 0x0302.
  EXPECT_EQ(b, 0x0302);
  EXPECT_EQ(c, 0x07060504u);
  std::string_view text;
  // Seven bytes have been read, so Skip(2) passes 0x08 and 0x09 and lands on 'h'. CString stops at
  // the NUL, which leaves only 0xAA.
  ASSERT_TRUE(r.Skip(2) && r.CString(text));
  EXPECT_EQ(text, "hi");
  uint32_t more;
  EXPECT_FALSE(r.U32(more));  // one byte left
  uint8_t last;
  EXPECT_FALSE(r.U8(last));   // once failed, always failed
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, CountsAndRangesNeverOverflow) {
  std::vector<uint8_t> data(16);
  ByteReader r(data.data(), data.size());
  EXPECT_TRUE(r.FitsItems(4, 4));
  EXPECT_FALSE(r.FitsItems(5, 4));
  // max times 12 would wrap in 64 bits to a small product, so FitsItems must refuse it.
  EXPECT_FALSE(r.FitsItems(std::numeric_limits<uint64_t>::max(), 12));
  // A zero-length range that starts exactly at the end still fits. At offset 15, two bytes would
  // reach byte 17 of 16.
  EXPECT_TRUE(r.FitsRange(16, 0));
  EXPECT_FALSE(r.FitsRange(15, 2));
  EXPECT_FALSE(r.FitsRange(std::numeric_limits<uint64_t>::max(), 2));
  EXPECT_FALSE(r.Seek(17));
  // A new reader is made because a failed Seek leaves r failed for every later call.
  ByteReader r2(data.data(), data.size());
  EXPECT_FALSE(r2.Skip(std::numeric_limits<uint64_t>::max()));
  ByteReader r3(data.data(), data.size());
  std::string_view t;
  EXPECT_TRUE(r3.Skip(0));
  data.assign(4, 'x');
  ByteReader r4(data.data(), data.size());
  EXPECT_FALSE(r4.CString(t));  // no NUL inside the data
}

TEST(CheckedInt, WrappingAndDefinedDivision) {
  const int64_t mn = std::numeric_limits<int64_t>::min();
  const int64_t mx = std::numeric_limits<int64_t>::max();
  // Wrap results are taken modulo 2^64: mx+1 comes round to mn, and mx*2 = 2^64-2 is read back as
  // -2.
  EXPECT_EQ(WrapAdd(mx, 1), mn);
  EXPECT_EQ(WrapSub(mn, 1), mx);
  EXPECT_EQ(WrapMul(mx, 2), -2);
  EXPECT_EQ(WrapNeg(mn), mn);
  // mn / -1 is undefined for built-in division. The wrapping form gives mn with remainder 0.
  EXPECT_EQ(WrapDiv(mn, -1), mn);
  EXPECT_EQ(WrapRem(mn, -1), 0);
  // Division truncates toward zero: -7/2 is -3, and the remainder keeps the dividend's sign, -1.
  EXPECT_EQ(WrapDiv(-7, 2), -3);
  EXPECT_EQ(WrapRem(-7, 2), -1);
  int64_t out = 5;
  // On overflow CheckedAdd reports false and leaves out at its earlier 5.
  EXPECT_FALSE(CheckedAdd(mx, 1, out));
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(CheckedMul(3, 4, out));
  EXPECT_EQ(out, 12);
}

// Past either end of the range a result stops at the end it went past; inside, it is exact.
TEST(CheckedInt, SaturatingArithmeticStopsAtTheEndItPassed) {
  const int64_t mn = std::numeric_limits<int64_t>::min();
  const int64_t mx = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* op;
    int64_t a, b, out;
  };
  const Case cases[] = {
      {"+", mx, 1, mx},       {"+", mn, -1, mn},     {"+", mx, mn, -1},      {"+", mn + 1, -1, mn},
      {"+", -1, mn, mn},      {"-", mn, 1, mn},      {"-", 0, mn, mx},       {"-", -1, mn, mx},
      {"-", mx, -1, mx},      {"-", 5, 7, -2},       {"*", mx, 2, mx},       {"*", mn, 2, mn},
      {"*", mn, -1, mx},      {"*", -3, mx, mn},     {"*", 1LL << 32, -(1LL << 31), mn},
      {"*", -7, 100, -700},   {"/", mn, -1, mx},     {"/", mn, 1, mn},       {"/", -7, 2, -3},
      {"neg", mn, 0, mx},     {"neg", mx, 0, -mx},   {"neg", -5, 0, 5},
  };
  for (const Case& c : cases) {
    const std::string op = c.op;
    // Any op other than the four symbols, here "neg", goes to SatNeg, which ignores b.
    const int64_t got = op == "+"   ? SatAdd(c.a, c.b)
                        : op == "-" ? SatSub(c.a, c.b)
                        : op == "*" ? SatMul(c.a, c.b)
                        : op == "/" ? SatDiv(c.a, c.b)
                                    : SatNeg(c.a);
    EXPECT_EQ(got, c.out) << c.a << " " << op << " " << c.b;
  }
}

// NaN, both infinities and values beyond the int64 range all give mn. Finite values in range are
// truncated toward zero, so 12.9 gives 12.
TEST(CheckedInt, DoubleToIntegerHasOneResultForEveryInput) {
  const int64_t mn = std::numeric_limits<int64_t>::min();
  struct Case {
    double in;
    int64_t out;
  };
  const Case cases[] = {
      {12.9, 12},
      {-12.9, -12},
      {std::numeric_limits<double>::quiet_NaN(), mn},
      {std::numeric_limits<double>::infinity(), mn},
      {-std::numeric_limits<double>::infinity(), mn},
      {9.3e18, mn},
      {-9.223372036854775808e18, mn},
      {1e5, 100000},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleToInt64(c.in), c.out) << c.in;
}

}  // namespace
