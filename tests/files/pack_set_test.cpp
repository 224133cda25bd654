// The pack-file set: registration, the folder walk, update packs, the merged index and its limits, and damaged
// entry tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/byte_reader.h"
#include "base/hash.h"
#include "tests/files/files_fixture.h"

namespace {

using PackSetTest = FilesTest;

// The survey failure comes as a message box rather than an error dialog, so the damaged-table
// cases read Boxes(), and each case compares its text whole.
const char kTableDamaged[] = "パックファイルの調査に失敗しました。";

// The walk takes files ending in .qpf in any case ("more.QPF") from the game folder and from pac
// one level down; notes.txt is ignored by extension.
TEST_F(PackSetTest, PacksOfTheGameFolderAndItsPacFolderAreRegisteredAndFound) {
  WritePack("data.qpf", {Entry("cg/a.png", "A"), Entry("qvbin/qvcfg.qbn", "CFG")});
  WritePack("pac/more.QPF", {Entry("se/b.ogg", "B")});
  WritePack("pac/pac/deeper.qpf", {Entry("deep.txt", "D")});  // a pac inside pac is not searched
  dir_.Write("notes.txt", "not a pack");
  ASSERT_EQ(LoadPackIndex(), 0);
  // Only data.qpf and pac/more.QPF are registered, so the total is 2 + 1 = 3 entries; deeper.qpf's
  // entry is absent.
  EXPECT_EQ(g_PackCount, 2u);
  EXPECT_EQ(g_PackEntryTotal, 3u);
  EXPECT_EQ(g_PackNames[0], ".\\data.qpf");
  EXPECT_EQ(g_PackNames[1], ".\\pac\\more.qpf");  // the path is lower-cased
  EXPECT_EQ(g_UsePackFiles, 1);                   // a pack holds the engine configuration
  // Names are given in their normalised form with backslashes, the form the index is keyed on.
  EXPECT_EQ(Load("cg\\a.png"), "A");
  EXPECT_EQ(Load("se\\b.ogg"), "B");
  // Report 0 is passed for the name expected to be missing, and the check at the end then expects
  // no message box at all.
  EXPECT_EQ(Load("deep.txt", 0), "<-1>");
  LoadedFile f;
  // FindPackEntry answers 2 for a pack entry and fills packNumber with the pack's position in
  // g_PackNames (1 is the pac folder's pack) and type with the extension's code.
  EXPECT_EQ(FindPackEntry(f, "se\\b.ogg"), 2);
  EXPECT_EQ(f.packNumber, 1u);
  EXPECT_EQ(f.type, 11);                        // .ogg
  EXPECT_EQ(FindPackEntry(f, "SE\\b.ogg"), 0);  // the hash is taken over the name as passed
  EXPECT_TRUE(Boxes().empty());
}

// data.qpf lacks qvbin/qvcfg.qbn, so g_UsePackFiles stays 0, yet the pack is still registered and
// its entry loads.
TEST_F(PackSetTest, WithoutTheEngineConfigurationThePackModeStaysOff) {
  WritePack("data.qpf", {Entry("a.txt", "A")});
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(g_UsePackFiles, 0);
  EXPECT_EQ(Load("a.txt"), "A");
}

// A wrong magic, a file shorter than the magic and an empty file are each left out of g_PackCount,
// and no box or dialog is shown.
TEST_F(PackSetTest, AFileWithoutTheMagicIsSkippedWithoutAMessageButNoted) {
  // The explicit length keeps the bytes after the embedded NUL; the literal alone would end the
  // string at it.
  dir_.Write("other.qpf", std::string("QPX\0 and more bytes of something else", 38));
  dir_.Write("tiny.qpf", "QP");
  dir_.Write("empty.qpf", "");
  WritePack("data.qpf", {Entry("a.txt", "A")});
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(g_PackCount, 1u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Dialogs().empty());
  // The debug log names each skipped file, so a file missing later can be traced to it.
  std::ifstream log(dir_.path() + "debuglog.txt");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[.\\other.qpf] is skipped: it is not a pack (it does not start with the pack magic)."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[.\\tiny.qpf] is skipped"), std::string::npos) << text;
  EXPECT_NE(text.find("[.\\empty.qpf] is skipped: it is not a pack (it is empty)."), std::string::npos) << text;
  // Only skipped files are logged, so the valid pack's name never appears.
  EXPECT_EQ(text.find("data.qpf"), std::string::npos) << text;
}

// Version 234 loads; 233 fails the whole load with -1, one dialog naming the pack, and g_AbortAll
// set, unlike the duplicate-name failure, which leaves it 0.
TEST_F(PackSetTest, VersionsBelow234AreRefused) {
  PackWriteOptions v234;
  v234.version = 234;
  WritePack("a.qpf", {Entry("a.txt", "A")}, v234);
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(Load("a.txt"), "A");

  PackWriteOptions v233;
  v233.version = 233;
  WritePack("b.qpf", {Entry("b.txt", "B")}, v233);
  // Clearing the set makes the second load walk the folder again, now meeting both a.qpf and
  // b.qpf.
  ResetPackSetForTests();
  EXPECT_EQ(LoadPackIndex(), -1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "パックファイル仕様が現在の仕様と一致しません。\n\n[.\\b.qpf]");
  EXPECT_EQ(g_AbortAll.load(), 1);
}

