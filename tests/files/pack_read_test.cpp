// Pack entry reading: stored and compressed entries, the integrity check and repair, and entries whose fields lie.
#include "files/pack_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "base/byte_reader.h"
#include "base/hash.h"
#include "base/pixel_alloc.h"
#include "plugins/providers.h"
#include "tests/files/files_fixture.h"

namespace {

using PackReadTest = FilesTest;

const char kDamaged[] = "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = .\\data.qpf\nFile = e.bin";

std::vector<uint8_t> Bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  // Half random, half repetitive, so that compression has something to do.
  for (size_t i = 0; i < n; ++i) v[i] = i % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 7);
  return v;
}

PackSourceFile BinEntry(const std::vector<uint8_t>& data, bool compress, bool repair = true) {
  PackSourceFile f;
  f.name = "e.bin";
  f.data = data;
  f.compress = compress;
  f.repair = repair;
  return f;
}

// Reads "e.bin" through the entry point the I/O thread uses; the result and the bytes.
int ReadEntry(std::vector<uint8_t>& out) {
  LoadedFile f;
  if (FindPackEntry(f, "e.bin") != 2) return 99;
  int r = ReadPackEntry(f, "e.bin");
  out.assign(f.data.get(), f.data.get() + (f.data ? f.size : 0));
  return r;
}

TEST_F(PackReadTest, StoredAndCompressedEntriesArriveIntact) {
  for (bool compress : {false, true}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{70000}}) {
      SCOPED_TRACE(testing::Message() << "compress " << compress << " size " << size);
      auto data = Bytes(size, static_cast<unsigned>(size));
      ResetPackSetForTests();
      WritePack("data.qpf", {BinEntry(data, compress)});
      ASSERT_EQ(LoadPackIndex(), 0);
      LoadedFile f;
      ASSERT_EQ(LoadFile(f, "e.bin", 1, 1), 0);
      EXPECT_EQ(f.source, kSourcePack);
      ASSERT_EQ(f.size, size);
      ASSERT_NE(f.data, nullptr);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), f.data.get()));
    }
  }
  EXPECT_TRUE(Dialogs().empty());
}

// Damage to the stored bytes: one damaged block is repaired from the parity. A second damaged block is not: the
// first damaged block takes every column where the parity disagrees, and the final checksum refuses the result.
TEST_F(PackReadTest, DamagedBytesAreRepairedOrRefused) {
  struct Case {
    const char* what;
    bool compress;
    bool repair;
    std::vector<uint64_t> offsets;
    bool delivered;
  };
  const Case cases[] = {
      {"stored, one byte", false, true, {1500}, true},
      {"stored, one block hit twice", false, true, {10, 11, 1000}, true},
      {"stored, two blocks at other offsets", false, true, {10, 2048 + 11}, false},
      {"stored, the short last block", false, true, {5000 - 1}, true},
      {"stored, two blocks at the same offset", false, true, {100, 1024 + 100}, false},
      {"stored, no repair data", false, false, {1500}, false},
      {"compressed, one byte", true, true, {20}, true},
      {"compressed, two blocks at the same offset", true, true, {30, 1024 + 30}, false},
  };
  const auto data = Bytes(5000, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPackSetForTests();
    ResetErrorsForTests();
    PackWriteOptions damage;
    for (uint64_t at : c.offsets) damage.corruptions.push_back({0, at, 0x5A});
    // Compressed data must span enough blocks for the offsets.
    auto input = c.compress ? Bytes(60000, 3) : data;
    WritePack("data.qpf", {BinEntry(input, c.compress, c.repair)}, damage);
    ASSERT_EQ(LoadPackIndex(), 0);
    std::vector<uint8_t> out;
    int r = ReadEntry(out);
    if (c.delivered) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(out, input);
      EXPECT_TRUE(g_ErrorReportText.empty());
    } else {
      EXPECT_EQ(r, -2);
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(g_ErrorReportText, kDamaged);
    }
  }
}

// Compressed bytes that fail their checksum and cannot be repaired are still decompressed as the pack holds them;
// the debug log says so.
TEST_F(PackReadTest, AnUnrepairableCompressedEntryIsStillDecompressed) {
  const auto data = Bytes(3000, 9);
  auto entry = BinEntry(data, true, /*repair=*/false);
  entry.checksum = 0x12345678;  // the stored bytes are fine, only the checksum is wrong
  WritePack("data.qpf", {entry});
  ASSERT_EQ(LoadPackIndex(), 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadEntry(out), 0);
  EXPECT_EQ(out, data);
  std::ifstream log(dir_.path() + "debuglog.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[e.bin] in pack [.\\data.qpf] does not match its checksum"), std::string::npos) << text;
}

