#include <gtest/gtest.h>

#include <string>

#include "base/sjis.h"

namespace {

// "表" is 0x95 0x5C: its trail byte is '\'. "ソ" is 0x83 0x5C too. "ポ" is 0x83 0x7C ('|').
const std::string kHyou = "\x95\x5C";
const std::string kSo = "\x83\x5C";

TEST(Sjis, CharWidthNeverStepsPastEndOrNul) {
  struct Case {
    std::string text;
    size_t pos;
    size_t width;
  };
  const Case cases[] = {
      {"a", 0, 1},
      {kHyou, 0, 2},
      {"\x95", 0, 1},          // a lead byte at the end stands alone
      {std::string("\x95\0", 2), 0, 1},  // a lead byte before NUL stands alone
      {"", 0, 0},
      {std::string("\0", 1), 0, 0},
      {"ab", 5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SjisCharWidth(c.text, c.pos), c.width) << c.pos;
}

TEST(Sjis, ToLowerKeepsDoubleByteCharactersWhole) {
  // 0x82 0x60 is a full-width 'Ａ': its trail byte is not an ASCII letter, but 0x83 0x41 ('ア') has trail 'A'.
  std::string s = "ABC\x83\x41XYZ";
  ToLowerSjis(s);
  EXPECT_EQ(s, "abc\x83\x41xyz");
  char buf[] = "Q\x83\x41Z";
  ToLowerSjis(buf);
  EXPECT_STREQ(buf, "q\x83\x41z");
}

TEST(Sjis, SeparatorChangesSkipTrailBytes) {
  std::string path = "dir\\" + kHyou + "\\" + kSo + "/x";
  std::string a = path;
  ReplaceSjis(a, '\\', ':');
  EXPECT_EQ(a, "dir:" + kHyou + ":" + kSo + "/x");
  std::string b = path;
  ReplaceSjis(b, '/', '\\');
  EXPECT_EQ(b, "dir\\" + kHyou + "\\" + kSo + "\\x");
}

TEST(Sjis, CutAndFindAtCharacterBoundaries) {
  std::string s = "a" + kHyou + "b";
  EXPECT_EQ(SjisCutLength(s, 2), 1u);  // never splits the double-byte character
  EXPECT_EQ(SjisCutLength(s, 3), 3u);
  EXPECT_EQ(SjisCutLength(s, 100), 4u);
  std::string p = "a\\" + kSo;
  EXPECT_EQ(SjisFindLast(p, '\\'), 1u);
  EXPECT_EQ(SjisFindFirst(kSo + "\\", '\\'), 2u);
}

TEST(Sjis, CopyBoundedRefusesWhatDoesNotFit) {
  char buf[4];
  EXPECT_TRUE(CopyTextBounded(buf, sizeof buf, "abc"));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(CopyTextBounded(buf, sizeof buf, "abcd"));
  EXPECT_STREQ(buf, "");
}

}  // namespace
