// The sound thread's start-up under its watchdog, and its end.
#include "sound/sound_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/frame_state.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "graphics/system_objects.h"
#include "script/engine_config.h"
#include "sound/sound_ring.h"
#include "sound/sound_state.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/wave_writer.h"

namespace {

class SoundThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.Locate(dir_.path()));
    EngineParts parts;
    parts.windows = true;
    parts.systemObjects = true;
    parts.fileIo = true;  // sounds load their files
    ASSERT_TRUE(engine_.Start(parts));
    g_SoundMode = 1;
  }
  void TearDown() override {
    SetAbortAll();
    JoinSoundThread();
    ResetSoundForTests();
    g_SoundMode = 0;
    engine_.Stop();
  }
  std::vector<plat::MessageBoxRequest> Boxes() {
    std::lock_guard<std::mutex> lk(engine_.backend().mutex);
    return engine_.backend().messageBoxes;
  }

  TempDir dir_;
  HeadlessEngine engine_;
};

TEST_F(SoundThreadTest, StartsPlaysItsSelfTestAndReleasesTheDeviceAtTheEnd) {
  ASSERT_EQ(StartSound(), 0);
  EXPECT_EQ(g_SoundThreadState.load(), 0);
  EXPECT_EQ(g_SoundMode, 1);
  ObjectNode* test = FindObjectNode(SoundRoot(), "ROOT", 0);
  ASSERT_NE(test, nullptr);
  int32_t entry = QueueSoundCommand(test, kSoundCmdCheck, 0);
  ASSERT_TRUE(WaitSoundCommand(entry));
  {
    ScopedLock lock(g_MainLock);
    EXPECT_GE(SoundOf(test)->state, kChannelFadingIn);
    EXPECT_EQ(SoundOf(test)->format.samplesPerSec, 8000u);
  }
  EXPECT_NE(engine_.backend().SoundDeviceMixer(), nullptr);
  SetAbortAll();
  JoinSoundThread();
  EXPECT_EQ(g_SoundThreadState.load(), 1);
  EXPECT_EQ(engine_.backend().SoundDeviceMixer(), nullptr);
  EXPECT_EQ(SoundOf(test)->buffer, 0);
}

// The end of the program while a sound plays: the thread stops every channel and releases the device without a
// further tick of its own and without the device taking another period of the mix (the test never pulls it).
TEST_F(SoundThreadTest, EndingWhileASoundPlaysWaitsForNoPeriodOfTheDevice) {
  dir_.Write("bgm.wav", WriteWave(WaveSpec{}, Ramp16Stereo(48000)));
  g_Windows[0]->mActive = 1;  // an inactive window holds every sound paused
  ASSERT_EQ(StartSound(), 0);
  ObjectNode* node = nullptr;
  {
    ScopedLock lock(g_MainLock);
    node = CreateObjectNode(SoundRoot(), "S0/bgm", 0, 0);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(NewSoundRecord(node), nullptr);
    SoundOf(node)->streamKind = kStreamPcm;
  }
  QueueSoundCommand(node, kSoundCmdOpen, 0, "bgm.wav");
  ASSERT_TRUE(WaitSoundCommand(QueueSoundCommand(node, kSoundCmdPlay, 0)));
  plat::SoundMixer* mixer = engine_.backend().SoundDeviceMixer();
  ASSERT_NE(mixer, nullptr);
  EXPECT_TRUE(mixer->AnyAudible());
  const int waitingCloses = engine_.backend().soundClosesWaitingForOutput.load();
  SetAbortAll();
  JoinSoundThread();
  EXPECT_EQ(g_SoundThreadState.load(), 1);
  EXPECT_EQ(engine_.backend().SoundDeviceMixer(), nullptr);
  // The device is left to the program's end, not closed as a device that waits for its output's period.
  EXPECT_EQ(engine_.backend().soundClosesWaitingForOutput.load(), waitingCloses);
  EXPECT_EQ(SoundOf(node)->buffer, 0);
  EXPECT_EQ(SoundOf(node)->fileData, nullptr);
}

