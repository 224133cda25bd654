// Looping music as a player hears it through a sound server: the real qvrun plays a game's music into a PulseAudio
// of the test's own, whose only output is a null sink, and the sink's monitor is recorded. The tone never touches
// zero on either side, so any frame of exact zeros between the first and the last sound is a break the player hears
// as a click and a gap. The game runs as a player runs it, with the queue at the server that it asks for itself.
// What its scripts read of the music is checked against the clock there too.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/display_required.h"
#include "tests/support/private_servers.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/qvmake/wave_writer.h"

namespace {

constexpr uint32_t kRate = 48000;  // the device's and the sink's rate: the samples pass unchanged
constexpr uint32_t kFrameBytes = 4;

// One second of a triangle from 1,000 to 9,000 on the left and its negation on the right, looped by the game.
std::vector<uint8_t> Tone() {
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < kRate; ++i) {
    const int phase = static_cast<int>(i % 480);
    const int left = 1000 + (phase < 240 ? phase : 480 - phase) * 8000 / 240;
    for (const int v : {left, -left}) {
      const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
      data.push_back(static_cast<uint8_t>(s & 0xFF));
      data.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  return data;
}

// Seconds whose left side counts the milliseconds, 1,000 + ms, and whose right side is its negation: the recording
// then tells which part of the sound was heard when, and no frame is silent.
std::vector<uint8_t> CountingTone(uint32_t seconds) {
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < seconds * kRate; ++i) {
    const int left = 1000 + static_cast<int>(i / (kRate / 1000));
    for (const int v : {left, -left}) {
      const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
      data.push_back(static_cast<uint8_t>(s & 0xFF));
      data.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  return data;
}

int16_t SampleAt(const std::vector<uint8_t>& raw, size_t frame, int side) {
  const size_t at = frame * kFrameBytes + 2 * static_cast<size_t>(side);
  return static_cast<int16_t>(static_cast<uint16_t>(raw[at] | raw[at + 1] << 8));
}

bool Silent(const std::vector<uint8_t>& raw, size_t frame) {
  return SampleAt(raw, frame, 0) == 0 && SampleAt(raw, frame, 1) == 0;
}

struct Breaks {
  size_t first = 0, last = 0;  // the first and the last frame that is not silent (last = 0: none)
  size_t count = 0, longest = 0, firstBreak = 0, total = 0;
};

// The runs of silent frames between the first and the last frame that is not.
Breaks FindBreaks(const std::vector<uint8_t>& raw) {
  Breaks b;
  const size_t frames = raw.size() / kFrameBytes;
  size_t first = frames, last = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (Silent(raw, i)) continue;
    first = std::min(first, i);
    last = i;
  }
  if (first >= frames) return b;
  b.first = first;
  b.last = last;
  size_t run = 0;
  for (size_t i = first; i <= last; ++i) {
    if (Silent(raw, i)) {
      ++run;
      continue;
    }
    if (run > 0) {
      if (b.count++ == 0) b.firstBreak = i - run;
      b.longest = std::max(b.longest, run);
      b.total += run;
    }
    run = 0;
  }
  return b;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A game of the test's own on private servers; by default its music starts at once and loops for ever.
class MusicThroughPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!pulse_.Start(why) || !display_.Start(why, true)) QV_DISPLAY_MISSING(why);
    WriteGame("sound path=\"bgm\", file=\"bgm/tone\", play=1\n");
  }

  // The game's start, then a frame loop; the tone is there for it.
  void WriteGame(const std::string& start) {
    WriteScript("SYSTEM_START:\n" + start + "loop\n  wait frames=1\nendloop\n");
  }
  void WriteScript(const std::string& script) {
    std::string error;
    ASSERT_TRUE(WriteScriptGame(game_, {{"main.qvs", script}}, AssembleOptions{}, error)) << error;
    WaveSpec spec;
    game_.Write("bgm/tone.wav", WriteWave(spec, Tone()));
  }

  void TearDown() override { StopBackground(game_pid_); }

