#include "app/settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/entry.h"
#include "app/startup.h"
#include "base/byte_reader.h"
#include "base/sjis.h"
#include "platform/folders.h"
#include "platform/headless/headless.h"
#include "script/system_variables.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint8_t> Dwords(std::initializer_list<std::pair<int, uint32_t>> values, size_t bytes = 128) {
  std::vector<uint8_t> v(128, 0);
  for (auto [i, x] : values) PutU32(v.data() + 4 * i, x);
  v.resize(bytes);
  return v;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    std::string folder = dir_.path();
    plat::SetGameFolder(folder, folder);
    CopyTextBounded(g_ProgramFolder, sizeof g_ProgramFolder, folder);
  }
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
};

TEST_F(SettingsTest, FullFileAppliesEveryOption) {
  dir_.Write("qvcfg.dat", Dwords({{0, 0}, {2, 0}, {3, 1}, {4, 0}, {6, 1}, {7, 3}, {8, 2}, {9, 1}, {12, 1},
                                  {13, 1}, {14, 1}, {22, 1}, {23, 2}}));
  ASSERT_EQ(LoadSettingsFile(), 0);
  EXPECT_EQ(g_MovieOption, 0);
  EXPECT_EQ(g_AllowSse, 0);
  EXPECT_EQ(g_AllowSse2, 1);
  EXPECT_EQ(g_WorkerCountMax, 1);
  EXPECT_EQ(g_DisplayOption6, 0);  // stored inverted
  EXPECT_EQ(g_ScaleMode, 0);       // 3 -> 0
  EXPECT_EQ(g_DrawLevel, 1);
  EXPECT_EQ(g_UseD3D, 0);          // drawing mode 2 leaves GPU drawing off
  EXPECT_EQ(g_WindowMessageOption9, 1);
  EXPECT_EQ(g_TextureBits, 16);
  EXPECT_EQ(g_TextureFormat, 26);
  EXPECT_EQ(g_DitherTextures, 1);
  EXPECT_EQ(g_DisableDwm, 1);
  EXPECT_EQ(g_ScriptSettingValue, 2);
  EXPECT_EQ(g_MaxTileWidth, 512);
  EXPECT_EQ(g_MaxTileHeight, 256);
  EXPECT_TRUE(backend_->messageBoxes.empty());
}

TEST_F(SettingsTest, ShortFileReadsZerosPastItsEnd) {
  // 40 bytes: dwords 10..31 are zero. Drawing mode 0, 32-bit textures, composition kept.
  dir_.Write("qvcfg.dat", Dwords({{4, 1}, {7, 1}, {8, 0}}, 40));
  ASSERT_EQ(LoadSettingsFile(), 0);
  EXPECT_EQ(g_DrawLevel, 3);
  EXPECT_EQ(g_DrawModeFlag, 1);
  EXPECT_EQ(g_UseD3D, 1);
  EXPECT_EQ(g_TextureBits, 32);
  EXPECT_EQ(g_TextureFormat, 21);
  EXPECT_EQ(g_DisableDwm, 0);
  EXPECT_EQ(g_WorkerCountMax, 4);
  EXPECT_EQ(g_ScaleMode, 2);
}

TEST_F(SettingsTest, ValuesOutsideTheListKeepTheOption) {
  dir_.Write("qvcfg.dat", Dwords({{2, 7}, {7, 9}, {8, 3}, {13, 5}, {23, 4}}));
  ASSERT_EQ(LoadSettingsFile(), 0);
  EXPECT_EQ(g_AllowSse, 1);
  EXPECT_EQ(g_ScaleMode, 0);
  EXPECT_EQ(g_DrawLevel, 0);
  EXPECT_EQ(g_DrawModeFlag, 0);
  EXPECT_EQ(g_TextureBits, 32);
  EXPECT_EQ(g_ScriptSettingValue, 0);
}

TEST_F(SettingsTest, MissingFileStopsWithItsMessage) {
  EXPECT_EQ(LoadSettingsFile(), -1);
  ASSERT_EQ(backend_->messageBoxes.size(), 1u);
  EXPECT_EQ(backend_->messageBoxes[0].text, "設定データファイル [ qvcfg.dat ] を読み込めませんでした。");
  EXPECT_EQ(backend_->messageBoxes[0].caption, "");
}

TEST_F(SettingsTest, SaveFolderByLocationMode) {
  struct Case {
    int mode;
    std::string folder;
  };
  const Case cases[] = {
      {0, "save\\"},
      {1, "\\data\\Tolvane_SaveData\\Calvorin\\save\\"},
      {2, "\\docs\\Tolvane_SaveData\\Calvorin\\save\\"},
      {3, "\\docs\\My Games\\Tolvane_SaveData\\Calvorin\\save\\"},
  };
  g_SaveFolderAlt1 = "\\data";
  g_SaveFolderAlt2 = "\\docs";
  for (const Case& c : cases) {
    dir_.Write("qvsfs.dat", Dwords({{21, static_cast<uint32_t>(c.mode)}}));
    g_SaveLocationMode = 0;
    MakeSaveFolder();
    EXPECT_EQ(g_SaveFolder, c.folder) << c.mode;
  }
  // An unknown mode keeps the current one; a missing file means mode 0.
  dir_.Write("qvsfs.dat", Dwords({{21, 9}}));
  g_SaveLocationMode = 0;
  MakeSaveFolder();
  EXPECT_EQ(g_SaveFolder, "save\\");
  // Without a home folder the roots are empty, and so is every save folder under them: never the root folder.
  for (int mode = 1; mode <= 3; ++mode) EXPECT_EQ(SaveFolderForMode(mode, "", ""), "") << mode;
  EXPECT_EQ(SaveFolderForMode(0, "", ""), "save\\");
}