// The mute of an inactive window follows the run-when-inactive switch, which a script turns while the thread runs.
TEST_F(SoundThreadTest, TheInactiveMuteFollowsTheSwitchTurnedWhileTheThreadRuns) {
  ASSERT_EQ(StartSound(), 0);
  ObjectNode* test = FindObjectNode(SoundRoot(), "ROOT", 0);
  ASSERT_NE(test, nullptr);
  g_Windows[0]->mActive = 0;
  for (int round = 0; round < 8; ++round) {
    const uint8_t runInactive = static_cast<uint8_t>(round % 2);
    // Turned back and forth beside the thread's ticks (each queued command wakes one), as a script would.
    for (int flip = 0; flip < 21; ++flip) {
      QueueSoundCommand(test, kSoundCmdCheck, 0);
      g_RunWhenInactive = static_cast<uint8_t>(flip % 2 == 0 ? runInactive : !runInactive);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Each tick decides the mute before it takes its commands.
    ASSERT_TRUE(WaitSoundCommand(QueueSoundCommand(test, kSoundCmdCheck, 0)));
    EXPECT_EQ(g_SoundMuted.load(), runInactive ? 0 : 1) << round;
  }
  g_RunWhenInactive = 0;
}

TEST_F(SoundThreadTest, NoDeviceRunsSilentlyWithTheMessage) {
  struct Case {
    int32_t error;
    uint8_t mode;
    const char* text;
  };
  const Case cases[] = {
      {plat::kSoundErrNoDriver, 1,
       "サウンド機能が無効になっています。アプリケーション終了までサウンドは出力されません。"},
      {plat::kSoundErrNoDriver, 2,
       "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。"},
      {plat::kSoundErrOutOfMemory, 1, "メモリ不足です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    engine_.backend().soundOpen = plat::HeadlessBackend::SoundOpen::kFails;
    engine_.backend().soundOpenError = c.error;
    g_SoundMode = c.mode;
    size_t before = Boxes().size();
    ASSERT_EQ(StartSound(), 0);
    EXPECT_EQ(g_SoundMode, 0);
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().caption, "サウンド初期化エラー");
    EXPECT_EQ(Boxes().back().text, c.text);
    EXPECT_EQ(FindObjectNode(SoundRoot(), "ROOT", 0), nullptr);
    SetAbortAll();
    JoinSoundThread();
    ResetAbortForTests();
  }
}

// While the sound thread's error message is open, the start-up sleeps until the thread's state changes: it used to
// look every millisecond for as long as the player read the message.
TEST_F(SoundThreadTest, TheStartUpSleepsWhileTheErrorMessageIsOpen) {
  engine_.backend().soundOpen = plat::HeadlessBackend::SoundOpen::kFails;
  engine_.backend().soundOpenError = plat::kSoundErrNoDriver;
  engine_.backend().messageBoxHoldMs = 400;
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  ASSERT_EQ(StartSound(), 0);
  getrusage(RUSAGE_THREAD, &after);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(g_SoundThreadState.load(), 0);
  // Every sleep of this thread is a voluntary switch: a millisecond's polling made about 400.
  EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 40);
}

TEST_F(SoundThreadTest, AHangingOpenEndsTheStartUp) {
  engine_.backend().soundOpen = plat::HeadlessBackend::SoundOpen::kHangs;
  g_SoundStartLimitMs = 50;
  EXPECT_EQ(StartSound(), -1);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, "DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。");
  EXPECT_EQ(g_SoundThreadState.load(), 1);
  // The open gives up on the abort flag, and the thread is joined.
  SetAbortAll();
  JoinSoundThread();
  EXPECT_EQ(g_SoundCreateTried.load(), 1);
}

TEST_F(SoundThreadTest, AThreadThatEndsAtOnceDoesNotHangTheStartUp) {
  SetAbortAll();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StartSound(), -1);  // the run is ending: the start-up goes no further
  JoinSoundThread();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // the watchdog waits 30 s
  EXPECT_EQ(g_SoundThreadState.load(), 1);
}

}  // namespace
