// The image decode thread and its hand-over: every job ends with a result its requester receives, the thread
// lives on after a failure, the file's bytes are freed, the transparent colour is applied, and no requester
// waits for ever or leaves before its job is over.
#include "graphics/image_decode.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/startup.h"
#include "files/file_io_thread.h"
#include "tests/graphics/decoder_fixture.h"
#include "tests/support/wait_until.h"

namespace {

class ImageDecodeTest : public DecoderTest {
 public:
  void SetUp() override {
    DecoderTest::SetUp();
    InitLocks();
    StartImageDecodeThread();
  }
  void TearDown() override {
    StopImageDecodeThread();
    DecoderTest::TearDown();
  }
  // Hands the bytes to the thread as a requester does; the file record is checked afterwards.
  int Request(uint32_t type, const std::vector<uint8_t>& bytes, LoadedFile* keep = nullptr) {
    LoadedFile f = FileOf(bytes);
    const ImageRequestResult r = RequestImageDecode("cg\\pic", f, layer_, type);
    if (keep) *keep = std::move(f);
    EXPECT_EQ(layer_->mDecodePending, 0);
    reported_ = r.reported;
    return r.result;
  }

  bool reported_ = false;  // the last request's result says an engine error was reported
};

std::vector<uint8_t> Png(const RgbaImage& image) {
  std::string error;
  std::vector<uint8_t> f = EncodePng(image, PngColour::kRgba, error);
  EXPECT_FALSE(f.empty()) << error;
  return f;
}

TEST_F(ImageDecodeTest, AFailedJobIsFollowedByAGoodOne) {
  const RgbaImage good = Pattern(9, 7, false);
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> file;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> failures = {
      {"broken WebP", kFileTypeWebp, {'R', 'I', 'F', 'F'}, {"File Check Error."}},
      {"AVIF", kFileTypeAvif, {0, 0, 0, 0}, {"AVIF の読込には Windows10 以降のOSが必要です。"}},
      {"GIF (no decoder yet)", kFileTypeGif, {'G', 'I', 'F', '8'}, {}},
      {"unknown type 0", 0, {1, 2, 3}, {}},
      {"unknown type 12", 12, {1, 2, 3}, {}},
      {"broken PNG", kFileTypePng, std::vector<uint8_t>(50, 1), {}},
      {"garbage JPEG", kFileTypeJpg, std::vector<uint8_t>(50, 1), {}},
  };
  ASSERT_EQ(Request(kFileTypePng, Png(good)), 0);
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    ClearReports();
    LoadedFile kept;
    EXPECT_LT(Request(c.type, c.file, &kept), 0);
    EXPECT_EQ(kept.data, nullptr);  // freed by the thread
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_FALSE(reported_);  // a message box is no engine error
    EXPECT_FALSE(Aborted());
    EXPECT_TRUE(ImageDecodeThreadAlive());
    // The failure left the earlier picture whole.
    EXPECT_TRUE(SamePixels(good));
    ASSERT_EQ(Request(kFileTypePng, Png(Pattern(3, 2, false))), 0);
    ASSERT_EQ(Request(kFileTypePng, Png(good)), 0);
    EXPECT_TRUE(SamePixels(good));
    EXPECT_EQ(layer_->mPixels, layer_->mOwnedBlock);
  }
  // A missing module is one more failure.
  FreePluginDlls();
  WithdrawPluginModule("VAROD.DLL");
  LoadPluginDlls();
  ClearReports();
  EXPECT_LT(Request(kFileTypeJxl, {0xFF, 0x0A}), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"JXL の読込には Windows10 以降のOSが必要です。"});
  EXPECT_EQ(Request(kFileTypePng, Png(good)), 0);
  EXPECT_TRUE(SamePixels(good));
}

