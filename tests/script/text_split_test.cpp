// The CSV and line splitters on their own: fields, counts and lines of small files, line ends of every kind and
// Shift-JIS bytes that look like separators.
#include "script/text_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Fields(const std::string& file) {
  std::vector<std::string> out;
  SplitCsvFields(file, [&](std::string_view f) { out.emplace_back(f); });
  return out;
}

std::vector<std::string> Lines(const std::string& file, int64_t max = 100) {
  std::vector<std::string> out;
  SplitTextLines(file, max, [&](int64_t k, std::string_view t) {
    EXPECT_EQ(k, static_cast<int64_t>(out.size()));
    out.emplace_back(t);
  });
  return out;
}

using V = std::vector<std::string>;

TEST(CsvSplit, FieldsAndCounts) {
  const struct {
    std::string file;
    V fields;
    int64_t count;
  } cases[] = {
      {"a,\"b,c\" ,d", {"a", "\"b,c\" ", "d"}, 3},
      {"  a, b ,c", {"a", "b ", "c"}, 3},
      {"   ", {""}, 0},
      {"", {""}, 0},
      {"x,y\nz", {"x", "y"}, 3},  // a line without a comma stores nothing but counts one
      {",a", {"", "a"}, 2},
      {"a,'b,c',d", {"a", "'b,c'", "d"}, 3},
      {"a,b\r\n\r\nc,d\r\n", {"a", "b", "", "c", "d", ""}, 4},
      {"a,b\rc,d\ne,f", {"a", "b", "c", "d", "e", "f"}, 6},
      {"a,\"open\nb,c", {"a", "\"open", "b", "c"}, 4},  // a line end closes every quote
      {"\t,\t", {"", ""}, 2},
      // 0x95 0x5C ("表") and 0x81 0x43 (a full-width comma) hold no separator.
      {"\x95\x5C,\x81\x43", {"\x95\x5C", "\x81\x43"}, 2},
      {"a,\x95", {"a", "\x95"}, 2},      // a lead byte as the file's last byte
      {"a,\x95\n", {"a", "\x95\n"}, 2},  // a lead byte takes any byte after it, a line end too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Fields(c.file), c.fields);
    EXPECT_EQ(CountCsvFields(c.file), c.count);
  }
}

TEST(CsvSplit, LongFieldIsCutAtACharacter) {
  const V f = Fields("," + std::string(5000, 'x') + "," + std::string(4094, 'y') + "\x88\x9F,");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], std::string(kCsvFieldMax, 'x'));
  EXPECT_EQ(f[2], std::string(4094, 'y'));  // the double-byte character would pass the limit
  EXPECT_EQ(f[3], "");
}

TEST(LineSplit, LinesAndTheEndMark) {
  const struct {
    std::string file;
    int64_t max;
    V lines;
  } cases[] = {
      {"x\r\ny", 100, {"x\r", "y\r", "", ""}},
      {"x\r\n", 100, {"x\r", "\r", "", ""}},
      {"", 100, {"\r", "", ""}},
      {"a\rb\nc\r\n\nd", 100, {"a\r", "b\r", "c\r", "\r", "d\r", "", ""}},
      {"a\nb\nc", 2, {"a\r", "b\r", "", ""}},  // the walk stops at the size
      {"a\nb", 0, {"", ""}},
      {"\x95\x5C\n\x83", 100, {"\x95\x5C\r", "\x83\r", "", ""}},
      {"\x83\n", 100, {"\x83\n\r", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Lines(c.file, c.max), c.lines);
  }
}

TEST(LineSplit, LongLineIsCutAtACharacter) {
  std::string line(4093, 'x');
  line += "\x88\x9Fzz";  // the double-byte character would end at 4,095: it and what follows are cut
  const V lines = Lines(line + "\nnext");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(4093, 'x') + "\r");
  EXPECT_EQ(lines[1], "next\r");
}

}  // namespace