  // Starts the game as a player does, with `extra` in its environment.
  void StartGame(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = pulse_.ClientEnv();
    for (const std::string& e :
         {"DISPLAY=" + display_.name(), std::string("QVRUN_BACKEND=sdl"), std::string("SDL_AUDIODRIVER=pulseaudio"),
          "HOME=" + runtime_.path(), "XDG_RUNTIME_DIR=" + runtime_.path(),
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime_.path() + "no-bus"})
      env.push_back(e);
    env.insert(env.end(), extra.begin(), extra.end());
    game_pid_ = StartBackground({QvrunPath(), game_.path()}, env, runtime_.path() + "game.err");
    ASSERT_GT(game_pid_, 0);
  }

  bool GameRuns() {
    if (game_pid_ <= 0) return false;
    int status = 0;
    if (waitpid(game_pid_, &status, WNOHANG) == 0) return true;
    game_pid_ = -1;
    return false;
  }
  std::string GameErrors() { return ReadText(runtime_.path() + "game.err"); }

  PrivatePulse pulse_;
  PrivateDisplay display_;
  TempDir game_, runtime_;
  pid_t game_pid_ = -1;
};

// Watches how long the threads of some processes wait for a processor (the kernel counts it for each thread) and
// keeps the longest wait of any of them between two looks.
class ProcessorWaits {
 public:
  void Look(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
      const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
      DIR* dir = opendir(tasks.c_str());
      if (!dir) continue;
      while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(tasks + e->d_name + "/schedstat");
        uint64_t running = 0, waitedNs = 0;
        if (!(f >> running >> waitedNs)) continue;
        const std::string key = std::to_string(pid) + "/" + e->d_name;
        const auto seen = waitedNs_.find(key);
        if (seen != waitedNs_.end() && waitedNs >= seen->second)  // else the id is a new thread's
          longestMs_ = std::max(longestMs_, static_cast<double>(waitedNs - seen->second) / 1e6);
        waitedNs_[key] = waitedNs;
      }
      closedir(dir);
    }
  }
  double longestMs() const { return longestMs_; }

 private:
  std::map<std::string, uint64_t> waitedNs_;  // by process and thread
  double longestMs_ = 0;
};

// SDL's audio thread wakes late now and then on a busy desktop, by tens of milliseconds. Here the mix comes 40 ms
// late once a second, so that three seconds meet what a player meets a few times a minute: the queue at the server
// must outlast it (21 ms of it did not, 85 ms does). A machine so busy that the game's or the server's threads wait
// for a processor on top of that can break any queue: a try in which that happened and the music broke tells
// nothing of the queue, and is played again.
TEST_F(MusicThroughPulse, LoopingMusicHasNoBreak) {
  constexpr double kBusyMs = 10;  // the room the queue has beyond the stall and SDL's own unevenness is about 15 ms
  const auto deadline = std::chrono::steady_clock::now() + 2 * kHangLimit;
  for (int attempt = 1;; ++attempt) {
    const std::string recording = runtime_.path() + "monitor" + std::to_string(attempt) + ".raw";
    std::string why;
    ASSERT_TRUE(pulse_.StartRecording(recording, why)) << why;
    StartGame({"QVRUN_TEST_LATE_MIX_MS=40"});
    ProcessorWaits waits;
    // Three seconds of music after its first sound: the loop comes round three times.
    constexpr size_t kWanted = 3 * kRate;
    Breaks b;
    const auto heardBy = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < heardBy && GameRuns()) {
      waits.Look({game_pid_, pulse_.serverPid()});
      b = FindBreaks(ReadAll(recording));
      if (b.last > b.first && b.last - b.first >= kWanted) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pulse_.StopRecording();
    StopBackground(game_pid_);
    game_pid_ = -1;
    b = FindBreaks(ReadAll(recording));
    ASSERT_GE(b.last - b.first, kWanted) << "the music was not heard for long enough\n" << GameErrors();
    if (b.count == 0) return;
    const std::string heard = std::to_string(b.count) + " breaks, the first at " +
                              std::to_string((b.firstBreak - b.first) * 1000 / kRate) +
                              " ms into the music, the longest " + std::to_string(b.longest * 1000 / kRate) + " ms";
    if (waits.longestMs() < kBusyMs)
      FAIL() << heard << ", in try " << attempt << ", while no thread of the game or the server waited " << kBusyMs
             << " ms for a processor";
    if (std::chrono::steady_clock::now() >= deadline)
      GTEST_SKIP() << "the machine kept the game's or the server's threads waiting for a processor in all " << attempt
                   << " tries (" << waits.longestMs() << " ms in the last, with " << heard << ")";
  }
}

