// The plug-in module table: every row served by its provider, the messages for missing modules and entries, the
// free order, and the two codecs.
#include "plugins/plugin_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "core/errors.h"
#include "platform/headless/headless.h"
#include "plugins/providers.h"

namespace {

// Each test installs the headless platform in SetUp and turns dialog echo off, so message boxes
// are only recorded in backend_->messageBoxes, where the tests read their texts and captions.
class PluginTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
  }
  // Returns the recorded box texts in the order they were shown, so the expected vectors below
  // check the order as well as the content.
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const auto& b : backend_->messageBoxes) out.push_back(b.text);
    return out;
  }
  plat::HeadlessBackend* backend_ = nullptr;
};

TEST_F(PluginTableTest, EveryRowLoadsWithItsEntries) {
  // A full load returns 0 and shows no box, and g_Plugins is then read directly.
  ASSERT_EQ(LoadPluginDlls(), 0);
  EXPECT_TRUE(backend_->messageBoxes.empty());
  const PluginTable& t = g_Plugins;
  EXPECT_TRUE(t.vuzud.preload && t.vuzud.compress);
  EXPECT_TRUE(t.ravir.compressedLength && t.ravir.compress && t.ravir.uncompressedLength && t.ravir.uncompress);
  // Windows code 255 (newer than the table) loads the JPEG XL and touch rows too.
  EXPECT_TRUE(t.varod.version && t.varod.preload && t.varod.load && t.varod.save && t.varod.end);
  EXPECT_TRUE(t.qvtch.registerWindow && t.qvtch.unregisterWindow);
  EXPECT_TRUE(t.dodaz.preload && t.qvogg.load && t.qvops.decodeMain && t.qvmov.play && t.qvmov.ended);
  EXPECT_TRUE(t.qvjpg.entries[4] && t.qvqmv.entries[5] && t.ruzid.entry2 && t.ruzid.entry3);
  // No row fills avifModule here, even with every other module present.
  EXPECT_EQ(t.avifModule, nullptr);
  EXPECT_FALSE(RequiredCodecMissing());
}

TEST_F(PluginTableTest, TheTwoCodecsRoundTrip) {
  LoadPluginDlls();
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + "\n";
  const auto* src = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<uint32_t>(text.size());

  std::vector<uint8_t> packed(n + 64);
  uint32_t packedLength = static_cast<uint32_t>(packed.size());
  // Compresses at level 9 into a buffer of n + 64 bytes; packedLength goes in as the capacity and
  // comes back as the packed size that preload is given below.
  ASSERT_EQ(g_Plugins.vuzud.compress(packed.data(), &packedLength, src, n, 9), 0);
  std::vector<uint8_t> back(n);
  uint32_t backLength = n;
  // preload undoes compress here: it restores the 2000 lines into exactly n bytes.
  ASSERT_EQ(g_Plugins.vuzud.preload(back.data(), &backLength, packed.data(), packedLength), 0);
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  // The zlib contract: -5 when the destination is too small, -3 for damaged data.
  backLength = n - 1;
  // The destination is one byte short of the n bytes the text needs.
  EXPECT_EQ(g_Plugins.vuzud.preload(back.data(), &backLength, packed.data(), packedLength), -5);
  // Flipping every bit of one byte in the middle of the stream damages it.
  packed[packedLength / 2] ^= 0xFF;
  backLength = n;
  EXPECT_EQ(g_Plugins.vuzud.preload(back.data(), &backLength, packed.data(), packedLength), -3);

  // compressedLength gives the buffer size for the whole text, and snappyLength then shrinks to
  // the bytes written.
  std::vector<char> snappy(g_Plugins.ravir.compressedLength(text.size()));
  size_t snappyLength = snappy.size();
  ASSERT_EQ(g_Plugins.ravir.compress(text.data(), text.size(), snappy.data(), &snappyLength), 0);
  size_t unpacked = 0;
  // The packed stream carries its own length, which sizes the output before uncompress runs.
  ASSERT_EQ(g_Plugins.ravir.uncompressedLength(snappy.data(), snappyLength, &unpacked), 0);
  EXPECT_EQ(unpacked, text.size());
  std::string out(unpacked, '\0');
  ASSERT_EQ(g_Plugins.ravir.uncompress(snappy.data(), snappyLength, out.data(), &unpacked), 0);
  EXPECT_EQ(out, text);
  size_t tooSmall = 10;
  // A 10-byte output cannot hold the text, so uncompress returns nonzero.
  EXPECT_NE(g_Plugins.ravir.uncompress(snappy.data(), snappyLength, out.data(), &tooSmall), 0);
}