TEST_F(ImageDecodeTest, FullyTransparentPixelsTakeTheTransparentColour) {
  RgbaImage image = Pattern(4, 2, false);
  image.Set(1, 0, 10, 20, 30, 0);
  image.Set(3, 1, 0, 0, 0, 0);
  image.Set(2, 1, 10, 20, 30, 1);  // nearly transparent: kept
  ASSERT_EQ(Request(kFileTypePng, Png(image)), 0);
  EXPECT_EQ(Pixel(1, 0), 0x00808080u);
  EXPECT_EQ(Pixel(3, 1), 0x00808080u);
  EXPECT_EQ(Pixel(2, 1), 0x010A141Eu);
  EXPECT_EQ(Pixel(0, 0), Argb(image, 0, 0));
  g_TransparentColor = 0x00123456;
  ASSERT_EQ(Request(kFileTypePng, Png(image)), 0);
  EXPECT_EQ(Pixel(1, 0), 0x00123456u);
  // The same through another decoder: a 32-bit BMP.
  BmpWriteOptions o;
  o.bitCount = 32;
  ASSERT_EQ(Request(kFileTypeBmp, BuildBmp(image, o)), 0);
  EXPECT_EQ(Pixel(3, 1), 0x00123456u);
  g_TransparentColor = kDefaultTransparentColor;
}

TEST_F(ImageDecodeTest, AFatalFailureStopsTheEngineNotTheThread) {
  ASSERT_EQ(Request(kFileTypeBmp, BuildBmp(RgbaImage(8193, 1))), -1);
  EXPECT_EQ(LastReport(), "E100091 [cg\\pic]");
  EXPECT_TRUE(reported_);
  EXPECT_TRUE(Aborted());
  EXPECT_TRUE(ImageDecodeThreadAlive());
  // With the engine stopping, a request returns at once and hands nothing over; the caller keeps its bytes.
  LoadedFile kept;
  EXPECT_EQ(Request(kFileTypePng, Png(Pattern(2, 2)), &kept), -1);
  EXPECT_NE(kept.data, nullptr);
  EXPECT_EQ(layer_->mPixels, nullptr);
}

TEST_F(ImageDecodeTest, WithoutTheThreadRequestsFailAtOnce) {
  StopImageDecodeThread();
  EXPECT_FALSE(ImageDecodeThreadAlive());
  EXPECT_EQ(g_ThreadIdle[3].load(), 1u);
  ResetAbortForTests();
  LoadedFile kept;
  EXPECT_EQ(Request(kFileTypePng, Png(Pattern(2, 2)), &kept), -1);
  EXPECT_NE(kept.data, nullptr);
  EXPECT_EQ(layer_->mPixels, nullptr);
}

// Wake-ups that say nothing about the running job (the file I/O thread sets the taken and done events when it
// ends) never release the requester before its picture is there.
TEST_F(ImageDecodeTest, SpuriousWakeUpsDoNotReleaseARequesterEarly) {
  const RgbaImage image = Pattern(400, 300, true);
  RgbaImage expected = image;
  for (size_t i = 0; i < expected.rgba.size(); i += 4)
    if (expected.rgba[i + 3] == 0) expected.rgba[i] = expected.rgba[i + 1] = expected.rgba[i + 2] = 0x80;
  const std::vector<uint8_t> file = Png(image);
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    while (!stop) {
      WakeImageDecodeRequesters();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 5; ++i) {
    DestroyLayerRecord(layer_);
    layer_ = AllocLayerRecord();
    ASSERT_EQ(Request(kFileTypePng, file), 0);
    ASSERT_TRUE(SamePixels(expected));
  }
  stop = true;
  waker.join();
}

TEST_F(ImageDecodeTest, TheThreadIsIdleBetweenJobs) {
  ASSERT_EQ(Request(kFileTypePng, Png(Pattern(3, 3))), 0);
  WaitUntil([] { return g_ThreadIdle[3].load() == 1; });
  EXPECT_EQ(g_ThreadIdle[3].load(), 1u);
  EXPECT_TRUE(g_DecodeDoneEvent.IsSet());
}

template <typename Done>
bool Eventually(Done done) {
  return WaitUntil(done);
}