// What the server keeps queued for the game decides how late SDL's audio thread (a thread of normal priority) may
// wake before the player hears a gap; PulseAudio logs it when the stream is made.
TEST_F(MusicThroughPulse, TheServerKeepsEnoughOfTheMusicQueued) {
  StartGame();
  std::string log;
  ASSERT_TRUE(WaitUntil([&] {
    log = pulse_.Log();
    return log.find("Final latency ") != std::string::npos || !GameRuns();
  })) << log;
  const size_t at = log.find("Final latency ");
  ASSERT_NE(at, std::string::npos) << GameErrors() << log;
  const double ms = std::strtod(log.c_str() + at + std::string("Final latency ").size(), nullptr);
  EXPECT_GE(ms, 80.0) << log.substr(at, log.find('\n', at) - at);
}

}  // namespace

namespace {

// While a game is played its output stays open through a quiet spell, so that its next sound starts within the
// queue's delay: a stream opened anew for it waits for the server to wake first (1.2 to 1.5 s on this null sink).
// The game plays nothing but the start-up's silent test sound; PulseAudio logs the stream's end.
TEST_F(MusicThroughPulse, TheOutputStaysOpenThroughAQuietSpell) {
  WriteGame("");
  StartGame();
  ASSERT_TRUE(WaitUntil([&] { return pulse_.Log().find("Final latency ") != std::string::npos || !GameRuns(); }))
      << pulse_.Log();
  ASSERT_TRUE(GameRuns()) << GameErrors();
  // Longer than any rest the output may take while a game is being played.
  const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (std::chrono::steady_clock::now() < quietUntil && GameRuns() &&
         pulse_.Log().find("Freeing input") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(GameRuns()) << GameErrors();
  EXPECT_EQ(pulse_.Log().find("Freeing input"), std::string::npos) << "the game's output closed while quiet";
}

}  // namespace

namespace {

// A script that reads the play position on every frame reads what is being heard: once it moves, it moves with the
// clock, within the period by which the output's queue leaves it unsure. Music started after the output rested
// opens a new stream, whose first period the sound server plays only once it has started the stream (over a second
// later on this idle null sink); nothing of the music is heard meanwhile, and the position stays where the music
// starts. (It used to run through that first period at once and then stand still until the server started.)
TEST_F(MusicThroughPulse, ThePositionReadMovesWithTheClockAfterTheOutputRested) {
  constexpr int kFrames = 300;                         // five seconds: the server may take two to start the stream
  constexpr double kPeriodMs = 4096 * 1000.0 / kRate;  // what the output takes at a time through PulseAudio
  TempDir signal;
  const std::string go = signal.path() + "go";  // the game starts its music once this folder is there
  // Each frame notes the clock and the position read; then the notes go to the debug log.
  std::string script = R"(global int t(FRAMES) = 0
global int p(FRAMES) = 0
global int n = 0
global int go = 0
global str line = ""
SYSTEM_START:
loop
  fileinfo folder="GO", exists, var=go
  if go == 1
    break
  endif
  wait frames=1
endloop
sound path="bgm", file="bgm/long", play=1
loop FRAMES
  t(n) = $clock(0)
  soundinfo path="bgm", position, var=p(n)
  n += 1
  wait frames=1
endloop
n = 0
loop FRAMES
  line = str(t(n)) + " " + str(p(n))
  system func=52, ta=line
  n += 1
endloop
line = "done"
system func=52, ta=line
loop
  wait frames=1
endloop
)";
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"FRAMES", std::to_string(kFrames)}, {"GO", go}})
    for (size_t at = script.find(key); at != std::string::npos; at = script.find(key, at + value.size()))
      script.replace(at, key.size(), value);
  WriteScript(script);
  constexpr uint32_t kLengthSeconds = 6;  // longer than the frames read, unless they come slowly
  WaveSpec spec;
  game_.Write("bgm/long.wav", WriteWave(spec, CountingTone(kLengthSeconds)));
  const std::string recording = runtime_.path() + "monitor.raw";
  std::string why;
  ASSERT_TRUE(pulse_.StartRecording(recording, why)) << why;
  // Nothing audible plays before the music: the output rests soon after the start.
  StartGame({"QVRUN_TEST_OUTPUT_REST_MS=200"});
  ASSERT_TRUE(WaitUntil([&] { return pulse_.Log().find("Freeing input") != std::string::npos || !GameRuns(); }))
      << pulse_.Log();
  ASSERT_TRUE(GameRuns()) << GameErrors();
  ASSERT_EQ(mkdir(go.c_str(), 0700), 0);
  const std::string log = game_.path() + "debuglog.txt";
  ASSERT_TRUE(WaitUntil([&] { return ReadText(log).find("done") != std::string::npos || !GameRuns(); }))
      << ReadText(log);
  pulse_.StopRecording();
  std::istringstream lines(ReadText(log));
  std::vector<std::pair<int64_t, int64_t>> reads;  // clock, position (counted on across a loop)
  int64_t loops = 0;
  for (std::string line; std::getline(lines, line);) {
    int64_t t = 0, p = 0;
    if (std::sscanf(line.c_str(), "%" SCNd64 " %" SCNd64, &t, &p) != 2) continue;
    // From the last second of the sound to its first: a loop (frames that come slowly may outlast the sound).
    if (!reads.empty() && reads.back().second - loops >= (kLengthSeconds - 1) * 1000 && p < 1000)
      loops += kLengthSeconds * 1000;
    reads.emplace_back(t, p + loops);
  }
  ASSERT_EQ(reads.size(), static_cast<size_t>(kFrames)) << ReadText(log) << GameErrors();
  // From the first frame that reads the music heard: the position's advance less the clock's.
  const auto moved = std::find_if(reads.begin(), reads.end(), [](const auto& r) { return r.second > 0; });
  ASSERT_NE(moved, reads.end()) << "the music was never heard";
  int64_t low = 0, high = 0;
  std::ostringstream trace;
  for (auto r = moved; r != reads.end(); ++r) {
    const int64_t off = (r->second - moved->second) - (r->first - moved->first);
    low = std::min(low, off);
    high = std::max(high, off);
    trace << r->first - reads.front().first << ":" << r->second << " ";  // ms since the music started: position
  }
  ASSERT_GT(reads.end() - moved, kFrames / 2) << trace.str();
  // A break in the sound holds what is heard, and the position with it; a sound thread held up for longer than the
  // channel's buffer (on a machine far too busy) plays part of it again, and the position goes back with it. Each
  // widens the bound by what it took from the sound.
  const std::vector<uint8_t> raw = ReadAll(recording);
  const Breaks b = FindBreaks(raw);
  int64_t outOfTurnMs = 0, lastMs = -1;
  for (size_t i = b.first; i <= b.last && b.last > 0; ++i) {
    if (Silent(raw, i)) continue;
    const int64_t ms = SampleAt(raw, i, 0) - 1000;
    const int64_t step = ((ms - lastMs) % (kLengthSeconds * 1000) + kLengthSeconds * 1000) % (kLengthSeconds * 1000);
    if (lastMs >= 0 && step > 1) outOfTurnMs += std::min<int64_t>(step, kLengthSeconds * 1000 - step);
    lastMs = ms;
  }
  EXPECT_LE(high - low, kPeriodMs + b.total * 1000.0 / kRate + outOfTurnMs)
      << b.count << " breaks, " << outOfTurnMs << " ms heard out of turn\n"
      << trace.str();
}

}  // namespace
