// Threaded frame mode: the frame tick runs on its own thread while the UI thread samples input and handles the
// window messages. The game starts, runs frames, pauses while its window is inactive and goes on when it is
// active again, and a fatal script error ends the program. Its script sets the frame rate and the joystick switch
// each frame, as a game's options may, while the UI thread paces its waits and samples by them. The UI thread's waits,
// in this mode and in a pause of the usual mode, sleep until a message comes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/entry.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "platform/clock.h"
#include "platform/gpu_device.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "script/engine_config.h"
#include "script/variables.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/qvmake/assembler.h"

namespace {

constexpr char kGame[] =
    "global int frames = 0\n"
    "global int stop = 0\n"
    "global int cursor = -1\n"
    "global str nowhere = \"NOWHERE\"\n"
    "SYSTEM_START:\n"
    "loop\n"
    "  frametiming fps=60\n"
    "  input joystick=0\n"
    "  frames += 1\n"
    "  cursor = $134\n"
    "  if stop == 1\n"
    "    goto nowhere\n"
    "  endif\n"
    "  wait frames=1\n"
    "endloop\n";

class ThreadedModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    AssembledGame game;
    AssembleOptions options;
    options.config.threadedMode = threaded_;
    ASSERT_TRUE(AssembleScripts({{"main.qvs", kGame}}, game, error)) << error;
    ids_ = game.variableIds;
    for (const auto& f : WriteGameFiles(game, options).files) dir_.Write(f.first, f.second);
    dir_.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
    plat::ResetWindowsForTests();
    ASSERT_TRUE(engine_.Locate(dir_.path(), {}, true));
  }
  void TearDown() override {
    backend().onPump = nullptr;
    ShutDownEngine();
    DeleteLocks();
    ReleaseInstanceHandles();
  }

  // What the main loop does on the UI thread, until `done` or the time is up; whether `done` came true.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (g_Running) {
        SampleInput();
        DrainMessages();
      }
      plat::SleepMs(1);
    }
    return done();
  }
  // The script's variables belong to the frame tick: the test, on the UI thread, touches them only in the UI
  // thread's turn, as a window message does (the frame thread waits meanwhile).
  template <class F>
  static auto InTurn(F f) {
    for (;;) {
      MessageTurn turn;
      if (turn.taken()) return f();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int64_t Frames() {
    return InTurn([&] { return ReadElementAsInt(ids_.at("frames"), 0); });
  }
  int64_t Cursor() {
    return InTurn([&] { return ReadElementAsInt(ids_.at("cursor"), 0); });
  }
  void Stop() {
    InTurn([&] { StoreVariableNumber(ids_.at("stop"), 0, 1); });
  }
  // A thread of the test's own learns the variables through the UI thread, which copies them at each look for
  // events it may take its turn at.
  void WatchFromUiThread() {
    backend().onPump = [this] {
      MessageTurn turn;
      if (!turn.taken()) return;
      seenFrames_ = ReadElementAsInt(ids_.at("frames"), 0);
      seenCursor_ = ReadElementAsInt(ids_.at("cursor"), 0);
    };
  }
  void Activate(bool on) {
    backend().InjectMessage(g_Windows[0]->mWindow, plat::WM_ACTIVATE, on ? plat::WA_ACTIVE : plat::WA_INACTIVE);
  }
  plat::HeadlessBackend& backend() { return engine_.backend(); }

  // The voluntary context switches of the process's threads other than the caller: each sleep of a thread is one.
  static uint64_t OtherThreadsSleeps() {
    uint64_t total = 0;
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == self) continue;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoull(line.substr(24));
    }
    return total;
  }

  // A game paused in the background sleeps in its pause until a message comes, not a frame or ten milliseconds at
  // a time, and the activation's message ends the pause at once. What is counted is what a shorter sleep changes,
  // the looks and wake-ups for each of the UI thread's sleeps, never what a time allows: a busy machine stretches
  // every sleep alike.
  void ExpectPausedGameSleepsUntilTheActivationMessage() {
    ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
    ASSERT_EQ(g_ThreadedFrameMode, threaded_);
    Activate(false);
    WatchFromUiThread();
    std::atomic<bool> paused{false}, resumed{false}, slept{false};
    std::atomic<uint64_t> pausedPumps{0}, pausedWaits{0}, askedMs{0}, pausedSleeps{0};
    std::chrono::steady_clock::time_point posted;
    int64_t framesPaused = 0;
    std::thread player([&] {
      paused = WaitUntil([] { return g_InactivePause.load() != 0; });
      if (paused) {
        // Once the UI thread sleeps in the pause, four of its sleeps.
        const uint64_t first = backend().waits.load();
        WaitUntil([&] { return backend().waits.load() >= first + 2; });
        const uint64_t before = backend().pumps.load(), waitsBefore = backend().waits.load();
        const uint64_t askedBefore = backend().waitAskedMs.load(), sleepsBefore = OtherThreadsSleeps();
        slept = WaitUntil([&] { return backend().waits.load() >= waitsBefore + 4; });
        pausedSleeps = OtherThreadsSleeps() - sleepsBefore;
        pausedPumps = backend().pumps.load() - before;
        pausedWaits = backend().waits.load() - waitsBefore;
        askedMs = backend().waitAskedMs.load() - askedBefore;
        framesPaused = seenFrames_.load();
        posted = std::chrono::steady_clock::now();
        Activate(true);
        resumed = WaitUntil([&] { return seenFrames_.load() >= framesPaused + 2; });
      }
      plat::PostQuitMessage(0);
    });
    RunMainLoop();
    player.join();
    ASSERT_TRUE(paused);
    ASSERT_TRUE(slept) << "the UI thread never slept in the pause";
    ASSERT_TRUE(resumed) << "the game stayed paused";
    // Each sleep asks for the pause's tenth of a second (a sleep woken early asks for the rest), and comes with at
    // most three looks (the loop's own, and the wait's before and after it): a 10 ms poll asked for a tenth of that,
    // or looked without sleeping.
    EXPECT_GE(askedMs.load(), 50 * pausedWaits.load()) << pausedWaits.load() << " sleeps";
    EXPECT_LE(pausedPumps.load(), 3 * pausedWaits.load() + 3) << pausedWaits.load() << " sleeps";
    // Nor does the frame thread, which waits in the pause in threaded frame mode, wake more often than the UI thread:
    // with the UI thread's own sleeps, every thread together slept a few times for each of them; the frame thread's
    // 10 ms sleeps made ten.
    EXPECT_LE(pausedSleeps.load(), 3 * pausedWaits.load() + 4) << pausedWaits.load() << " sleeps of the UI thread";
    EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::seconds(10));
  }

  HeadlessEngine engine_;
  TempDir dir_;
  std::map<std::string, uint32_t> ids_;
  std::atomic<int64_t> seenFrames_{-1}, seenCursor_{-1};
  int threaded_ = 1;
};