// The unpacked size of a compressed entry is only a claim: the output grows with what really inflates, so a claim
// of a gigabyte over a megabyte of data never reaches the heap, while a truthful entry far more compressed than
// usual still reads whole.
TEST_F(PackReadTest, ACompressedEntrysClaimedSizeNeverForcesItsAllocation) {
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(1 << 20);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  auto lying = BinEntry(noise, true);
  lying.unpackedSize = 1000u << 20;  // within the ratio a stored megabyte may claim
  WritePack("data.qpf", {lying});
  ASSERT_EQ(LoadPackIndex(), 0);
  ResetLargestBlockForTests();
  std::vector<uint8_t> out;
  EXPECT_LT(ReadEntry(out), 0);
  EXPECT_EQ(g_ErrorReportText, kDamaged);
  EXPECT_LT(LargestBlockAskedForTests(), size_t{100} << 20);

  ResetPackSetForTests();
  ResetErrorsForTests();
  const std::vector<uint8_t> zeros(8 << 20, 0);  // inflates about a thousandfold
  WritePack("data.qpf", {BinEntry(zeros, true)});
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(ReadEntry(out), 0);
  EXPECT_EQ(out, zeros);
  EXPECT_TRUE(g_ErrorReportText.empty()) << g_ErrorReportText;
}

// Fields that lie are caught before anything is allocated or read past the pack.
TEST_F(PackReadTest, LyingEntryFieldsAreRefused) {
  const auto data = Bytes(4000, 5);
  struct Case {
    const char* what;
    bool compress;
    void (*lie)(PackSourceFile&);
    uint32_t code;
  };
  const Case cases[] = {
      {"unknown compression byte", false, [](PackSourceFile& f) { f.compressionByte = 2; }, 901040},
      {"stored sizes disagree", false, [](PackSourceFile& f) { f.storedSize = 10; }, 104100},
      {"data offset past the end", false, [](PackSourceFile& f) { f.dataOffset = 1ull << 40; }, 104100},
      {"data running past the end", false, [](PackSourceFile& f) { f.unpackedSize = f.storedSize = 1u << 30; }, 104100},
      {"compressed, unpacked size too large", true, [](PackSourceFile& f) { f.unpackedSize = 4001; }, 104100},
      {"compressed, unpacked size too small", true, [](PackSourceFile& f) { f.unpackedSize = 3999; }, 900040},
      {"compressed, impossible ratio", true, [](PackSourceFile& f) { f.unpackedSize = 0xFFFFFFFFu; }, 104100},
      {"repair block count wrong", false,
       [](PackSourceFile& f) {
         f.repairBlockCount = 5;
         f.checksum = 1;
       },
       104100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPackSetForTests();
    ResetErrorsForTests();
    auto entry = BinEntry(data, c.compress);
    c.lie(entry);
    WritePack("data.qpf", {entry});
    ASSERT_EQ(LoadPackIndex(), 0);
    std::vector<uint8_t> out;
    EXPECT_LT(ReadEntry(out), 0);
    EXPECT_TRUE(out.empty());
    std::string expected =
        c.code == 901040 ? "[内部エラー]\n\nパックファイル[.\\data.qpf]が\nオープンできませんでした。"
        : c.code == 900040 ? "[内部エラー]\n\nバッファ不足により\n[e.bin]ファイルを展開出来ませんでした。"
                           : kDamaged;
    EXPECT_EQ(g_ErrorReportText, expected);
  }
}

TEST_F(PackReadTest, ACompressedEntryNeedsTheCompressionModule) {
  FreePluginDlls();
  WithdrawPluginModule("VUZUD.DLL");
  {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    backend_->messageBoxes.clear();
  }
  LoadPluginDlls();
  WritePack("data.qpf", {BinEntry(Bytes(100, 1), true), Entry("s.txt", "stored")});
  ASSERT_EQ(LoadPackIndex(), 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadEntry(out), -2);
  EXPECT_EQ(g_ErrorReportText, "メモリ不足により\n[e.bin]ファイルを展開出来ませんでした。");
}

// The repair reads exactly one repair block; a truncated one is not repairable.
TEST_F(PackReadTest, RepairGivesUpOnATruncatedRepairBlock) {
  auto data = Bytes(3000, 4);
  std::vector<uint8_t> repair = BuildRepairBlock(data.data(), data.size());
  const uint32_t checksum = Xxh32(data.data(), data.size(), 0);
  data[10] ^= 1;
  for (size_t keep : {size_t{0}, size_t{4}, size_t{8}, size_t{12}, repair.size() - 1, repair.size()}) {
    SCOPED_TRACE(keep);
    dir_.Write("r.bin", std::vector<uint8_t>(repair.begin(), repair.begin() + static_cast<long>(keep)));
    PackStream stream;
    ASSERT_EQ(OpenPackStream(stream, "r.bin"), 0);
    auto copy = data;
    EXPECT_EQ(RepairPackEntry(stream, copy.data(), static_cast<uint32_t>(copy.size()), checksum, "r.bin"),
              keep == repair.size() ? 1 : -1);
  }
}

}  // namespace