TEST_F(PluginTableTest, StandInsReportThatNothingIsAvailable) {
  LoadPluginDlls();
  int32_t w = 5, h = 5, third = 5;
  EXPECT_NE(g_Plugins.varod.preload(nullptr, 0, &w, &h, &third), 0);
  EXPECT_EQ(w, 0);
  EXPECT_NE(g_Plugins.dodaz.preload("movie.webm", 0, 0, &w, &h, &third), 0);
  EXPECT_NE(g_Plugins.qvogg.load(nullptr), 0);
  EXPECT_NE(g_Plugins.qvops.load(nullptr), 0);
  // The movie row answers -1 to play and 1 from ended.
  EXPECT_EQ(g_Plugins.qvmov.play(1, u"movie.mpg", 0, 0, 640, 480, 256, 1), -1);
  EXPECT_EQ(g_Plugins.qvmov.ended(), 1);
}

// With no module at all, each row shows its own message, or none.
TEST_F(PluginTableTest, MissingModulesShowTheirMessages) {
  // Withdrawing all 11 names leaves every row without its module, yet LoadPluginDlls still returns
  // 0.
  for (const char* m : {"VUZUD.DLL", "VAROD.DLL", "DODAZ.DLL", "RAVIR.DLL", "QVOGG.DLL", "QVOPS.DLL", "qvjpg.dll",
                        "qvmov.dll", "qvqmv.dll", "qvtch.dll", "RUZID.dll"})
    WithdrawPluginModule(m);
  ASSERT_EQ(LoadPluginDlls(), 0);
  // The detail appended after the first six messages: error number 126 and the module-not-found
  // text, its parts framed by CR LF pairs.
  const std::string why = "\r\n\r\nエラー番号 = 126\r\n\r\n指定されたモジュールが見つかりません。\r\n";
  // Eleven missing modules give only 8 boxes: the six upper-case rows show the error with its
  // detail, qvjpg and qvmov a short not-found line, and qvqmv, qvtch and RUZID nothing.
  const std::vector<std::string> expected = {
      "VUZUD.DLL エラーです。" + why, "VAROD.DLL エラーです。" + why, "DODAZ.DLL エラーです。" + why,
      "RAVIR.DLL エラーです。" + why, "QVOGG.DLL エラーです。" + why, "QVOPS.DLL エラーです。" + why,
      "QVJPG.DLL が見つかりません。", "QVMOV.DLL が見つかりません。",
  };
  EXPECT_EQ(BoxTexts(), expected);
  // No box has a caption.
  for (const auto& b : backend_->messageBoxes) EXPECT_EQ(b.caption, "");
  EXPECT_EQ(g_Plugins.vuzud.preload, nullptr);
  EXPECT_TRUE(RequiredCodecMissing());  // the start-up stops without a message of its own
}

TEST_F(PluginTableTest, MissingEntriesAreNamed) {
  // Entries are withdrawn by number, or by name when the number is 0.
  WithdrawPluginEntry("VUZUD.DLL", 2);
  WithdrawPluginEntry("VAROD.DLL", 3);
  WithdrawPluginEntry("RAVIR.DLL", 0, "RAVir_CompressedLength");  // the one entry nobody checks
  WithdrawPluginEntry("RAVIR.DLL", 0, "RAVir_Uncompress");
  WithdrawPluginEntry("QVOPS.DLL", 4);
  WithdrawPluginEntry("qvmov.dll", 3);  // a row without entry messages
  LoadPluginDlls();
  const std::vector<std::string> expected = {"VUZUD_PRELOAD が見つかりません。", "VAROD_LOAD が見つかりません。",
                                             "RAVir_Uncompress が見つかりません。",
                                             "QVOPS_OPUS_SETPOS が見つかりません。"};
  // Six gaps give only four boxes: the RAVIR length entry and the qvmov row raise none.
  EXPECT_EQ(BoxTexts(), expected);
  // A missing entry leaves the rest of its row loaded.
  EXPECT_NE(g_Plugins.vuzud.preload, nullptr);
  EXPECT_EQ(g_Plugins.vuzud.compress, nullptr);
  // qvmov loses only play; stop stays set.
  EXPECT_EQ(g_Plugins.qvmov.play, nullptr);
  EXPECT_NE(g_Plugins.qvmov.stop, nullptr);
  EXPECT_FALSE(RequiredCodecMissing());  // the module itself is there
}

TEST_F(PluginTableTest, ModulesAreFreedInTheShutdownOrder) {
  LoadPluginDlls();
  FreePluginDlls();
  const std::vector<std::string> expected = {"qvtch.dll", "RAVIR.DLL", "VAROD.DLL", "DODAZ.DLL", "qvjpg.dll",
                                             "qvmov.dll", "qvqmv.dll", "VUZUD.DLL", "QVOGG.DLL", "QVOPS.DLL"};
  EXPECT_EQ(FreedPluginModules(), expected);  // RUZID.dll stays
  // After freeing, the freed rows are cleared, while RUZID keeps its entries.
  EXPECT_EQ(g_Plugins.vuzud.preload, nullptr);
  EXPECT_NE(g_Plugins.ruzid.entry2, nullptr);
}

}  // namespace
