/*
 * Tests for the start-value rules. One test runs them over the real build: every object of the
 * listed targets whose source still exists, objdump's symbols of those objects, the allowlist, and
 * each file's source text. A compiled fixture checks that the report holds exactly the names
 * marked "// unlisted:" in its source. The remaining tests feed hand-written text to ParseLists,
 * ParseAllowlist, Check, PlainName and SourceOfObject. SymbolTables and ByFile turn objects into
 * the file-to-names map that Check takes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/start_values/start_value_rules.h"

namespace fs = std::filesystem;
using namespace startvalues;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A path relative to QV_SOURCE_DIR, used both to read the allowlist and as the prefix of its parse
// errors.
constexpr const char* kAllowlist = "tests/start_values/allowlist.txt";

// A file that cannot be opened gives empty text, because the stream copies nothing.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each line ends in a newline, so the failure message shows one finding per line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// objdump's symbol tables of `objects`, demangled; empty when it cannot run.
std::string SymbolTables(const std::vector<std::string>& objects) {
  // Each path is wrapped in single quotes, and an embedded quote becomes '\'' so the shell still
  // sees one word: a'b turns into 'a'\''b'.
  std::string command = "objdump -t -C";
  for (const std::string& o : objects) {
    std::string quoted = "'";
    for (char c : o) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  // objdump's messages land in the same text as the symbols; a nonzero exit status throws all of
  // it away below.
  command += " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A failed run returns empty text, which both tests assert against, so a missing objdump fails
  // loudly and cannot pass with no globals.
  return pclose(p) == 0 ? out : "";
}

// Empty parts are dropped: "a,,b," gives {"a", "b"}.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string part; std::getline(in, part, sep);)
    if (!part.empty()) out.push_back(part);
  return out;
}

// Groups plain names by source file, so the same name in two objects of one file is counted once.
// A non-empty `file` puts every global under it, whatever its object path.
std::map<std::string, std::set<std::string>> ByFile(const std::vector<Global>& globals, const std::string& file = "") {
  std::map<std::string, std::set<std::string>> out;
  for (const Global& g : globals) out[file.empty() ? SourceOfObject(g.object) : file].insert(PlainName(g.name));
  return out;
}

TEST(StartValuesCheck, EveryEngineGlobalIsListedOrAllowed) {
  // The objects of every library the test programs link, whose source is still in the tree (a removed file's object
  // stays in the build folder).
  std::vector<std::string> objects;
  std::map<std::string, std::string> sources;
  // QV_START_VALUES_TARGETS is comma-separated, and each target must have its
  // CMakeFiles/<target>.dir under the build folder.
  for (const std::string& target : Split(QV_START_VALUES_TARGETS, ',')) {
    const fs::path dir = fs::path(QV_TEST_BINARY_DIR) / "CMakeFiles" / (target + ".dir");
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().extension() != ".o") continue;
      const std::string source = SourceOfObject(e.path().string());
      const fs::path path = fs::path(QV_SOURCE_DIR) / source;
      // Objects whose path SourceOfObject cannot map, or whose source file is gone, are skipped
      // together with their globals.
      if (source.empty() || !fs::exists(path)) continue;
      objects.push_back(e.path().string());
      // Keyed by the same relative path that SourceOfObject returns, so Check can find each file's
      // text.
      sources[source] = ReadText(path);
    }
  }
  // Stops a nearly empty build folder from passing with nothing checked.
  ASSERT_GT(objects.size(), 100u);
  const std::string symbols = SymbolTables(objects);
  ASSERT_FALSE(symbols.empty()) << "objdump (binutils) did not read the engine's objects";
  const auto globals = ByFile(MutableGlobals(symbols));
  // The check sees the engine's globals at all: one it must find.
  ASSERT_TRUE(globals.count("platform/sync.cpp") && globals.at("platform/sync.cpp").count("g_AbortAll"));

  std::vector<std::string> errors;
  // Allowlist parse errors get the allowlist's path and are merged with Check's findings, so one
  // expectation reports both.
  const auto allowed = ParseAllowlist(ReadText(fs::path(QV_SOURCE_DIR) / kAllowlist), errors);
  for (std::string& e : errors) e = std::string(kAllowlist) + ": " + e;
  const auto found = Check(globals, sources, allowed, kAllowlist);
  errors.insert(errors.end(), found.begin(), found.end());
  EXPECT_THAT(errors, IsEmpty()) << "Mutable globals that no StartValues list puts back between tests:\n"
                                 << Joined(errors)
                                 << "List each in its file's StartValues (base/start_values.h), or put it with the "
                                    "reason it needs none into "
                                 << kAllowlist;
}

// The fixture, compiled with the build's flags, has globals of each kind; the ones marked "unlisted" must be
// reported, read-only data and statics inside functions never.
TEST(StartValuesCheck, FixtureGlobalsAsCompiled) {
  const std::string fixture = "tests/start_values/fixtures/globals.cpp";
  const std::string text = ReadText(fs::path(QV_SOURCE_DIR) / fixture);
  std::vector<std::string> expected;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t marker = line.find("// unlisted: ");
    if (marker == std::string::npos) continue;
    // The 13 skipped characters are the length of "// unlisted: "; the rest of the line is read as
    // whitespace-separated names.
    std::istringstream names(line.substr(marker + 13));
    for (std::string name; names >> name;) expected.push_back(fixture + ": " + name);
  }
  // Pins the fixture, so a marker that goes missing cannot shrink what is expected.
  ASSERT_EQ(expected.size(), 8u);

  const std::string symbols = SymbolTables({QV_START_VALUES_FIXTURE});
  ASSERT_FALSE(symbols.empty());
  // The fixture's object is filed under the fixture's source path, so Check reads the fixture's
  // text for it.
  const auto globals = ByFile(MutableGlobals(symbols), fixture);
  ASSERT_EQ(globals.size(), 1u);
  const std::set<std::string>& names = globals.begin()->second;
  for (const char* listed : {"g_listedCounter", "g_listedFlag", "g_listedQualified", "g_listedName"})
    EXPECT_TRUE(names.count(listed)) << listed << " not found among the fixture's globals";
  for (const char* never : {"kConstant", "kText", "kTable", "kPointer", "calls", "kLocal", "hiddenCalls"})
    EXPECT_FALSE(names.count(never)) << never << " is no mutable namespace-scope global";

  std::vector<std::string> allowErrors;
  // Three globals are allowed, two of them through one comma entry; none of them may appear among
  // the errors.
  const auto allowed = ParseAllowlist(
      fixture + " g_allowedCounter a reason\n" + fixture + " g_allowedFirst,g_allowedSecond why\n", allowErrors);
  ASSERT_THAT(allowErrors, IsEmpty());
  std::vector<std::string> errors = Check(globals, {{fixture, text}}, allowed, "allow.txt");
  // Comparing the count first prints the whole report on a mismatch; the sort then makes the
  // comparison independent of the marker order.
  ASSERT_EQ(errors.size(), expected.size()) << Joined(errors);
  std::sort(errors.begin(), errors.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_THAT(errors, ElementsAreArray(expected));
}

TEST(StartValuesCheck, ListsInSourceText) {
  struct Case {
    const char* source;
    std::vector<std::string> listed;
  } cases[] = {
      {"const StartValues kStart(CoreStartValues(), g_a, g_b);", {"g_a", "g_b"}},
      {"const StartValues kStart(CoreStartValues(),\n  plat::g_a, // why\n  g_b /* also */);", {"g_a", "g_b"}},
      {"static const StartValues kX{List(), g_a};", {"g_a"}},
      // Not lists: the class itself, a pointer to one, the text of a comment or a string.
      {"class StartValues {\n StartValues(const StartValues&) = delete;\n};", {}},
      {"std::vector<const StartValues*> lists; // StartValues k(L(), g_c);", {}},
      {"const char* s = \"StartValues k(L(), g_d)\"; const char* r = R\"x(StartValues k(L(), g_e))x\";", {}},
      // The folder's list is no global of the file.
      {"const StartValues kStart(SoundStartValues(), g_f);", {"g_f"}},
  };
  for (const Case& c : cases) {
    // `listed` is a std::set, so the expected names are written in sorted order.
    const Lists lists = ParseLists(c.source);
    EXPECT_THAT(std::vector<std::string>(lists.listed.begin(), lists.listed.end()), ElementsAreArray(c.listed))
        << c.source;
  }
}