// Entries of a later update pack hide same-named entries of the base and of earlier updates
// instead of failing as duplicates; for update3, only the pac folder's file is registered, so the
// root folder's copy never counts.
TEST_F(PackSetTest, UpdatePacksHideEarlierEntriesAndThePacFoldersCopyWins) {
  WritePack("base.qpf", {Entry("a.txt", "base A"), Entry("b.txt", "base B"), Entry("c.txt", "base C")});
  WritePack("update2.qpf", {Entry("a.txt", "update2 A"), Entry("b.txt", "update2 B")});
  WritePack("update3.qpf", {Entry("a.txt", "root update3 A")});
  WritePack("pac/UPDATE3.qpf", {Entry("a.txt", "pac update3 A")});
  ASSERT_EQ(LoadPackIndex(), 0);
  // The update3 slot holds the pac folder's path, lower-cased like every registered name.
  EXPECT_EQ(g_UpdatePackNames[2], ".\\pac\\update3.qpf");
  EXPECT_EQ(g_PackCount, 3u);  // base, update2, the pac folder's update3
  EXPECT_EQ(Load("a.txt"), "pac update3 A");
  EXPECT_EQ(Load("b.txt"), "update2 B");
  EXPECT_EQ(Load("c.txt"), "base C");
  // Set once hiding happened; a hidden entry is not an error.
  EXPECT_EQ(g_PackDuplicateSeen, 1);
  EXPECT_TRUE(Dialogs().empty());
}

// Two ordinary packs may not share a name, whether each copy is stored or compressed.
TEST_F(PackSetTest, TheSameNameInTwoOrdinaryPacksFails) {
  WritePack("one.qpf", {Entry("same.txt", "1")});
  WritePack("two.qpf", {Entry("same.txt", "2", /*compress=*/true)});
  EXPECT_EQ(LoadPackIndex(), -1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "パックファイル内のファイル\n[same.txt]が\n重複しています。");
  EXPECT_EQ(g_AbortAll.load(), 0);  // not fatal: the start-up ends on the result
}

// Names p1000 to p1099 make 100 packs, each holding one entry named by its index, so "99" sits in
// the last one.
TEST_F(PackSetTest, HundredPacksRegisterAndTheHundredAndFirstIsRefused) {
  for (int i = 0; i < 100; ++i) WritePack("p" + std::to_string(1000 + i) + ".qpf", {Entry(std::to_string(i), "x")});
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(g_PackCount, 100u);
  EXPECT_EQ(Load("99"), "x");

  WritePack("p1100.qpf", {Entry("100", "x")});
  // Cleared so the second load registers all 101 packs from scratch; p1100 is the 101st and fails
  // the load.
  ResetPackSetForTests();
  EXPECT_EQ(LoadPackIndex(), -1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "パックファイルを同時に扱えるのは 100 個までです。");
}

// 200000 empty entries without repair data fill the limit exactly; after the merge the hash column
// is checked to be in order, and the empty entry reads back as "".
TEST_F(PackSetTest, TwoHundredThousandEntriesAreTheLimit) {
  std::vector<PackSourceFile> files(200000);
  for (size_t i = 0; i < files.size(); ++i) {
    files[i].name = std::to_string(i);
    files[i].repair = false;
  }
  WritePack("big.qpf", files);
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(g_PackEntryTotal, 200000u);
  EXPECT_TRUE(std::is_sorted(g_PackIndexHash.begin(), g_PackIndexHash.end()));
  EXPECT_EQ(Load("199999"), "");

  // One more entry anywhere is refused before any table is read.
  PackWriteOptions lie;
  // one.qpf's header claims one entry while it holds none; with big.qpf's 200000 the total becomes
  // 200001.
  lie.claimedCount = 1;
  WritePack("one.qpf", {}, lie);
  ResetPackSetForTests();
  EXPECT_EQ(LoadPackIndex(), -1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "パックファイル内に含まれるファイルが、合計 200000 個を超えました。");
}

// A single pack's own claimed count above the limit is refused with the same total message.
TEST_F(PackSetTest, AHeaderClaiming200001EntriesIsRefused) {
  PackWriteOptions lie;
  lie.claimedCount = 200001;
  WritePack("data.qpf", {Entry("a.txt", "A")}, lie);
  EXPECT_EQ(LoadPackIndex(), -1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "パックファイル内に含まれるファイルが、合計 200000 個を超えました。");
}

