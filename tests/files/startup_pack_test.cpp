// The start-up sequence with the file side wired in: a game shipped as a pack starts from it, and a missing
// Snappy module stops the start-up without a message of its own.
#include <gtest/gtest.h>

#include "app/entry.h"
#include "app/settings.h"
#include "app/startup.h"
#include "files/file_io_thread.h"
#include "files/pack_set.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/instance_lock.h"
#include "platform/window.h"
#include "plugins/providers.h"
#include "tests/support/headless_engine.h"
#include "tests/support/script_game.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/pack_writer.h"

namespace {

class StartUpWithPacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &engine_.backend();
    plat::ResetWindowsForTests();
    clock_.Install();
    dir_.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
    std::vector<PackSourceFile> entries;
    for (const auto& f : MinimalGameFiles().files) {
      PackSourceFile e;
      e.name = f.first;
      e.data = f.second;
      e.compress = true;
      entries.push_back(e);
    }
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_TRUE(BuildPack(entries, {}, pack, error)) << error;
    dir_.Write("game.qpf", pack);
    ASSERT_TRUE(engine_.Locate(dir_.path(), {}, true));
  }
  void TearDown() override { clock_.Uninstall(); }

  HeadlessEngine engine_;
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
  plat::FakeClock clock_{100000};
};

TEST_F(StartUpWithPacksTest, AGameShippedAsAPackStartsFromIt) {
  ASSERT_EQ(RunStartUp(), 0);
  EXPECT_EQ(g_UsePackFiles, 1);
  EXPECT_EQ(g_PackCount, 1u);
  EXPECT_TRUE(FileIoThreadAlive());
  EXPECT_TRUE(backend_->messageBoxes.empty());
  EXPECT_TRUE(backend_->errorDialogs.empty());
  ShutDownEngine();
  EXPECT_FALSE(FileIoThreadAlive());
  EXPECT_EQ(FreedPluginModules().size(), 10u);
}

TEST_F(StartUpWithPacksTest, AMissingSnappyModuleStopsTheStartUp) {
  WithdrawPluginModule("RAVIR.DLL");
  EXPECT_EQ(RunStartUp(), -1);
  // Only the module's own message: the start-up adds none.
  ASSERT_EQ(backend_->messageBoxes.size(), 1u);
  EXPECT_EQ(backend_->messageBoxes[0].text.rfind("RAVIR.DLL エラーです。", 0), 0u);
  ShutDownEngine();
}

}  // namespace