// A nudge wakes the thread to poll for a job that is on its way; without one it runs nothing (the slot holds no
// job) and goes back to sleep once its poll ends.
TEST_F(ImageDecodeTest, ANudgeStartsNoJobAndTheThreadSleepsAgain) {
  ASSERT_TRUE(Eventually([] { return g_DecodeStartEvent.Sleepers() == 1; }));
  const ImageDecodeStats before = GetImageDecodeStats();
  SetImageDecodePollForTests(2000, true);  // poll even on this test's processor
  NudgeImageDecodeThread();
  EXPECT_TRUE(Eventually([&] {
    const ImageDecodeStats now = GetImageDecodeStats();
    return now.nudgesTaken == before.nudgesTaken + 1 && !now.polling && g_DecodeStartEvent.Sleepers() == 1;
  }));
  EXPECT_EQ(GetImageDecodeStats().jobsDone, before.jobsDone);
  EXPECT_EQ(layer_->mPixels, nullptr);
  EXPECT_EQ(g_ThreadIdle[3].load(), 1u);
  // The job that follows a nudge is decoded as any other.
  NudgeImageDecodeThread();
  const RgbaImage image = Pattern(5, 4, false);
  ASSERT_EQ(Request(kFileTypePng, Png(image)), 0);
  EXPECT_TRUE(SamePixels(image));
  EXPECT_EQ(GetImageDecodeStats().jobsDone, before.jobsDone + 1);
}

// The stop ends a poll at once, however long the poll may last.
TEST_F(ImageDecodeTest, TheStopEndsAPollAtOnce) {
  SetImageDecodePollForTests(600'000'000, true);
  ASSERT_TRUE(Eventually([] { return g_DecodeStartEvent.Sleepers() == 1; }));
  const uint64_t jobs = GetImageDecodeStats().jobsDone;
  NudgeImageDecodeThread();
  ASSERT_TRUE(Eventually([] { return GetImageDecodeStats().polling; }));
  const auto start = std::chrono::steady_clock::now();
  StopImageDecodeThread();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // the poll lasts 600 s
  EXPECT_FALSE(ImageDecodeThreadAlive());
  EXPECT_EQ(GetImageDecodeStats().jobsDone, jobs);
  ResetAbortForTests();
}

// The abort flag ends a poll but not the thread: like a sleeping thread, it ends only when the stop wakes it.
TEST_F(ImageDecodeTest, AnAbortEndsAPollButNotTheThread) {
  SetImageDecodePollForTests(600'000'000, true);
  ASSERT_TRUE(Eventually([] { return g_DecodeStartEvent.Sleepers() == 1; }));
  NudgeImageDecodeThread();
  ASSERT_TRUE(Eventually([] { return GetImageDecodeStats().polling; }));
  SetAbortAll();
  EXPECT_TRUE(Eventually([] { return !GetImageDecodeStats().polling && g_DecodeStartEvent.Sleepers() == 1; }));
  EXPECT_TRUE(ImageDecodeThreadAlive());
  StopImageDecodeThread();
  EXPECT_FALSE(ImageDecodeThreadAlive());
  ResetAbortForTests();
}

// Nudges that come while a job runs start no second job, and a requester that expects a long decode (its type's
// last pictures took long) still receives each picture whole.
TEST_F(ImageDecodeTest, NudgesDuringAJobStartNoSecondOne) {
  SetImageDecodePollForTests(2000, true);
  RgbaImage big(640, 480);
  uint32_t seed = 1;
  for (uint8_t& b : big.rgba) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t i = 3; i < big.rgba.size(); i += 4) big.rgba[i] = 255;
  const std::vector<uint8_t> file = Png(big);
  const ImageDecodeStats before = GetImageDecodeStats();
  std::atomic<bool> stop{false};
  std::thread nudger([&] {
    while (!stop) {
      NudgeImageDecodeThread();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Request(kFileTypePng, file), 0);
    ASSERT_TRUE(SamePixels(big));
  }
  stop = true;
  nudger.join();
  EXPECT_TRUE(Eventually([] { return !GetImageDecodeStats().polling && g_DecodeStartEvent.Sleepers() == 1; }));
  EXPECT_EQ(GetImageDecodeStats().jobsDone, before.jobsDone + 3);
}

// When the file I/O thread ends, it sets the decode thread's taken and done events too.
TEST_F(ImageDecodeTest, TheEndOfTheFileThreadWakesDecodeRequesters) {
  g_DecodeTakenEvent.Reset();
  g_DecodeDoneEvent.Reset();
  StartFileIoThread();
  StopFileIoThread();
  EXPECT_TRUE(g_DecodeTakenEvent.IsSet());
  EXPECT_TRUE(g_DecodeDoneEvent.IsSet());
}

}  // namespace