TEST_F(SettingsTest, SaveSettingsValueRewritesDword23Only) {
  dir_.Write("qvcfg.dat", Dwords({{8, 1}, {23, 1}}));
  ASSERT_EQ(SaveSettingsValue(3), 0);
  std::vector<uint8_t> after = dir_.Read("qvcfg.dat");
  ASSERT_EQ(after.size(), 128u);
  EXPECT_EQ(GetU32(after.data() + 23 * 4), 3u);
  EXPECT_EQ(GetU32(after.data() + 8 * 4), 1u);
}

TEST(CommandLine, KeepsAtMostEightArguments) {
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back("a" + std::to_string(i));
  CopyCommandLine("game", eleven);
  EXPECT_EQ(g_CommandLineCount, 8);
  EXPECT_EQ(g_CommandLineArgs[0], "game");
  EXPECT_EQ(g_CommandLineArgs[8], "a7");
  CopyCommandLine("game", {});
  EXPECT_EQ(g_CommandLineCount, 0);
  for (int i = 1; i < kCommandLineSlots; ++i) EXPECT_EQ(g_CommandLineArgs[i], "");
}

TEST(SystemCheck, WorkerCountTable) {
  struct Case {
    int processors, min, max, workers;
  };
  const Case cases[] = {
      {1, 1, 4, 1},  {2, 1, 4, 2},  {5, 1, 8, 5},  {7, 1, 12, 6}, {16, 1, 12, 8},
      {24, 1, 12, 12}, {7, 1, 4, 4}, {16, 1, 4, 4}, {24, 1, 1, 1}, {0, 1, 4, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeWorkerCount(c.processors, c.min, c.max), c.workers) << c.processors << "/" << c.max;
}

// Where a system's version code puts it against the engine's thresholds: start-up refuses codes 1..19 (Windows 95,
// NT 3.51 and NT 4.0), the setting that switches desktop composition off acts from 65 (Vista) on, and the newer
// systems' plug-in rows load from 80 (Windows 7) on. A build the table does not list is newer than all of them.
TEST(SystemCheck, VersionCodesPlaceEachSystemOnTheRightSideOfTheThresholds) {
  const struct {
    uint32_t build;
    const char* system;
    bool refused, composition, newer;
  } cases[] = {
      {950, "Windows 95", true, false, false},
      {1214, "Windows 95 OSR2.5", true, false, false},
      {1057, "Windows NT 3.51", true, false, false},
      {1381, "Windows NT 4.0", true, false, false},
      {1998, "Windows 98", false, false, false},
      {3000, "Windows Me", false, false, false},
      {2195, "Windows 2000", false, false, false},
      {2600, "Windows XP", false, false, false},
      {3790, "Windows Server 2003", false, false, false},
      {6000, "Windows Vista", false, true, false},
      {6002, "Windows Vista SP2", false, true, false},
      {7600, "Windows 7", false, true, true},
      {9600, "Windows 8.1", false, true, true},
      {19043, "Windows 10 21H1", false, true, true},
      {22000, "Windows 11", false, true, true},
      {0, "no build", false, true, true},
      {7601, "Windows 7 SP1, not listed", false, true, true},
  };
  for (const auto& c : cases) {
    const int code = GetOsVersionCode(c.build);
    EXPECT_EQ(code >= 1 && code <= 19, c.refused) << c.system << " (" << code << ")";
    EXPECT_EQ(code >= 65, c.composition) << c.system << " (" << code << ")";
    EXPECT_EQ(code >= 80, c.newer) << c.system << " (" << code << ")";
  }
  EXPECT_EQ(GetOsVersionCode(22000), 255);  // unknown: newer than the table
}

// The system check reports a system newer than the table knows (what a script reads as system value 2) whatever
// was found before, the worker count within the settings' bounds, and the desktop; a refresh rate below 60 is
// not believed.
TEST_F(SettingsTest, SystemCheckReportsANewerSystemTheWorkersAndTheDesktop) {
  g_OsVersion = 12;
  g_WorkerCountMin = 3;
  g_WorkerCountMax = 3;
  backend_->desktop = plat::DesktopInfo{1280, 720, 16, 59};
  EXPECT_EQ(CheckSystem(), 0);
  EXPECT_EQ(g_OsVersion, 255);
  EXPECT_EQ(GetSystemVariableInt(2, 0), 255);
  EXPECT_EQ(g_WorkerCount, 3);
  EXPECT_EQ(g_DesktopWidth, 1280);
  EXPECT_EQ(g_DesktopHeight, 720);
  EXPECT_EQ(g_DesktopBitsPerPixel, 16);
  EXPECT_EQ(g_DesktopRefreshRate, -1);
  g_WorkerCountMin = 1;
  g_WorkerCountMax = 1;
  backend_->desktop.refreshRate = 144;
  CheckSystem();
  EXPECT_EQ(g_WorkerCount, 1);
  EXPECT_EQ(g_DesktopRefreshRate, 144);
  g_WorkerCountMin = 1;
  g_WorkerCountMax = 4;
}

TEST(SystemCheck, SeedExpansion) {
  // Word k is the MurmurHash3 finaliser of seed + k * 0x9E3779B9 (values computed independently).
  std::array<uint32_t, 4> s{};
  ExpandSeed(s, 0x1234);
  EXPECT_EQ(s, (std::array<uint32_t, 4>{0x748DB296u, 0x61A86661u, 0xCBC3AF1Au, 0xED74E356u}));
}

}  // namespace
