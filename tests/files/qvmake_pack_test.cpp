// The qvmake command packs a folder, and the engine finds every file of it by its lookup name.
#include <gtest/gtest.h>

#include "platform/text_convert.h"
#include "tests/files/files_fixture.h"
#include "tests/support/subprocess.h"

namespace {

using QvmakePackTest = FilesTest;

// qvmake takes the output pack and then the source folder; each file is then found under its
// normalised lookup name, the Japanese one converted from UTF-8 to Shift JIS first.
TEST_F(QvmakePackTest, APackedFolderReadsBackByLookupName) {
  const std::string qvmake = std::string(QV_TEST_BINARY_DIR) + "/qvmake";
  dir_.Write("src/CG/Bg Night.PNG", "night sky");
  dir_.Write("src/qvbin/qvcfg.qbn", std::string(100, 'c'));
  dir_.Write("src/text/日本語.txt", "にほんご");
  // Each mode rewrites data.qpf, and the reset drops the index of the previous run.
  for (const char* mode : {"--compress", "--no-repair"}) {
    SCOPED_TRACE(mode);
    ProcessResult r = RunProcess({qvmake, "pack", dir_.path() + "data.qpf", dir_.path() + "src", mode}, {});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    ResetPackSetForTests();
    ASSERT_EQ(LoadPackIndex(), 0);
    EXPECT_EQ(g_PackEntryTotal, 3u);
    EXPECT_EQ(Load("cg\\bg night.png"), "night sky");
    EXPECT_EQ(Load("qvbin\\qvcfg.qbn"), std::string(100, 'c'));
    EXPECT_EQ(Load(*plat::Utf8ToSjis("text\\日本語.txt")), "にほんご");
  }
  // A source folder that does not exist makes qvmake exit non-zero.
  ProcessResult bad = RunProcess({qvmake, "pack", dir_.path() + "x.qpf", dir_.path() + "missing"}, {});
  EXPECT_NE(bad.exitCode, 0);
}

}  // namespace
