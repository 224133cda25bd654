#include "core/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(TextFormat, TypedConversions) {
  struct Case {
    std::string expected;
    std::string got;
  };
  const Case cases[] = {
      {"X=9000, Y=10", FormatUtf8("X=%d, Y=%d", 9000, 10)},
      {"[  7]", FormatUtf8("[%3d]", 7)},
      {"[07]", FormatUtf8("[%02d]", 7)},
      {"ff FF", FormatUtf8("%x %X", 255u, 255)},
      {"1.50", FormatUtf8("%.2f", 1.5)},
      {"-5", FormatUtf8("%lld", static_cast<int64_t>(-5))},
      {"a|b", FormatUtf8("%s|%s", "a", Utf8Text{"b"})},
      {"100%", FormatUtf8("100%%")},
      {"%d", FormatUtf8("%d")},          // no argument: stays as text
      {"12", FormatUtf8("%s", 12)},      // a number for a text conversion
      {"abc", FormatUtf8("%d", "abc")},  // a text for a number conversion
      {"%n", FormatUtf8("%n", 1)},       // never a write through an argument
      {"[   x]", FormatUtf8("[%*s]", 4, "x")},
      {"テ", FormatUtf8("%s", "\x83\x65")},  // Shift-JIS argument into UTF-8 output
      {"4294967295 10", FormatUtf8("%u %o", 4294967295u, 8)},
      {"18446744073709551615", FormatUtf8("%u", -1)},
      {"2 3.000000", FormatUtf8("%i %f", 2.7, 3)},  // each number converted to the conversion's kind
      {"1.500000e+00 0.5", FormatUtf8("%e %g", 1.5, 0.5)},
      {"    a", FormatUtf8("%5.1f", "abc")},  // a text for a float conversion keeps width and precision
      {"A|x|", FormatUtf8("%c|%c|%c", 65, "xyz", "")},
      {"0xff", FormatUtf8("%p", 255u)},
      {"b", FormatUtf8("%S", "b")},
      {"1.00", FormatUtf8("%.*f", 2, 1.0)},
      {"1.500000", FormatUtf8("%.*f", -1, 1.5)},                                 // a negative precision is none
      {"[7  ]", FormatUtf8("[%*d]", -3, 7)},                                     // a negative width aligns left
      {"[7" + std::string(4095, ' ') + "]", FormatUtf8("[%*d]", INT64_MIN, 7)},  // the widest, never overflowed
      {"%*d", FormatUtf8("%*d", 3)},                                             // the width takes an argument too
      {"-9", FormatUtf8("%I64d", static_cast<int64_t>(-9))},
      {"%5%", FormatUtf8("%5%", 1)},    // not a conversion: stays as text
      {"a%-5", FormatUtf8("a%-5", 1)},  // cut off before its conversion
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(TextFormat, ShiftJisFormatKeepsTrailBytes) {
  // 0x83 0x25 is not valid Shift-JIS text but shows the rule: a '%' that is a trail byte is no conversion.
  std::string fmt = "\x83\x25" "d%d";
  const FormatArg args[] = {FormatArg(3)};
  EXPECT_EQ(FormatText(fmt, args, TextEncoding::kSjis), "\x83\x25" "d3");
  const FormatArg utf8[] = {FormatArg(Utf8Text{"テ"})};
  EXPECT_EQ(FormatText("%s", utf8, TextEncoding::kSjis), "\x83\x65");  // a UTF-8 argument into Shift-JIS output
}

TEST(TextFormat, CutUtf8KeepsCharactersWhole) {
  EXPECT_EQ(CutUtf8("aテ", 3), "a");
  EXPECT_EQ(CutUtf8("aテ", 4), "aテ");
  EXPECT_EQ(CutUtf8("abc", 2), "ab");
}

}  // namespace
