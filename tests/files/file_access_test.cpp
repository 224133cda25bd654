// The file-access entry: search orders, reports, the sources, and the I/O thread's hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "base/byte_reader.h"
#include "tests/files/files_fixture.h"

namespace {

using FileAccessTest = FilesTest;

// One name both on disk and in a pack: the pack mode and the two configuration bytes choose which one is read.
TEST_F(FileAccessTest, SearchOrderFollowsThePackMode) {
  struct Case {
    uint8_t attached, packMode, alwaysSearchPacks, packsNotFirst;
    const char* expected;
  };
  const Case cases[] = {
      {1, 1, 1, 1, "pack"},  // attached data: packs first whatever the bytes say
      {0, 0, 0, 1, "pack"}, {0, 0, 1, 0, "disk"}, {0, 1, 1, 0, "pack"},
      {0, 1, 0, 1, "disk"}, {0, 2, 0, 0, "disk"},  // any other pack mode
  };
  std::vector<uint8_t> pack;
  std::string error;
  ASSERT_TRUE(BuildPack({Entry("data/same.txt", "pack")}, {}, pack, error));
  dir_.Write("data.qpf", pack);
  dir_.Write("data/same.txt", "disk");
  // The program file carries the same pack, for the attached case.
  std::vector<uint8_t> program(64 + pack.size(), 0);
  std::memcpy(program.data() + 32, "QVER", 4);
  PutU32(program.data() + 36, 32);  // the pack starts 32 bytes after the block
  std::memcpy(program.data() + 64, pack.data(), pack.size());
  dir_.Write("game.exe", program);

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.attached) << int(c.packMode) << int(c.alwaysSearchPacks)
                                    << int(c.packsNotFirst));
    GameLocation game;
    game.folderDisk = dir_.path();
    game.programDisk = dir_.path() + (c.attached ? "game.exe" : "qvrun");
    game.isExecutable = c.attached;
    ASSERT_TRUE(BuildProgramPaths(game));
    g_HasAttachedData = c.attached;
    g_AttachedDataOffset = c.attached ? 32 : 4;
    g_AttachedPackOffset = c.attached ? 32 : 0;
    ResetPackSetForTests();
    ASSERT_EQ(LoadPackIndex(), 0);
    g_UsePackFiles = c.packMode;
    g_AlwaysSearchPacks = c.alwaysSearchPacks;
    g_PacksNotFirst = c.packsNotFirst;
    LoadedFile f;
    ASSERT_EQ(LoadFile(f, "data\\same.txt", 1, 1), 0);
    EXPECT_EQ(Text(f), c.expected);
    EXPECT_EQ(f.source, std::string(c.expected) == "pack" ? kSourcePack : kSourceDisk);
  }
}

TEST_F(FileAccessTest, NotFoundIsReportedOnlyWhenAsked) {
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(Load("qvbin\\missing.qbn", 0), "<-1>");
  EXPECT_TRUE(Dialogs().empty());
  EXPECT_EQ(g_AbortAll.load(), 0);
  EXPECT_EQ(Load("qvbin\\missing.qbn", 1), "<-1>");
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "[qvbin\\missing.qbn]ファイルが\n存在しません。");
  EXPECT_EQ(g_AbortAll.load(), 1);  // fatal
}

TEST_F(FileAccessTest, LooseFilesMatchCaseAndSeparatorsAndMayHoldSpaces) {
  dir_.Write("Data/CG Folder/Pic One.PNG", "picture");
  dir_.Write("empty.txt", std::string());
  dir_.Write("folder.txt/inside", "x");
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(Load("data\\cg folder\\pic one.png"), "picture");
  EXPECT_EQ(Load("DATA/cg folder/PIC ONE.png"), "picture");
  // A zero-length file is a valid, empty result with a block.
  LoadedFile f;
  ASSERT_EQ(LoadFile(f, "empty.txt", 1, 1), 0);
  EXPECT_EQ(f.size, 0u);
  EXPECT_NE(f.data, nullptr);
  // A folder named like the file is not a file.
  EXPECT_EQ(FindDiskFile("folder.txt"), 0);
  EXPECT_EQ(Load("folder.txt", 0), "<-1>");
  // The type comes from the extension when asked for.
  EXPECT_EQ(LocateFile(f, "data\\cg folder\\pic one.png", 1), kSourceDisk);
  EXPECT_EQ(f.type, 2);
  EXPECT_EQ(LocateFile(f, "data\\cg folder\\pic one.png", 0), kSourceDisk);
  EXPECT_EQ(f.type, 0);
}

