/*
 * Tests WriteLog against debuglog.txt in a temporary game folder through the headless platform,
 * which records message boxes instead of showing them. The cases cover one ruled date header per
 * run, appending to or deleting an earlier file, a warning on every write once the budget is used
 * up, and arguments that are taken as data. LogHeader's format is checked on its own.
 */
#include "core/debug_log.h"

#include <gtest/gtest.h>

#include <string>

#include "app/entry.h"
#include "base/sjis.h"
#include "platform/folders.h"
#include "platform/headless/headless.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kRule = "//----------------------------------------------------------------------------";

class DebugLogTest : public ::testing::Test {
 protected:
  // Both folders point at the temporary directory, and g_LogFirstWrite is set so that each test's
  // first write counts as the first of a run and emits the header.
  void SetUp() override {
    backend_ = &plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    plat::SetGameFolder(dir_.path(), dir_.path());
    CopyTextBounded(g_ProgramFolder, sizeof g_ProgramFolder, dir_.path());
    g_LogFirstWrite = 1;
  }
  std::string Log() {
    auto b = dir_.Read("debuglog.txt");
    return std::string(b.begin(), b.end());
  }
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
};

TEST(DebugLogHeader, TwoDigitYear) {
  EXPECT_EQ(LogHeader(2026, 3, 4, 5, 6, 7), kRule + "\n//■26/03/04 time=05:06:07\n" + kRule);
  // Only the last two digits of the year are written, so 2100 prints as 00.
  EXPECT_EQ(LogHeader(2100, 12, 31, 23, 59, 59), kRule + "\n//■00/12/31 time=23:59:59\n" + kRule);
}

TEST_F(DebugLogTest, HeaderOnceThenLines) {
  WriteLog("debuglog.txt", false, 1000, "value=%d name=%s", 5, "\x83\x65");  // "テ" in Shift-JIS
  WriteLog("debuglog.txt", false, 1000, "second");
  std::string log = Log();
  ASSERT_EQ(log.rfind(kRule, 0), 0u);
  EXPECT_NE(log.find("//■"), std::string::npos);
  EXPECT_NE(log.find(kRule + "\nvalue=5 name=テ\nsecond\n"), std::string::npos);
  // Searches again past the first header marker, expecting no second one.
  EXPECT_EQ(log.find("//■", log.find("//■") + 1), std::string::npos);  // one header per run
}

TEST_F(DebugLogTest, DeleteFirstStartsANewFile) {
  dir_.Write("debuglog.txt", std::string("old run\n"));
  WriteLog("debuglog.txt", true, 1000, "new");
  EXPECT_EQ(Log().find("old run"), std::string::npos);
}

TEST_F(DebugLogTest, AppendsToTheOldFileWithoutDelete) {
  dir_.Write("debuglog.txt", std::string("old run\n"));
  WriteLog("debuglog.txt", false, 1000, "new");
  // The old text stays first and the new run's rule follows it directly.
  EXPECT_EQ(Log().rfind("old run\n" + kRule, 0), 0u);
}

TEST_F(DebugLogTest, BudgetUsedUpWarnsOnEveryWrite) {
  // Both a budget of zero and a negative budget count as used up.
  WriteLog("debuglog.txt", false, 0, "one");
  WriteLog("debuglog.txt", false, -5, "two");
  std::string log = Log();
  size_t one = log.find("one\nlog が 10MB を超えました。");
  size_t two = log.find("two\nlog が 10MB を超えました。");
  EXPECT_NE(one, std::string::npos);
  EXPECT_NE(two, std::string::npos);
  // Each over-budget write also raised one message box.
  ASSERT_EQ(backend_->messageBoxes.size(), 2u);
  EXPECT_NE(backend_->messageBoxes[0].text.find("debuglog.txt を削除していただくか"), std::string::npos);
}

TEST_F(DebugLogTest, PercentInArgumentsIsData) {
  WriteLog("debuglog.txt", false, 1000, "%s", "100%d %s");
  EXPECT_NE(Log().find("\n100%d %s\n"), std::string::npos);
}

}  // namespace