TEST(StartValuesCheck, AllowlistLines) {
  std::vector<std::string> errors;
  const auto entries = ParseAllowlist(
      "# comment\n\nplatform/x.cpp g_a   set once at start, the same in every test\nplatform/y.cpp g_b\n", errors);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].file, "platform/x.cpp");
  EXPECT_EQ(entries[0].name, "g_a");
  EXPECT_EQ(entries[0].reason, "set once at start, the same in every test");
  EXPECT_EQ(entries[0].line, 3);
  ASSERT_EQ(errors.size(), 1u);  // an entry needs its reason
  EXPECT_THAT(errors[0], HasSubstr("line 4"));

  // An entry for a global that is listed, or that the build does not have, is out of date.
  const auto stale =
      Check({{"platform/x.cpp", {"g_a"}}}, {{"platform/x.cpp", "StartValues k(L(), g_a);"}}, entries, "allow.txt");
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_THAT(stale[0], HasSubstr("allow.txt:3: platform/x.cpp g_a"));

  // A name ending in `*` allows the file's globals that begin with it, no other.
  const auto tables = ParseAllowlist("pixels/t.cpp g_Tab* tables filled once\n", errors);
  EXPECT_THAT(
      Check({{"pixels/t.cpp", {"g_TabA", "g_TabB", "g_Other"}}, {"pixels/u.cpp", {"g_TabC"}}}, {}, tables, "allow.txt"),
      ElementsAreArray({"pixels/t.cpp: g_Other", "pixels/u.cpp: g_TabC"}));
}

TEST(StartValuesCheck, NamesAndObjects) {
  // Namespaces, class names, template arguments containing commas, and ABI tags are all stripped.
  EXPECT_EQ(PlainName("plat::(anonymous namespace)::g_x[abi:cxx11]"), "g_x");
  EXPECT_EQ(PlainName("Holder::s_count"), "s_count");
  EXPECT_EQ(PlainName("ns::Table<int, (char)1>::s_rows"), "s_rows");
  EXPECT_EQ(PlainName("g_table"), "g_table");
  // The result is the path after the <target>.dir folder without ".o"; an archive path gives
  // empty.
  EXPECT_EQ(SourceOfObject("/b/CMakeFiles/qv_app.dir/app/commands/x.cpp.o"), "app/commands/x.cpp");
  EXPECT_EQ(SourceOfObject("/b/CMakeFiles/qvmake_lib.dir/base/sjis.cpp.o"), "base/sjis.cpp");
  EXPECT_EQ(SourceOfObject("/b/libqv_app.a"), "");
}

}  // namespace