TEST_F(FileAccessTest, ReadingWithoutALocatedSourceReadsNothing) {
  LoadedFile f;
  EXPECT_EQ(LoadFile(f, "anything", 1, 0), -2);
  EXPECT_EQ(f.data, nullptr);
  f.source = 7;
  EXPECT_EQ(LoadFile(f, "anything", 1, 0), -2);
  f.source = kSourceReadAheadCache;
  EXPECT_EQ(LoadFile(f, "anything", 1, 0), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "キャッシュ読み込みエラーです。");
}

TEST_F(FileAccessTest, CompilerLinkFilesAreCopiedOutOfMemory) {
  static const uint8_t kScript[] = {1, 2, 3, 4};
  CompilerLinkFile rows[] = {{"qvbin\\QVT00001.QBN", sizeof kScript, kScript}, {"empty", 0, nullptr}};
  g_LinkFiles = rows;
  g_LinkFileCount = 2;
  dir_.Write("qvbin/qvt00001.qbn", "disk copy");
  ASSERT_EQ(LoadPackIndex(), 0);
  LoadedFile f;
  ASSERT_EQ(LoadFile(f, "qvbin\\qvt00001.qbn", 1, 1), 0);
  EXPECT_EQ(f.source, kSourceCompilerLink);
  EXPECT_EQ(f.linkIndex, 0u);
  ASSERT_EQ(f.size, 4u);
  EXPECT_EQ(std::memcmp(f.data.get(), kScript, 4), 0);
  ASSERT_EQ(LoadFile(f, "empty", 1, 1), 0);
  EXPECT_EQ(f.size, 0u);
  g_LinkFiles = nullptr;
  g_LinkFileCount = 0;
}

TEST_F(FileAccessTest, AnOverLongNameIsAnErrorNotACut) {
  ASSERT_EQ(LoadPackIndex(), 0);
  std::string name(kFileJobNameSize, 'a');
  dir_.Write(name.substr(0, 200), "short");  // the cut name exists: it must not be read
  EXPECT_EQ(Load(name, 1), "<-1>");
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text.rfind("[aaaa", 0), 0u);  // the report names the whole (cut) name
}

// A failed read ends the I/O thread for good: the next call fails at once instead of waiting.
TEST_F(FileAccessTest, AFailedReadEndsTheThreadAndLaterCallsReturnAtOnce) {
  PackWriteOptions damage;
  damage.corruptions.push_back({0, 2, 0x40});
  WritePack("data.qpf", {Entry("broken.txt", "some stored text", false, /*repair=*/false)}, damage);
  dir_.Write("fine.txt", "fine");
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(Load("fine.txt"), "fine");
  EXPECT_EQ(Load("broken.txt"), "<-1>");
  EXPECT_EQ(g_AbortAll.load(), 1);
  EXPECT_EQ(g_FileJobResult, -2);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Load("fine.txt"), "<-1>");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // a wait for it never ends
  EXPECT_FALSE(FileIoThreadAlive());
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text,
            "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = .\\data.qpf\nFile = broken.txt");
}

TEST_F(FileAccessTest, AMissingLooseFileOnTheThreadIsShownAndEndsTheThread) {
  dir_.Write("gone.txt", "x");
  ASSERT_EQ(LoadPackIndex(), 0);
  LoadedFile f;
  ASSERT_EQ(LocateFile(f, "gone.txt", 0), kSourceDisk);
  std::remove((dir_.path() + "gone.txt").c_str());
  EXPECT_EQ(LoadFile(f, "gone.txt", 1, 0), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "gone.txt ファイルを読み込めませんでした。");
  EXPECT_EQ(g_AbortAll.load(), 1);
  EXPECT_FALSE(FileIoThreadAlive());
}

TEST_F(FileAccessTest, WithoutTheThreadNothingIsReadAndNothingWaits) {
  StopFileIoThread();
  dir_.Write("a.txt", "A");
  EXPECT_EQ(Load("a.txt"), "<-1>");
}

}  // namespace