// The same game with the frame tick on the UI thread.
class UsualModeTest : public ThreadedModeTest {
 protected:
  void SetUp() override {
    threaded_ = 0;
    ThreadedModeTest::SetUp();
  }
};

TEST_F(ThreadedModeTest, RunsPausesWhileInactiveGoesOnAndEndsOnAFatalError) {
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  ASSERT_EQ(g_ThreadedFrameMode, 1);
  Activate(true);
  ASSERT_TRUE(PumpUntil([&] { return Frames() >= 3; })) << Frames();
  EXPECT_EQ(g_FrameThreadState.load(), 0);

  // Inactive: the frames stop (the frame thread waits in the pause).
  Activate(false);
  ASSERT_TRUE(PumpUntil([&] { return g_InactivePause.load() != 0; }));
  PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  const int64_t paused = Frames();
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_LE(Frames(), paused + 1);

  // Active again: the UI thread handles the activation although the frame thread is not at its idle point.
  Activate(true);
  ASSERT_TRUE(PumpUntil([&] { return Frames() >= paused + 3; })) << "the game stayed frozen";

  // A fatal error on the frame thread ends the program: the closing messages are handled. (The script learns to
  // fail while the frame thread waits in a pause, so no variable is written under its feet.)
  Activate(false);
  ASSERT_TRUE(PumpUntil([&] { return g_InactivePause.load() != 0; }));
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  Stop();
  Activate(true);
  ASSERT_TRUE(PumpUntil([] { return g_Running == 0; })) << "the program never ended";
  EXPECT_TRUE(g_FatalErrorReported.load());
  EXPECT_NE(g_ErrorReportText.find("[108180]"), std::string::npos) << g_ErrorReportText;
  ShutDownEngine();
  EXPECT_EQ(g_FrameThreadState.load(), 9);
}

