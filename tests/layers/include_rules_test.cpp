/*
 * Tests the layer checker three ways. It runs the repository's own cmake/layers.txt over its tree,
 * and it runs fixture files whose marked lines must be reported. It also runs a small inline table
 * with hand-written cases for single files, the tree walk and table errors. QV_SOURCE_DIR is the
 * root for the real table, the fixtures and the tree walk. Messages are compared as whole strings,
 * so any change to CheckFile's wording shows up here.
 */
#include "tests/layers/include_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Throws rather than returning empty, so a missing file cannot pass as an empty, error-free text.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Newline-joins messages so that a failure prints every one of them.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

layers::Table repo_table() { return layers::ParseLayerTable(read_text(fs::path(QV_SOURCE_DIR) / "cmake/layers.txt")); }

// Table errors stop the test before the walk, because rows lost to a broken table would produce
// misleading include errors.
TEST(IncludeRules, RepositoryFollowsLayerTable) {
  const layers::Table table = repo_table();
  ASSERT_THAT(table.errors, IsEmpty()) << joined(table.errors);
  const auto errors = layers::CheckTree(table, QV_SOURCE_DIR);
  EXPECT_TRUE(errors.empty()) << errors.size() << " include errors:\n" << joined(errors);
}

// Fixtures mark the lines that must be reported; each report must name the file, the line and the header.
struct Fixture {
  // Name of the fixture inside tests/layers/fixtures.
  const char* file;
  // Path handed to CheckFile: it picks the row the fixture is judged by and prefixes each message.
  const char* pretend_path;
};
class FixtureTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(FixtureTest, ReportsMarkedLines) {
  const Fixture f = GetParam();
  const std::string text = read_text(fs::path(QV_SOURCE_DIR) / "tests/layers/fixtures" / f.file);
  std::vector<std::string> expected_where, expected_header;
  std::istringstream in(text);
  std::string line;
  // Every line containing `// refused` must be reported, in order. Its header is the text between
  // the first quote or '<' and the next quote or '>'.
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find("// refused") == std::string::npos) continue;
    // Messages start with "path:line: ", using the pretend path and the 1-based line.
    expected_where.push_back(std::string(f.pretend_path) + ":" + std::to_string(n) + ": ");
    const auto open = line.find_first_of("\"<");
    expected_header.push_back(line.substr(open + 1, line.find_first_of("\">", open + 1) - open - 1));
  }
  // A fixture with no marked line would pass trivially.
  ASSERT_FALSE(expected_where.empty());

  const auto errors = layers::CheckFile(repo_table(), f.pretend_path, text);
  // Equal counts plus in-order matching relies on CheckFile reporting in line order.
  ASSERT_EQ(errors.size(), expected_where.size()) << joined(errors);
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_TRUE(errors[i].starts_with(expected_where[i])) << errors[i] << "\nexpected at " << expected_where[i];
    EXPECT_THAT(errors[i], HasSubstr(expected_header[i]));
  }
}

// One fixture checks the upward-layer rule under script/; the other checks the SDL rule under
// core/.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest,
                         ::testing::Values(Fixture{"forbidden_upward.cpp.txt", "script/bad.cpp"},
                                           Fixture{"sdl_in_core.cpp.txt", "core/x.cpp"}));

// The comment lines test '#' stripping. `platform/sdl` is the only sdl row, tools/qvmake gets a
// single header from files, and tests gets `*`. Nothing covers sound or tools/other, so files
// there are reported as missing.
constexpr const char* kTinyTable = R"(# tiny
base: lib
platform: lib base
platform/sdl: lib sdl base platform
core: lib base platform   # trailing comment
files: lib base core
app: lib base platform platform/sdl core files
tools/qvmake: base files/format_keys.h
tests: *
)";

struct FileCase {
  const char* path;
  const char* text;
  std::vector<std::string> errors;
};

