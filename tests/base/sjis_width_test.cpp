// Width and case correspondences of code page 932, checked against glibc's iconv where the code page decides.
#include "base/sjis_width.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "base/engine_random.h"

namespace {

// The CP932 code of one Unicode character (UTF-8 in), or 0 when iconv has none.
uint16_t Cp932Of(const std::string& utf8) {
  // A converter is opened for each call and closed before any use of the result, so no state is
  // carried between characters.
  iconv_t cd = iconv_open("CP932", "UTF-8");
  // A converter that cannot be opened yields 0, which the ASSERT_NE in the caller then reports.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char out[8] = {};
  // iconv takes a non-const pointer but only reads the input. It advances in and o, and lowers the
  // two counts, as it converts.
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = sizeof out;
  char* o = out;
  const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // Only a two-byte result is accepted: single-byte outputs and failed conversions both give 0.
  if (r == static_cast<size_t>(-1) || o - out != 2) return 0;
  // The lead byte goes in the high 8 bits. Each char is cast through uint8_t so that a byte of
  // 0x80 or above is not sign-extended.
  return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
}

// Writes the two- or three-byte UTF-8 form. Example: 0xFF01 gives 0xE0|0xF = 0xEF, then 0x80|0x3C
// = 0xBC, then 0x80|0x01 = 0x81.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

TEST(SjisWidth, AsciiBecomesTheCodePagesFullWidthForm) {
  // Five characters take the form a Japanese keyboard means instead of the full-width Unicode one.
  const struct {
    char ch;
    uint16_t full;
  } kExceptions[] = {{'"', 0x8168}, {'\'', 0x8166}, {'\\', 0x818F}, {'`', 0x8165}, {'~', 0x8150}};
  // Space is checked apart from the loop because its full-width form is U+3000, not 0xFEE0 + 0x20.
  EXPECT_EQ(HalfToFullWidthChar(' '), 0x8140);
  EXPECT_EQ(FullToHalfWidthChar(0x8140), ' ');
  // Adding 0xFEE0 maps '!'..'~' onto the Unicode full-width forms U+FF01..U+FF5E, whose CP932
  // codes iconv supplies.
  for (int ch = '!'; ch <= '~'; ++ch) {
    SCOPED_TRACE(ch);
    uint16_t want = Cp932Of(Utf8(static_cast<char32_t>(0xFEE0 + ch)));
    for (const auto& e : kExceptions)
      if (e.ch == ch) want = e.full;
    ASSERT_NE(want, 0);
    EXPECT_EQ(HalfToFullWidthChar(static_cast<uint8_t>(ch)), want);
    // The reverse mapping must return the ASCII byte, including for the five exceptions.
    EXPECT_EQ(FullToHalfWidthChar(want), ch);  // and back
  }
}

TEST(SjisWidth, KanaAndBytesWithoutAFullForm) {
  const struct {
    uint8_t ch;
    uint16_t full;
  } cases[] = {
      {0xA1, 0x8142}, {0xA2, 0x8175}, {0xA4, 0x8141}, {0xA5, 0x8145}, {0xA6, 0x8392}, {0xA7, 0x8340}, {0xB0, 0x815B},
      {0xB1, 0x8341}, {0xB6, 0x834A}, {0xCA, 0x836E}, {0xDC, 0x838F}, {0xDD, 0x8393}, {0xDE, 0x814A}, {0xDF, 0x814B},
      {'\t', 0},      {0x7F, 0},      {0x80, 0},      {0xA0, 0},      {0xFD, 0},      {0xFF, 0},      {0x00, 0},
  };
  // Rows with 0 are bytes that have no full-width form: control bytes, 0x7F, 0x80, 0xA0 and bytes
  // above 0xDF.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ch);
    EXPECT_EQ(HalfToFullWidthChar(c.ch), c.full);
  }
  // Every half-width kana is the compatibility form of its full-width character.
  for (int ch = 0xA1; ch <= 0xDD; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(FullToHalfWidthChar(HalfToFullWidthChar(static_cast<uint8_t>(ch))), ch);
  }
}

TEST(SjisWidth, FullWidthKanaLoseTheirMarks) {
  const struct {
    uint16_t code;
    uint8_t half;
  } cases[] = {
      {0x834B, 0xB6}, {0x8370, 0xCA}, {0x8371, 0xCB}, {0x82AA, 0xB6}, {0x82A0, 0xB1}, {0x8340, 0xA7},
      {0x8362, 0xAF}, {0x8383, 0xAC}, {0x838E, 0xDC}, {0x82EC, 0xDC}, {0x8395, 0xB6}, {0x8396, 0xB9},
      {0x8390, 0xB2}, {0x82EF, 0xB4}, {0x8394, 0xB3}, {0x82F0, 0xA6}, {0x8393, 0xDD}, {0x815B, 0xB0},
      {0x814A, 0xDE}, {0x837F, 0},    {0x8397, 0},    {0x889F, 0},    {0x829E, 0},    {0x82F2, 0},
  };
  // Several codes map to one byte, for example 0x834B, 0x82AA and 0x8395 all give 0xB6, so the
  // reverse of FullToHalfWidthChar cannot recover each one. Rows with 0 have no half-width form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FullToHalfWidthChar(c.code), c.half);
  }
}

TEST(SjisWidth, DoubleByteLetterCase) {
  const struct {
    uint16_t lower, upper;
  } pairs[] = {{0x8281, 0x8260}, {0x829A, 0x8279}, {0x83BF, 0x839F}, {0x8470, 0x8440},
               {0x847E, 0x844E}, {0x8480, 0x844F}, {0x8491, 0x8460}, {0xFA40, 0x8754}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.lower);
    EXPECT_EQ(UpperCaseDoubleByte(p.lower), p.upper);
    EXPECT_EQ(LowerCaseDoubleByte(p.upper), p.lower);
  }
  // 0xEEEF shares the capital 0x8754 with 0xFA40. Lowering 0x8754 gives 0xFA40, as the table row
  // requires.
  EXPECT_EQ(UpperCaseDoubleByte(0xEEEF), 0x8754);
  EXPECT_EQ(UpperCaseDoubleByte(0x889F), 0x889F);  // a kanji has no case
  EXPECT_EQ(LowerCaseDoubleByte(0x8281), 0x8281);  // already small
  EXPECT_EQ(UpperCaseDoubleByte(0x8260), 0x8260);  // already a capital
  // 0x847F lies between the lower-case entries 0x847E and 0x8480 and is left unchanged.
  EXPECT_EQ(LowerCaseDoubleByte(0x847F), 0x847F);
}

// From state {1,2,3,4} the first output is rotl(1+4, 7) + 1 = 640 + 1 = 641. The state is checked
// after all six steps.
TEST(EngineRandom, Xoshiro128PlusPlusKnownAnswer) {
  std::array<uint32_t, 4> s = {1, 2, 3, 4};
  const uint32_t want[] = {641, 1573767, 3222811527u, 3517856514u, 836907274, 4247214768u};
  for (uint32_t w : want) EXPECT_EQ(Xoshiro128PlusPlus(s), w);
  EXPECT_EQ(s, (std::array<uint32_t, 4>{1110993931, 286554632, 2431677446u, 2165318166u}));
}

}  // namespace