// The UI thread samples the cursor and keys while the frame thread runs the edges and the scripts: each sample
// reaches the script whole, at a later tick.
TEST_F(ThreadedModeTest, InputSampledOnTheUiThreadReachesTheFrameThread) {
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  Activate(true);
  for (int x : {40, 7, 123}) {
    backend().cursorX = x;
    backend().cursorY = 5;
    backend().keys[65] = static_cast<uint8_t>(x == 7 ? 0x80 : 0);
    ASSERT_TRUE(PumpUntil([&] { return Cursor() == x; })) << "the script still reads " << Cursor();
  }
  Stop();
  ASSERT_TRUE(PumpUntil([] { return g_Running == 0; }));
}

// The UI thread's turn (a window message's) and the frame tick exclude each other: while the turn is held the
// scripts stand still, however often it is taken, and the frames go on between the turns.
TEST_F(ThreadedModeTest, TheFrameTickNeverRunsBesideTheUiThreadsTurn) {
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  Activate(true);
  ASSERT_TRUE(PumpUntil([&] { return Frames() >= 3; }));
  const int64_t start = Frames();
  int moved = 0;
  // At least 300 turns, and on until frames ran between them: a busy machine may hold the frame thread back a while.
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  for (int i = 0; i < 300 || (Frames() == start && std::chrono::steady_clock::now() < deadline); ++i) {
    InTurn([&] {
      const int64_t before = ReadElementAsInt(ids_.at("frames"), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (ReadElementAsInt(ids_.at("frames"), 0) != before) ++moved;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(moved, 0) << "frames ran during the turn";
  EXPECT_GT(Frames(), start) << "the frames stood still between the turns";
  Stop();
  ASSERT_TRUE(PumpUntil([] { return g_Running == 0; }));
}

// The main loop's UI thread: while nothing happens it sleeps until a message comes or a frame's time has passed,
// not a millisecond at a time, and a message posted from another thread still ends its wait at once.
TEST_F(ThreadedModeTest, TheMainLoopSleepsUntilAMessageOrTheNextFrame) {
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  Activate(true);
  ASSERT_TRUE(PumpUntil([&] { return Frames() >= 3; }));
  const int64_t framesBefore = Frames();
  const uint64_t pumpsBefore = backend().pumps.load();
  WatchFromUiThread();
  std::atomic<bool> counted{false};
  std::chrono::steady_clock::time_point posted;
  std::thread quitter([&] {
    counted = WaitUntil([&] { return seenFrames_.load() >= framesBefore + 20; });
    posted = std::chrono::steady_clock::now();
    plat::PostQuitMessage(0);
  });
  RunMainLoop();
  const auto ended = std::chrono::steady_clock::now();
  quitter.join();
  // The quit waits at most for the frame thread's next pause.
  EXPECT_LT(ended - posted, std::chrono::seconds(10));
  EXPECT_TRUE(counted) << "the frames stood still";
  EXPECT_EQ(g_Running, 0);
  const int64_t frames = Frames() - framesBefore;
  const uint64_t pumps = backend().pumps.load() - pumpsBefore;
  // About two looks a frame (one before the wait, one after it); a millisecond's poll made fifteen or more.
  EXPECT_LE(pumps, static_cast<uint64_t>(5 * frames + 20)) << frames << " frames";
}

// While every change of the input comes as a message (the cursor is over the window) the UI thread sleeps until one
// comes; off the window, where the cursor moves without a message, it samples every frame, so the script sees the
// cursor's place there within a frame.
TEST_F(ThreadedModeTest, TheUiThreadSamplesEveryFrameOnlyWhileTheCursorIsOffTheWindow) {
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  Activate(true);
  const auto moveCursor = [&](int x) {
    std::lock_guard<std::mutex> lk(backend().mutex);
    backend().cursorX = x;
    backend().cursorY = 5;
  };
  moveCursor(10);
  ASSERT_TRUE(PumpUntil([&] { return Cursor() == 10 && Frames() >= 3; }));
  struct Phase {
    int64_t frames = 0;
    uint64_t pumps = 0;
  };
  Phase over, off;
  std::atomic<bool> seenOff{false};
  WatchFromUiThread();
  std::thread player([&] {
    // Twenty frames' looks (the script's frame count, as the UI thread copies it).
    const auto measure = [&](Phase& p) {
      const int64_t frames = seenFrames_.load();
      const uint64_t pumps = backend().pumps.load();
      WaitUntil([&] { return seenFrames_.load() >= frames + 20; });
      p.frames = seenFrames_.load() - frames;
      p.pumps = backend().pumps.load() - pumps;
    };
    measure(over);
    // Leaving the window sends a message; the moves after it send none.
    moveCursor(-50);
    backend().InjectMessage(g_Windows[0]->mWindow, plat::WM_MOUSEMOVE, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    moveCursor(-80);
    seenOff = WaitUntil([&] { return seenCursor_.load() == -80; });
    measure(off);
    plat::PostQuitMessage(0);
  });
  RunMainLoop();
  player.join();
  EXPECT_TRUE(seenOff) << "the script still reads " << Cursor();
  ASSERT_GE(over.frames, 20);
  ASSERT_GE(off.frames, 20);
  // Over the window: a look after each 0.1 s wait (sampling every frame made two a frame). Off it: one a frame.
  EXPECT_LT(over.pumps, static_cast<uint64_t>(over.frames)) << over.frames << " frames";
  EXPECT_GE(off.pumps, static_cast<uint64_t>(off.frames)) << off.frames << " frames";
}

TEST_F(UsualModeTest, APausedGameSleepsUntilTheActivationMessage) { ExpectPausedGameSleepsUntilTheActivationMessage(); }

// In threaded frame mode the UI thread's turn sleeps so too while the game is paused.
TEST_F(ThreadedModeTest, APausedGameSleepsUntilTheActivationMessage) {
  ExpectPausedGameSleepsUntilTheActivationMessage();
}

// The frames the scripts counted while the GPU device was being made at the end of start-up (-1: never asked).
int64_t g_framesDuringGpuStart = -1;
uint32_t g_framesId = 0;

std::unique_ptr<plat::GpuDevice> SlowGpuDevice() {
  const int64_t before = ReadElementAsInt(g_framesId, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // several frames' time
  g_framesDuringGpuStart = ReadElementAsInt(g_framesId, 0) - before;
  return plat::MakeRecordingGpuDevice();
}

// The frame thread starts before the GPU start-up at the end of start-up, but ticks only once start-up has ended:
// the device is made on the UI thread and must not be drawn with (or the scripts run) meanwhile.
TEST_F(ThreadedModeTest, TheFrameThreadWaitsForTheEndOfStartUp) {
  g_framesId = ids_.at("frames");
  g_framesDuringGpuStart = -1;
  plat::SetGpuDeviceFactory(&SlowGpuDevice);
  const int result = RunStartUp();
  plat::SetGpuDeviceFactory(nullptr);
  ASSERT_EQ(result, 0) << g_ErrorReportText;
  EXPECT_EQ(g_framesDuringGpuStart, 0);
  Activate(true);
  ASSERT_TRUE(PumpUntil([&] { return Frames() >= 3; })) << "no frames after start-up";
  Stop();
  ASSERT_TRUE(PumpUntil([] { return g_Running == 0; }));
}

}  // namespace
