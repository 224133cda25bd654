// The script-compiler link: the block-2 walk on blocks that lie, and qvrun run on a folder of sources, which starts
// qvmake as its compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/compiler_link_block.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

void Put(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Record(std::vector<uint8_t>& b, const std::string& name, const std::string& data) {
  Put(b, static_cast<uint32_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  Put(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

TEST(CompilerLinkBlock, GoodBlockGivesRowsIntoItsOwnCopy) {
  std::vector<uint8_t> b;
  Record(b, "qvbin\\qvt.qbn", "abc");
  Record(b, "qvbin\\qvc.qbn", "");
  CompilerLinkTable t;
  ASSERT_TRUE(ParseCompilerLinkBlock(b.data(), b.size(), 2, t));
  ASSERT_EQ(t.rows.size(), 2u);
  b.assign(b.size(), 0);  // the table keeps its own copy
  EXPECT_STREQ(t.rows[0].name, "qvbin\\qvt.qbn");
  EXPECT_EQ(t.rows[0].size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.rows[0].data), 3), "abc");
  EXPECT_STREQ(t.rows[1].name, "qvbin\\qvc.qbn");
  EXPECT_EQ(t.rows[1].size, 0u);
  InstallCompilerLinkTable(std::move(t));
  ASSERT_EQ(g_LinkFileCount, 2u);
  EXPECT_STREQ(g_LinkFiles[1].name, "qvbin\\qvc.qbn");
}

TEST(CompilerLinkBlock, BlocksThatLieAreRefused) {
  auto lengthPast = [] {
    std::vector<uint8_t> b;
    Put(b, 100);
    b.insert(b.end(), 20, 'a');
    return b;
  };
  auto sizePast = [] {
    std::vector<uint8_t> b;
    Record(b, "a", "xyz");
    b[5] = 0xFF, b[6] = 0xFF, b[7] = 0xFF, b[8] = 0xFF;
    return b;
  };
  auto oneRecord = [] {
    std::vector<uint8_t> b;
    Record(b, "a", "xyz");
    b.resize(b.size() + 16, 0);
    return b;
  };
  auto longName = [] {
    std::vector<uint8_t> b;
    Record(b, std::string(261, 'n'), "x");
    return b;
  };
  auto nulInName = [] {
    std::vector<uint8_t> b;
    Record(b, std::string("a\0b", 3), "x");
    return b;
  };
  auto emptyName = [] {
    std::vector<uint8_t> b;
    Record(b, "", "x");
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    uint32_t count;
  } cases[] = {
      {"name past the end", lengthPast(), 1},   {"size past the end", sizePast(), 1},
      {"count 2, one record", oneRecord(), 2},  {"261-byte name", longName(), 1},
      {"NUL in a name", nulInName(), 1},        {"empty name", emptyName(), 1},
      {"huge count", oneRecord(), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    CompilerLinkTable t;
    EXPECT_FALSE(ParseCompilerLinkBlock(c.block.data(), c.block.size(), c.count, t)) << c.name;
    EXPECT_TRUE(t.rows.empty()) << c.name;
  }
  std::vector<uint8_t> b;
  Record(b, std::string(260, 'n'), "x");
  CompilerLinkTable t;
  EXPECT_TRUE(ParseCompilerLinkBlock(b.data(), b.size(), 1, t));
}

bool LinkObjectsLeft() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
    if (e.path().filename().string().find("ORMELACompiler") != std::string::npos) return true;
  return false;
}

// qvrun on a folder of sources: qvmake compiles them at start-up, over a stale qvbin; an assembler error ends the
// start-up; nothing is left in shared memory.
TEST(CompilerLinkProcess, SourcesRunWithoutABuildStep) {
  TempDir dir;
  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  dir.Write("main.qvs", std::string("SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"));
  dir.Write("qvbin/qvt.qbn", std::string("stale"));
  const std::vector<std::string> env{"QVRUN_BACKEND=headless"};
  // A game that starts runs until it is stopped.
  ProcessResult r = RunProcess({QvrunPath(), dir.path()}, env, 2500);
  EXPECT_EQ(r.exitCode, -1) << r.stderrText;
  EXPECT_FALSE(LinkObjectsLeft());
  dir.Write("zbad.qvs", std::string("nosuchcommand a=1\n"));
  r = RunProcess({QvrunPath(), dir.path()}, env, 10000);
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("zbad.qvs:1"), std::string::npos) << r.stderrText;
  EXPECT_FALSE(LinkObjectsLeft());
}

}  // namespace
