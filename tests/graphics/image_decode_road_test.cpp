// The road of an image file from a located name to a layer: the file-access entry (loose files and pack
// entries, through the file I/O thread), then the decode thread.
#include "graphics/image_decode_road.h"

#include <chrono>
#include <thread>

#include "app/entry.h"
#include "app/startup.h"
#include "files/file_access.h"
#include "files/file_io_thread.h"
#include "files/file_lookup.h"
#include "files/pack_set.h"
#include "graphics/image_decode.h"
#include "tests/graphics/decoder_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/pack_writer.h"
#include "tests/support/wait_until.h"

namespace {

class ImageRoadTest : public DecoderTest {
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
    engine_.Stop();  // the threads end before the layer they may write goes
    DecoderTest::TearDown();
  }
  // Locates a base name as the CG command does, then takes the road.
  int Load(std::string name, LoadedFile& located) {
    std::string found;
    if (ResolveFileExtension(located, found, name, kLookupImage) != 0) return 99;
    return ReadImageIntoLayer(*layer_, located, found, "CG").result;
  }
  int Load(const std::string& name) {
    LoadedFile located;
    return Load(name, located);
  }

  TempDir dir_;
};

TEST_F(ImageRoadTest, LooseFilesOfEveryFormatReachTheLayer) {
  std::string error;
  const RgbaImage image = Pattern(12, 9, true);
  RgbaImage filled = image;  // as the thread leaves it: fully transparent pixels take the transparent colour
  for (size_t i = 0; i < filled.rgba.size(); i += 4)
    if (filled.rgba[i + 3] == 0) filled.rgba[i] = filled.rgba[i + 1] = filled.rgba[i + 2] = 0x80;
  BmpWriteOptions bmp32;
  bmp32.bitCount = 32;
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"cg/a.bmp", BuildBmp(image, bmp32)},
      {"cg/b.png", EncodePng(image, PngColour::kRgba, error)},
      {"cg/c.webp", EncodeWebpLossless(image, error)},
      {"cg/d.jxl", EncodeJxlLossless(image, error)},
      {"cg/e.qoi", BuildQoi(image)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(c.bytes.empty());
    dir_.Write(c.file, c.bytes);
    std::string base = c.file;
    base = base.substr(0, base.find('.'));
    LoadedFile located;
    layer_->mTransparent = 0;
    ASSERT_EQ(Load(base, located), 0);
    EXPECT_EQ(located.source, kSourceDisk);
    EXPECT_EQ(located.data, nullptr);  // the bytes are freed by the road
    EXPECT_TRUE(SamePixels(filled));
    EXPECT_EQ(layer_->mTransparent, 1);
    EXPECT_EQ(layer_->mDecodePending, 0);
  }
  // JPEG: opaque, and the transparency flag that an earlier picture left is cleared.
  RgbaImage grey(8, 8);
  for (size_t i = 0; i < grey.rgba.size(); ++i) grey.rgba[i] = i % 4 == 3 ? 255 : 100;
  dir_.Write("cg/f.jpg", EncodeJpeg(grey, JpegColour::kRgb, 100, error));
  ASSERT_EQ(Load("cg\\f"), 0);
  EXPECT_EQ(layer_->mTransparent, 0);
  EXPECT_EQ(layer_->mWidth, 8);
  EXPECT_NEAR(int(Pixel(5, 5) & 0xFF), 100, 3);
}

TEST_F(ImageRoadTest, PackEntriesReachTheLayer) {
  std::string error;
  const RgbaImage image = Pattern(10, 10, false);
  PackSourceFile entry;
  entry.name = "cg/packed.webp";
  entry.data = EncodeWebpLossless(image, error);
  entry.compress = true;
  std::vector<uint8_t> pack;
  ASSERT_TRUE(BuildPack({entry}, {}, pack, error)) << error;
  dir_.Write("data.qpf", pack);
  ResetPackSetForTests();
  ASSERT_EQ(LoadPackIndex(), 0);
  LoadedFile located;
  ASSERT_EQ(Load("cg\\packed", located), 0);
  EXPECT_EQ(located.source, kSourcePack);
  EXPECT_TRUE(SamePixels(image));
}

