// The read-ahead: requests in the ring, pictures prepared into the four cache groups, and the image loading that
// takes a cached picture instead of reading the file again.
#include "files/read_ahead.h"

#include <atomic>
#include <random>
#include <thread>

#include "core/runtime_state.h"
#include "files/file_access.h"
#include "files/file_lookup.h"
#include "graphics/image_decode_road.h"
#include "graphics/read_ahead_thread.h"
#include "platform/clock.h"
#include "tests/graphics/decoder_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/qvmake/qdg_writer.h"

namespace {

class ReadAheadTest : public DecoderTest {
 public:
  void SetUp() override {
    DecoderTest::SetUp();
    ASSERT_TRUE(engine_.Locate(dir_.path()));
    EngineParts parts;
    parts.decodeThread = true;
    parts.fileIo = true;
    ASSERT_TRUE(engine_.Start(parts));
  }
  void TearDown() override {
    StopReadAheadThread();
    engine_.Stop();
    DecoderTest::TearDown();
  }
  // A 3x2 opaque PNG whose pixels carry `n` (red n & 255, green n >> 8), written as cg/<name>.png.
  void WritePicture(const std::string& name, int n) {
    RgbaImage image(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) image.Set(x, y, uint8_t(n), uint8_t(n >> 8), uint8_t(x + y));
    std::string error;
    dir_.Write("cg/" + name + ".png", EncodePng(image, PngColour::kRgba, error));
  }
  static std::vector<std::string> Names(uint32_t g) {
    std::vector<std::string> names;
    for (int i = 0; i < g_ReadAheadCache[g].count; ++i) names.push_back(g_ReadAheadCache[g].entries[i].name);
    return names;
  }
  // Loads a base name into `layer` as the CG command does.
  static int LoadInto(LayerRecord& layer, std::string name, int8_t* source = nullptr) {
    LoadedFile located;
    std::string found;
    if (ResolveFileExtension(located, found, name, kLookupImage) != 0) return 99;
    if (source) *source = located.source;
    return ReadImageIntoLayer(layer, located, found, "CG").result;
  }