// Notable cases: `b.h` from core/sub resolves to `core/sub/b.h`, which core owns, so it passes.
// `// #include` is ignored but `  #  include` is checked. `glob.h` is not an SDL header.
// `platformer` does not fall under `platform`.
TEST(IncludeRules, FileCases) {
  const std::vector<FileCase> cases = {
      {"core/a.cpp", "#include \"base/x.h\"\n#include \"platform/clock.h\"\n", {}},
      {"core/a.cpp", "#include \"core/b.h\"\n#include \"b.h\"\n", {}},
      {"core/sub/a.cpp", "#include \"b.h\"\n#include \"core/c.h\"\n", {}},
      {"base/a.cpp", "\n#include \"core/b.h\"\n", {"base/a.cpp:2: base may not include core/b.h"}},
      {"core/a.cpp",
       "// #include \"app/x.h\"\n  #  include \"app/x.h\"\n",
       {"core/a.cpp:2: core may not include app/x.h"}},
      {"core/a.cpp", "#include \"third_party/x.h\"\n", {"core/a.cpp:1: core may not include third_party/x.h"}},
      // A folder entry does not reach into a subfolder that has its own row.
      {"core/a.cpp",
       "#include \"platform/sdl/backend.h\"\n",
       {"core/a.cpp:1: core may not include platform/sdl/backend.h"}},
      {"app/a.cpp", "#include \"platform/sdl/backend.h\"\n#include \"platform/headless/h.h\"\n", {}},
      {"tools/qvmake/a.cpp",
       "#include \"files/format_keys.h\"\n#include \"files/file_access.h\"\n#include \"base/x.h\"\n#include \"b.h\"\n",
       {"tools/qvmake/a.cpp:2: tools/qvmake may not include files/file_access.h"}},
      {"platform/sdl/a.cpp", "#include <SDL.h>\n#include <GL/gl.h>\n#include \"platform/x.h\"\n", {}},
      {"platform/headless/a.cpp",
       "#include <SDL.h>\n#include \"platform/x.h\"\n",
       {"platform/headless/a.cpp:1: SDL or GL header <SDL.h> outside platform/sdl/"}},
      {"core/a.cpp", "#include <epoxy/gl.h>\n", {"core/a.cpp:1: SDL or GL header <epoxy/gl.h> outside platform/sdl/"}},
      {"core/a.cpp",
       "#include <EGL/egl.h>\n#include <KHR/khrplatform.h>\n#include <glob.h>\n#include <SDL_timer.h>\n",
       {"core/a.cpp:1: SDL or GL header <EGL/egl.h> outside platform/sdl/",
        "core/a.cpp:2: SDL or GL header <KHR/khrplatform.h> outside platform/sdl/",
        "core/a.cpp:4: SDL or GL header <SDL_timer.h> outside platform/sdl/"}},
      {"tests/x/a.cpp", "#include \"app/x.h\"\n#include \"core/y.h\"\n", {}},
      {"tools/other/a.cpp", "", {"tools/other/a.cpp: folder missing from the layer table"}},
      {"platformer/a.cpp", "", {"platformer/a.cpp: folder missing from the layer table"}},
  };
  const layers::Table table = layers::ParseLayerTable(kTinyTable);
  ASSERT_THAT(table.errors, IsEmpty()) << joined(table.errors);
  // EXPECT rather than ASSERT, so every failing case is reported in one run.
  for (const FileCase& c : cases)
    EXPECT_THAT(layers::CheckFile(table, c.path, c.text), ElementsAreArray(c.errors)) << c.path << ":\n" << c.text;
}

TEST(IncludeRules, TreeWalkSkipsHiddenBuildAndFixtures) {
  // A random suffix keeps runs from sharing a directory.
  const fs::path root = fs::temp_directory_path() / ("qv_layers_" + std::to_string(std::random_device{}()));
  // Expected outcome: notes.txt is not a source file. The `.inc` file and core/build are checked,
  // because only top-level build folders are pruned. `.git`, build-debug and fixtures are skipped,
  // and sound has no row.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"base/ok.cpp", "#include \"base/ok.h\"\n"},
      {"base/ok.h", ""},
      {"sound/mixer.cpp", ""},
      {"sound/notes.txt", "#include \"app/x.h\"\n"},
      {"core/deep/k.inc", "#include \"app/x.h\"\n"},
      {"core/build/x.h", "#include \"app/x.h\"\n"},
      {".git/hook.cpp", ""},
      {"build-debug/gen.cpp", ""},
      {"tests/layers/fixtures/bad.cpp", "#include <SDL.h>\n"},
  };
  for (const auto& [path, text] : files) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
  const auto errors = layers::CheckTree(layers::ParseLayerTable(kTinyTable), root);
  // The tree is removed before the expectation, so a failure leaves nothing behind.
  fs::remove_all(root);
  // Listed in sorted path order: `core/build` sorts before `core/deep`.
  EXPECT_THAT(errors, ElementsAreArray({"core/build/x.h:1: core may not include app/x.h",
                                        "core/deep/k.inc:1: core may not include app/x.h",
                                        "sound/mixer.cpp: folder missing from the layer table"}));
}

TEST(IncludeRules, TableErrorsAreReported) {
  // Each text has exactly one fault: a missing colon, an empty folder before the colon, and a
  // repeated row.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"base lib\n", "line 1: row without a colon"},
      {"# note\nbase: lib\n: core\n", "line 3: bad folder name"},
      {"base: lib\nbase: core\n", "line 2: second row for base"},
  };
  for (const auto& [text, message] : cases) {
    const auto errors = layers::ParseLayerTable(text).errors;
    ASSERT_EQ(errors.size(), 1u) << text << joined(errors);
    EXPECT_THAT(errors[0], HasSubstr(message));
  }
}

}  // namespace