// Pictures taken along the road one after another and after pauses of varied length, so that each thread is found
// both polling and asleep: every one arrives whole. Afterwards both threads sleep: nothing polls while nothing is
// asked.
TEST_F(ImageRoadTest, PicturesAfterPausesOfAnyLengthArriveAndTheThreadsThenSleep) {
  std::string error;
  const RgbaImage images[2] = {Pattern(40, 30, false), Pattern(30, 40, false)};
  dir_.Write("cg/p0.png", EncodePng(images[0], PngColour::kRgba, error));
  dir_.Write("cg/p1.webp", EncodeWebpLossless(images[1], error));
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    std::this_thread::sleep_for(std::chrono::microseconds(25 * (i % 8) * (i % 8)));
    ASSERT_EQ(Load(i % 2 ? "cg\\p1" : "cg\\p0"), 0);
    ASSERT_TRUE(SamePixels(images[i % 2]));
  }
  auto asleep = [] { return g_FileJobEvent.Sleepers() == 1 && g_DecodeStartEvent.Sleepers() == 1; };
  EXPECT_TRUE(WaitUntil(asleep));
}

TEST_F(ImageRoadTest, FailuresOnTheRoad) {
  std::string error;
  // Not an image type: 100030 with the command name and the file name.
  {
    LoadedFile located;
    located.source = kSourceDisk;
    located.type = kFileTypeWav;
    const ImageRequestResult r = ReadImageIntoLayer(*layer_, located, "se\\x.wav", "CG");
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(r.reported);
    EXPECT_EQ(LastReport(), "E100030 [CG] [se\\x.wav]");
    EXPECT_TRUE(Aborted());
  }
  // A file that goes away between lookup and read: the read fails (reported by the file side).
  ClearReports();
  dir_.Write("cg/gone.png", EncodePng(Pattern(2, 2), PngColour::kRgba, error));
  {
    LoadedFile located;
    std::string name = "cg\\gone", found;
    ASSERT_EQ(ResolveFileExtension(located, found, name, kLookupImage), 0);
    std::remove((dir_ / "cg/gone.png").c_str());
    const ImageRequestResult r = ReadImageIntoLayer(*layer_, located, found, "CG");
    EXPECT_EQ(r.result, 1);
    EXPECT_FALSE(Boxes().empty());
    EXPECT_FALSE(r.reported);  // a disk read shows a message box, no engine error
  }
  // A damaged pack entry: the pack side reports its engine error, and the road says so (no second report follows).
  // The failed read above ended the I/O thread.
  StopFileIoThread();
  ClearReports();
  StartFileIoThread();
  {
    PackSourceFile entry;
    entry.name = "cg/bad.png";
    entry.data = EncodePng(Pattern(2, 2), PngColour::kRgba, error);
    entry.repair = false;
    PackWriteOptions options;
    options.corruptions.push_back(PackCorruption{0, 3, 0xFF});
    std::vector<uint8_t> pack;
    ASSERT_TRUE(BuildPack({entry}, options, pack, error)) << error;
    dir_.Write("data.qpf", pack);
    ResetPackSetForTests();
    ASSERT_EQ(LoadPackIndex(), 0);
    LoadedFile located;
    std::string name = "cg\\bad", found;
    ASSERT_EQ(ResolveFileExtension(located, found, name, kLookupImage), 0);
    const ImageRequestResult r = ReadImageIntoLayer(*layer_, located, found, "CG");
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.reported);
    EXPECT_TRUE(Aborted());
  }
  // A file the decoder refuses: -1, the bytes freed, the layer untouched. The abort above may also have ended the
  // decode thread (when it woke before the reports were cleared), so both threads start afresh.
  StopFileIoThread();
  StopImageDecodeThread();
  ClearReports();
  StartImageDecodeThread();
  StartFileIoThread();
  dir_.Write("cg/broken.webp", std::vector<uint8_t>{'R', 'I', 'F', 'F', 1, 2});
  LoadedFile located;
  EXPECT_EQ(Load("cg\\broken", located), -1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"File Check Error."});
  EXPECT_EQ(located.data, nullptr);
  EXPECT_EQ(layer_->mPixels, nullptr);
}

}  // namespace
