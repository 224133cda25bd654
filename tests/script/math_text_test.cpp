// The text calculator: precedence, its stops, and the integer edges.
#include "script/math_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MathText, Values) {
  const struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"2+3*4", 14},
      {"(2+3)*4", 20},
      {"-2*3+1", -5},  // the sign applies to the first term only
      {"7/0", 7},
      {"7%0", 7},
      {"10-", 10},
      {"x+1", 0},
      {"", 0},
      {"  12 \n5", 12},
      {"\t1 + 2\t* 3", 7},
      {"(1+2", 3},  // a missing ')' is accepted
      {"2*(3+4))+5", 14},
      {"1+)2", 1},  // a token that is no factor ends the evaluation
      {"1++2", 3},  // an operator where a factor belongs counts 0 and is read again
      {"2*x*3", 0},
      {"-7/2", -3},
      {"-7%2", -1},
      {"(-9223372036854775807-1)/(-1)", INT64_MIN},
      {"(-9223372036854775807-1)%(-1)", 0},
      {"9223372036854775807+1", INT64_MIN},
      {"18446744073709551615", -1},  // digit runs wrap modulo 2^64
      {"1234567890123456789012345", 0x0F36A6443DE2DF79 /* 25 digits, modulo 2^64 */},
      {"3\r+4", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EvalMathText(c.text), c.want);
  }
}

TEST(MathText, LongTextsAreCut) {
  // Beyond 1,023 bytes nothing counts; a digit run keeps its first 127 digits.
  std::string text(1022, ' ');
  text += "5+1";
  EXPECT_EQ(EvalMathText(text.c_str()), 5);
  std::string deep(5000, '(');
  EXPECT_EQ(EvalMathText((deep + "1").c_str()), 0);
  std::string digits(200, '0');
  digits[0] = '1';  // 1 followed by 126 kept zeros wraps to 0 (10^126 is a multiple of 2^64)
  EXPECT_EQ(EvalMathText(digits.c_str()), 0);
  EXPECT_EQ(EvalMathText((std::string(200, '0') + "7").c_str()), 0);
}

}  // namespace