// A damaged entry table stops the loading with the survey message and never reads outside the file; the debug log
// names the pack and what is wrong with it (the message names neither).
TEST_F(PackSetTest, TruncatedAndLyingTablesFail) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(BuildPack({Entry("first.txt", "1"), Entry("second.txt", "22")}, {}, good, error));
  // The table's size is the 32-bit field at byte 12; the cases below place the table at byte 32,
  // right after the header.
  const uint32_t tableSize = GetU32(good.data() + 12);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* logged = "";
  };
  std::vector<Case> cases;
  // 10 bytes are fewer than the header needs.
  cases.push_back({"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 10),
                   "its header is cut short (the file holds 10 bytes)"});
  // The whole header is present, but the table it describes lies past the file's 32 bytes.
  cases.push_back({"header without its table", std::vector<uint8_t>(good.begin(), good.begin() + 32),
                   "runs past the end of the file (32 bytes)"});
  // The file ends 5 bytes before the table does.
  cases.push_back({"table cut short", std::vector<uint8_t>(good.begin(), good.begin() + 32 + tableSize - 5),
                   "runs past the end of the file"});
  {
    auto b = good;
    PutU32(b.data() + 12, static_cast<uint32_t>(b.size()));  // table larger than the file
    cases.push_back({"table size beyond the file", b, "runs past the end of the file"});
  }
  {
    auto b = good;
    // Three bytes short, the table still fits the file, but the second entry's record crosses its
    // end.
    PutU32(b.data() + 12, tableSize - 3);  // the last entry runs past the table
    cases.push_back({"table size too small", b, "entry 2 of 2 runs past the end of the entry table"});
  }
  {
    auto b = good;
    // 32 + 0xFFFFFFF0 wraps to 16 in 32-bit arithmetic; the case expects the past-the-file
    // message, not a wrapped bound.
    PutU32(b.data() + 12, 0xFFFFFFF0u);
    cases.push_back({"huge table size", b, "runs past the end of the file"});
  }
  {
    auto b = good;
    b[32 + 4] = 0;  // the first name's stored length byte: a length of P[255], far past the table
    cases.push_back({"name length past the table", b, "entry 1 of 2 runs past the end of the entry table"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPackSetForTests();
    ResetErrorsForTests();
    {
      // Cleared so the single expected box belongs to this case alone.
      std::lock_guard<std::mutex> lk(backend_->mutex);
      backend_->messageBoxes.clear();
    }
    // Removed so the log holds only this case's lines.
    std::remove((dir_.path() + "debuglog.txt").c_str());
    dir_.Write("data.qpf", c.bytes);
    EXPECT_EQ(LoadPackIndex(), -1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kTableDamaged);
    std::ifstream log(dir_.path() + "debuglog.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[.\\data.qpf] cannot be surveyed: "), std::string::npos) << text;
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
  }
}

// Both rows get one value, so the column stays in order while the names differ.
TEST_F(PackSetTest, EqualHashesWithDifferentNamesBothStay) {
  WritePack("data.qpf", {Entry("a.txt", "A"), Entry("b.txt", "B")});
  ASSERT_EQ(LoadPackIndex(), 0);
  // Give both rows one hash: the lookup then tells them apart by their names.
  g_PackIndexHash[0] = g_PackIndexHash[1] = MurmurHash2("a.txt");
  EXPECT_EQ(Load("a.txt"), "A");
  g_PackIndexHash[0] = g_PackIndexHash[1] = MurmurHash2("b.txt");
  EXPECT_EQ(Load("b.txt"), "B");
}

// The program file is 4096 filler bytes, a 16-byte block starting "QVER" whose next field 16 is
// the pack's distance from the block, then the pack; the globals set below point at the block
// (4096) and the pack (16), and the count of 1 shows loose.qpf was not registered.
TEST_F(PackSetTest, ThePackInsideTheProgramFileIsTheOnlyPack) {
  std::vector<uint8_t> pack;
  std::string error;
  ASSERT_TRUE(BuildPack({Entry("qvbin/qvcfg.qbn", "CFG"), Entry("a.txt", "inside")}, {}, pack, error));
  std::vector<uint8_t> program(4096, 0x90);
  std::vector<uint8_t> block(16, 0);
  std::memcpy(block.data(), "QVER", 4);
  PutU32(block.data() + 4, 16);  // the pack follows the block's header
  program.insert(program.end(), block.begin(), block.end());
  program.insert(program.end(), pack.begin(), pack.end());
  dir_.Write("game.exe", program);
  WritePack("loose.qpf", {Entry("a.txt", "loose pack")});  // not searched when the program carries its data
  GameLocation game;
  game.folderDisk = dir_.path();
  game.programDisk = dir_.path() + "game.exe";
  game.isExecutable = true;
  ASSERT_TRUE(BuildProgramPaths(game));
  g_HasAttachedData = 1;
  g_UsePackFiles = 1;
  g_AttachedDataOffset = 4096;
  g_AttachedPackOffset = 16;
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(g_PackCount, 1u);
  EXPECT_EQ(Load("a.txt"), "inside");
}

}  // namespace