  TempDir dir_;
};

TEST_F(ReadAheadTest, GroupsKeepOrderAndEvictOnlyTheirOldest) {
  for (int i = 0; i < 130; ++i) WritePicture("p" + std::to_string(i), i);
  EXPECT_EQ(PreloadOneFile(1, "cg\\p129", kLookupImage), 0);
  for (const char* n : {"cg\\p0", "cg\\p1", "cg\\p2"}) ASSERT_EQ(PreloadOneFile(0, n, kLookupImage), 0);
  const uint64_t bytes = g_ReadAheadCache[0].bytes;
  // A same-group repeat only moves its entry to the newest place.
  ASSERT_EQ(PreloadOneFile(0, "CG\\P0", kLookupImage), 0);
  EXPECT_EQ(Names(0), (std::vector<std::string>{"cg\\p1.png", "cg\\p2.png", "cg\\p0.png"}));
  EXPECT_EQ(g_ReadAheadCache[0].bytes, bytes);
  EXPECT_EQ(g_ReadAheadCache[0].entries[0].size, 3u * 4 * 3 + 4);
  // Fill group 0 to 128, then one more: only its oldest (p1) goes.
  for (int i = 3; i < 128; ++i) ASSERT_EQ(PreloadOneFile(0, "cg\\p" + std::to_string(i), kLookupImage), 0);
  ASSERT_EQ(g_ReadAheadCache[0].count, 128);
  ASSERT_EQ(PreloadOneFile(0, "cg\\p128", kLookupImage), 0);
  EXPECT_EQ(g_ReadAheadCache[0].count, 128);
  EXPECT_EQ(Names(0).front(), "cg\\p2.png");
  EXPECT_EQ(Names(0).back(), "cg\\p128.png");
  EXPECT_EQ(g_ReadAheadCache[0].bytes, 128u * (3 * 4 * 3 + 4));
  EXPECT_EQ(Names(1), (std::vector<std::string>{"cg\\p129.png"}));
  LoadedFile record;
  EXPECT_EQ(FindCachedFile(record, "cg\\p1.png"), 0);
  EXPECT_EQ(FindCachedFile(record, "CG\\P129.PNG"), 4);
  EXPECT_EQ(record.cacheGroup, 1u);
  EXPECT_EQ(record.type, kFileTypePng);
}

TEST_F(ReadAheadTest, RequestsThatStoreNothing) {
  WritePicture("a", 1);
  // Found nowhere: dropped.
  EXPECT_EQ(PreloadOneFile(0, "cg\\missing", kLookupImage), 1);
  // A picture that does not decode stores nothing.
  dir_.Write("cg/bad.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3});
  EXPECT_EQ(PreloadOneFile(0, "cg\\bad", kLookupImage), -1);
  // A group outside 0..3.
  EXPECT_EQ(PreloadOneFile(4, "cg\\a", kLookupImage), -1);
  EXPECT_EQ(g_ReadAheadCache[0].count, 0);
  // A name cached in one group is done in another without a read or a message.
  ASSERT_EQ(PreloadOneFile(2, "cg\\a", kLookupImage), 0);
  EXPECT_EQ(PreloadOneFile(3, "cg\\a", kLookupImage), 0);
  EXPECT_EQ(g_ReadAheadCache[3].count, 0);
  EXPECT_EQ(g_ReadAheadCache[2].count, 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(Aborted());
}

TEST_F(ReadAheadTest, NamesFoldAsShiftJis) {
  // "ヂ" is 83 61 and "ア" 83 41: an ASCII fold of the trail byte would take one for the other.
  WritePicture("ヂ", 7);  // on disk in UTF-8
  ASSERT_EQ(PreloadOneFile(0, "cg\\\x83\x61", kLookupImage), 0);
  LoadedFile record;
  EXPECT_EQ(FindCachedFile(record, "cg\\\x83\x41.png"), 0);
  EXPECT_EQ(FindCachedFile(record, "CG\\\x83\x61.PNG"), 4);
}

TEST_F(ReadAheadTest, TakeCopiesAndTheEntryStays) {
  const RgbaImage image = Pattern(9, 7, true);
  std::string error;
  dir_.Write("cg/t.webp", EncodeWebpLossless(image, error));
  // qdg strips decode on the strip workers of the decode thread.
  dir_.Write("cg/q.qdg", BuildQdg(image, {{3, QdgStripCodec::kQoi}, {4, QdgStripCodec::kWebp}}, error));
  for (const char* name : {"cg\\t", "cg\\q"}) {
    SCOPED_TRACE(name);
    // The picture as a direct load leaves it.
    ASSERT_EQ(LoadInto(*layer_, name), 0);
    const std::vector<uint8_t> direct(layer_->mPixels, layer_->mPixels + 9 * 7 * 4);
    const uint8_t directFlag = layer_->mTransparent;
    ASSERT_EQ(PreloadOneFile(1, name, kLookupImage), 0);
    const CachedPicture& entry = g_ReadAheadCache[1].entries[g_ReadAheadCache[1].count - 1];
    for (int round = 0; round < 2; ++round) {
      LayerRecord* other = AllocLayerRecord();
      int8_t source = 0;
      ASSERT_EQ(LoadInto(*other, name, &source), 0);
      EXPECT_EQ(source, kSourceReadAheadCache);
      EXPECT_EQ(other->mWidth, 9);
      EXPECT_EQ(other->mHeight, 7);
      EXPECT_EQ(other->mTransparent, directFlag);
      EXPECT_EQ(std::vector<uint8_t>(other->mPixels, other->mPixels + 9 * 7 * 4), direct);
      EXPECT_NE(other->mOwnedBlock, entry.pixels);
      DestroyLayerRecord(other);
    }
  }
  EXPECT_EQ(g_ReadAheadCache[1].count, 2);
}

TEST_F(ReadAheadTest, RingRefusesBadGroupsAndOverflow) {
  EXPECT_EQ(PushReadAheadRequest(4, "cg\\a", 0), -1);
  EXPECT_EQ(PushReadAheadRequest(0, std::string(261, 'a'), 0), -1);
  for (int i = 0; i < kReadAheadRingSize; ++i) ASSERT_EQ(PushReadAheadRequest(i % 4, "cg\\x", 0), 0);
  EXPECT_EQ(PushReadAheadRequest(0, "cg\\x", 0), -1);
  EXPECT_EQ(PendingReadAheadRequests(), kReadAheadRingSize);
  ClearReadAheadQueue();
  EXPECT_EQ(PendingReadAheadRequests(), 0);
}

TEST_F(ReadAheadTest, TheThreadServesTheRing) {
  WritePicture("a", 1);
  WritePicture("b", 2);
  StartReadAheadThread();
  ASSERT_EQ(PushReadAheadRequest(0, "cg\\missing", 0), 0);
  ASSERT_EQ(PushReadAheadRequest(0, "cg\\a", 0), 0);
  ASSERT_EQ(PushReadAheadRequest(3, "cg\\b", 0), 0);
  WaitUntil([] { return PendingReadAheadRequests() == 0; });
  EXPECT_EQ(Names(0), (std::vector<std::string>{"cg\\a.png"}));
  EXPECT_EQ(Names(3), (std::vector<std::string>{"cg\\b.png"}));
  EXPECT_EQ(g_ReadAheadThreadState.load(), 0);
  StopReadAheadThread();
  EXPECT_EQ(g_ReadAheadThreadState.load(), 9);
  EXPECT_EQ(g_ReadAheadCache[0].count, 0);  // freed at shutdown
}

// One thread keeps preloading while another takes random names: every take gets its own picture, from the cache
// or (evicted meanwhile) from the file.
TEST_F(ReadAheadTest, TakesRacingEvictionsGetTheirOwnPicture) {
  constexpr int kPictures = 300;
  for (int i = 0; i < kPictures; ++i) WritePicture("r" + std::to_string(i), i);
  std::atomic<bool> done{false};
  std::thread preloader([&] {
    for (int i = 0; i < kPictures; ++i) PreloadOneFile(0, "cg\\r" + std::to_string(i), kLookupImage);
    done = true;
  });
  std::mt19937 random(5);
  LayerRecord* layer = AllocLayerRecord();
  int cached = 0, takes = 0;
  while (!done || takes < 50) {
    const int n = static_cast<int>(random() % kPictures);
    int8_t source = 0;
    ASSERT_EQ(LoadInto(*layer, "cg\\r" + std::to_string(n), &source), 0);
    ++takes;
    cached += source == kSourceReadAheadCache;
    ASSERT_EQ(layer->mPixels[2], uint8_t(n)) << n;
    ASSERT_EQ(layer->mPixels[1], uint8_t(n >> 8)) << n;
  }
  preloader.join();
  DestroyLayerRecord(layer);
  EXPECT_GT(cached, 0);
  EXPECT_FALSE(Aborted());
}

}  // namespace
