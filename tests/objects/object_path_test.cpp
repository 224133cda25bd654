#include "objects/object_path.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

struct PathCase {
  std::string name;
  std::string out;  // expected path
  int result;
};

class ResolvePathTest : public GraphicsTest {};

TEST_F(ResolvePathTest, FromCurrentPathW0) {
  const PathCase cases[] = {
      {"a", "W0/a", 0},                     // relative
      {"a/", "W0/a", 1},                    // trailing '/': a group, without the '/'
      {"a/b/", "W0/a/b", 1},
      {"../a", "a", 0},                     // '..' leaves the current group
      {"../../x", "x", 0},                  // and stops at the top
      {"../", "", 0},                       // up to the top itself
      {":M0/x", "M0/x", 0},                 // ':' is absolute
      {":/M0/x", "M0/x", 0},                // and may be followed by '/'
      {":", "", 0},                         // the top of the kind
      {":/", "", 0},
      {"b/./c", "W0/b/c", 0},               // './' is dropped
      {"./a", "W0/a", 0},
      {"./", "W0", 1},
      {"/a", "W0/a", 0},                    // a leading '/' does not make a path absolute
      {"", "W0/", 0},                       // the empty name joins as it stands
      {"a/..", "W0/a/..", 0},               // a lone '..' at the end is a name
      {".hidden", "W0/.hidden", 0},         // so is a name that begins with a dot
      {"x/../y", "W0/y", 0},
      {"a b", "W0/a b", 0},                 // a plain name is not checked for spaces
      {"\x81/a", "W0/\x81/a", 0},           // a lead byte takes the '/' with it: no separator here
      {"\x82\xa0/b", "W0/\x82\xa0/b", 0},   // a double-byte name before a real '/'
  };
  for (const PathCase& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(ResolveObjectPath(out, c.name, "W0", false), c.result) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
  EXPECT_FALSE(Aborted());
}

TEST_F(ResolvePathTest, EmptyCurrentPath) {
  const PathCase cases[] = {
      {"a", "a", 0},
      {"a/", "a", 1},
      {"/a", "a", 0},
      {"../a", "a", 0},
  };
  for (const PathCase& c : cases) {
    std::string out;
    EXPECT_EQ(ResolveObjectPath(out, c.name, "", false), c.result) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST_F(ResolvePathTest, SpaceInAPathIsAnError) {
  std::string out = "kept";
  EXPECT_EQ(ResolveObjectPath(out, "a/b c", "W0", false), -1);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(LastReport(), "E100242 [W0/a/b c]");
  EXPECT_TRUE(Aborted());
}

TEST_F(ResolvePathTest, SpacesAllowedWhenAsked) {
  std::string out;
  EXPECT_EQ(ResolveObjectPath(out, "a/b c", "W0", true), 0);
  EXPECT_EQ(out, "W0/a/b c");
  EXPECT_FALSE(Aborted());
}

// A name resolved again, right after itself, under another current path or with spaces no longer allowed, gives
// what it gives the first time.
TEST_F(ResolvePathTest, TheSameNameAgainInAnotherPlace) {
  const struct {
    const char* name;
    const char* current;
    bool spaces;
    const char* out;
    int result;
  } cases[] = {
      {"x/../y", "W0", false, "W0/y", 0},  {"x/../y", "W0", false, "W0/y", 0},   {"x/../y", "W1", false, "W1/y", 0},
      {"x/../y/", "W1", false, "W1/y", 1}, {"a/b c", "W0", true, "W0/a/b c", 0}, {"a/b c", "W0", false, "kept", -1},
  };
  for (const auto& c : cases) {
    std::string out = "kept";
    EXPECT_EQ(ResolveObjectPath(out, c.name, c.current, c.spaces), c.result) << c.name << " in " << c.current;
    EXPECT_EQ(out, c.out) << c.name << " in " << c.current;
  }
}

// The longest path is 259 bytes on both branches; one more is an error and `out` keeps what it held.
TEST_F(ResolvePathTest, OverLongPathsAreRefusedOnBothBranches) {
  struct LengthCase {
    std::string name;
    int result;
  };
  const std::string a256(256, 'a');
  const LengthCase cases[] = {
      {a256, 0},                            // "W0/" + 256 = 259
      {a256 + "a", -1},                     // 260, plain name
      {":" + std::string(259, 'b'), 0},     // absolute, 259
      {":" + std::string(260, 'b'), -1},    // absolute, 260
      {"x/" + std::string(254, 'c'), 0},    // "W0/x/" + 254 = 259
      {"x/" + std::string(255, 'c'), -1},   // 260 before the '.' elements are folded
      {"./" + std::string(2000, 'd'), -1},  // far beyond any buffer
  };
  for (const LengthCase& c : cases) {
    std::string out = "kept";
    EXPECT_EQ(ResolveObjectPath(out, c.name, "W0", false), c.result) << c.name.size();
    if (c.result < 0) {
      EXPECT_EQ(out, "kept");
      EXPECT_EQ(LastReport().rfind("E100242 [", 0), 0u);
    } else {
      EXPECT_LE(out.size(), kObjectPathMax);
    }
  }
}

TEST(PathHelpers, SlashesAtCharacterStartsOnly) {
  std::string p = "a/\x81/b/c";
  EXPECT_EQ(FindPathSlash(p, 0), 1u);
  EXPECT_EQ(FindPathSlash(p, 2), 5u);  // the '/' after 0x81 is its trail byte
  EXPECT_EQ(LastElementStart(p), 6u);
  EXPECT_EQ(LastElementStart("abc"), 0u);
  EXPECT_EQ(g_PathControlChars['.'] + g_PathControlChars['/'] + g_PathControlChars[':'], 3);
  EXPECT_EQ(g_PathControlChars['\\'] + g_PathControlChars[' '] + g_PathControlChars[0x81], 0);
}

}  // namespace
