// The movie module on FFmpeg: its sound through the mixer at the level asked for, its clock while no frame is shown,
// damaged files, and stopping a worker that waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "platform/clock.h"
#include "platform/sound_mixer.h"
#include "platform/text_convert.h"
#include "plugins/movie_player.h"
#include "plugins/plugin_table.h"
#include "tests/support/headless_engine.h"
#include "tests/support/movie_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// Adds `ticks` (90 kHz) to the times (PTS and DTS) of the packets of one stream of an MPEG-1 program stream, from
// its packet `from` on.
void ShiftStreamTimes(std::vector<uint8_t>& bytes, uint8_t stream, int64_t ticks, int from) {
  auto shift = [&](size_t at) {
    uint8_t* p = bytes.data() + at;
    int64_t t = (int64_t{p[0] & 0x0E} << 29) | (int64_t{p[1]} << 22) | (int64_t{p[2] & 0xFE} << 14) |
                (int64_t{p[3]} << 7) | (p[4] >> 1);
    t = (t + ticks) & ((int64_t{1} << 33) - 1);
    p[0] = static_cast<uint8_t>((p[0] & 0xF1) | ((t >> 29) & 0x0E));
    p[1] = static_cast<uint8_t>(t >> 22);
    p[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(t >> 7);
    p[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
  };
  int packet = 0;
  for (size_t i = 0; i + 6 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != stream) continue;
    const size_t end = std::min(bytes.size(), i + 6 + (size_t{bytes[i + 4]} << 8 | bytes[i + 5]));
    size_t at = i + 6;
    while (at < end && bytes[at] == 0xFF) ++at;           // stuffing
    if (at < end && (bytes[at] & 0xC0) == 0x40) at += 2;  // buffer size
    if (packet++ >= from && at + 10 <= end) {
      if ((bytes[at] & 0xF0) == 0x20 || (bytes[at] & 0xF0) == 0x30) shift(at);
      if ((bytes[at] & 0xF0) == 0x30) shift(at + 5);
    }
    i = end - 1;
  }
}

class MovieProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Install();
    ASSERT_TRUE(engine_.Locate(dir_.path()));
    g_WritableFolder = g_ProgramFolder;
    ASSERT_EQ(LoadPluginDlls(), 0);
    std::string error;
    ASSERT_TRUE(WriteTestMovie(dir_ / "op.mpg", TestMovieSpec{}, &error)) << error;
  }
  void TearDown() override {
    g_Plugins.qvmov.close();
    SetMovieSoundOutput(nullptr);
    FreePluginDlls();
    clock_.Uninstall();
  }
  int Play(const std::string& name, int32_t level) {
    const std::u16string wide = plat::SjisToUtf16(name, 521);
    return g_Plugins.qvmov.play(0, wide.c_str(), 0, 0, 64, 48, level, 1);
  }
  // Lets the test clock run in 0.1 s steps (at most `steps`), pulling the mixer and showing the due pictures, until
  // the movie ends or the steps are used up; whether it ended.
  bool PlayToTheEnd(plat::SoundMixer& mixer, int steps, int64_t catchUpMs) {
    std::vector<int16_t> buf(4800 * 2);
    for (int step = 0; step < steps && !g_Plugins.qvmov.ended(); ++step) {
      clock_.Advance(100);
      WaitMovieCaughtUp(catchUpMs);
      mixer.Mix(buf.data(), 4800);
      ShowDueMovieFrame();
    }
    return g_Plugins.qvmov.ended() == 1;
  }

  HeadlessEngine engine_;
  TempDir dir_;
  plat::FakeClock clock_{5000};
};

// Pulls `seconds` of the mixer's sum while the movie plays (the UI thread's passes in between).
std::vector<int16_t> PullSound(plat::SoundMixer& mixer, double seconds) {
  std::vector<int16_t> out;
  const uint32_t chunk = plat::kSoundDeviceRate / 20;
  std::vector<int16_t> buf(chunk * 2);
  for (uint32_t done = 0; done < seconds * plat::kSoundDeviceRate; done += chunk) {
    EXPECT_TRUE(WaitMovieCaughtUp(10000));
    ShowDueMovieFrame();
    mixer.Mix(buf.data(), chunk);
    out.insert(out.end(), buf.begin(), buf.end());
  }
  return out;
}

TEST_F(MovieProviderTest, SoundPlaysAtItsLevel) {
  const std::vector<int16_t> decoded = DecodeTestMovieSound(dir_ / "op.mpg");
  ASSERT_GT(decoded.size(), 40000u);
  const int16_t loudest = *std::max_element(decoded.begin(), decoded.end());
  ASSERT_GT(loudest, 7000);
  struct Case {
    int32_t level;
    int expectPeakMin, expectPeakMax;  // -1: the decoded samples exactly
  } cases[] = {{256, -1, -1}, {0, 0, 0}, {64, loudest / 4 - 200, loudest / 4 + 200}, {1000, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    plat::SoundMixer mixer;
    SetMovieSoundOutput(&mixer);
    ASSERT_EQ(Play("op.mpg", c.level), 0);
    const std::vector<int16_t> heard = PullSound(mixer, 1.6);
    g_Plugins.qvmov.close();
    SetMovieSoundOutput(nullptr);
    EXPECT_EQ(mixer.BufferCount(), 0u);
    if (c.expectPeakMin < 0) {
      // The decoded samples, unchanged, somewhere near the start.
      bool found = false;
      for (size_t at = 0; !found && at + decoded.size() <= heard.size() && at < 2 * 9600; at += 2)
        found = std::equal(decoded.begin(), decoded.end(), heard.begin() + at);
      EXPECT_TRUE(found);
    } else {
      int peak = 0;
      for (int16_t s : heard) peak = std::max(peak, std::abs(static_cast<int>(s)));
      EXPECT_GE(peak, c.expectPeakMin);
      EXPECT_LE(peak, c.expectPeakMax);
    }
  }
}

// The sound plays to its last decoded sample and then falls to silence instead of stepping there: the test movie's
// sound stops mid-wave, where its codec cuts it, as a file's sound often does.
TEST_F(MovieProviderTest, SoundPlaysOutAndEndsOnSilence) {
  const std::vector<int16_t> decoded = DecodeTestMovieSound(dir_ / "op.mpg");
  ASSERT_GT(decoded.size(), 40000u);
  const int last = decoded[decoded.size() - 2];
  ASSERT_GT(std::abs(last), 1000);  // the fixture ends mid-wave
  plat::SoundMixer mixer;
  SetMovieSoundOutput(&mixer);
  ASSERT_EQ(Play("op.mpg", 256), 0);
  std::vector<int16_t> heard, buf(4800 * 2);
  for (int step = 0; step < 100 && !g_Plugins.qvmov.ended(); ++step) {
    clock_.Advance(100);
    WaitMovieCaughtUp(10000);
    mixer.Mix(buf.data(), 4800);
    heard.insert(heard.end(), buf.begin(), buf.end());
    ShowDueMovieFrame();
  }
  ASSERT_EQ(g_Plugins.qvmov.ended(), 1);
  mixer.Mix(buf.data(), 4800);  // after the end
  heard.insert(heard.end(), buf.begin(), buf.end());
  size_t at = 0;
  while (at + decoded.size() <= heard.size() && !std::equal(decoded.begin(), decoded.end(), heard.begin() + at))
    at += 2;
  ASSERT_LE(at + decoded.size(), heard.size()) << "not every decoded sample was played";
  // From the last sample down to silence in small steps, within 10 ms, and silence from there on.
  const size_t end = at + decoded.size() - 2;
  const int step = std::abs(last) / 100 + 1;
  size_t i = end;
  for (; i + 2 < heard.size() && heard[i] != 0; i += 2)
    ASSERT_LE(std::abs(heard[i + 2] - heard[i]), step) << "frame " << (i - end) / 2 << " after the last sample";
  EXPECT_LE((i - end) / 2, 480u);
  for (; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << "frame " << (i - end) / 2 << " after the last sample";
  g_Plugins.qvmov.close();
}

// Damaged movies either cannot be opened or play to their end; neither crashes.
TEST_F(MovieProviderTest, DamagedFilesEndOrFailCleanly) {
  const std::vector<uint8_t> good = dir_.Read("op.mpg");
  ASSERT_GT(good.size(), 4000u);
  struct Case {
    const char* name;
    size_t keep;      // bytes kept
    size_t flipFrom;  // every 61st byte from here is flipped (0: none)
  } cases[] = {
      {"half.mpg", good.size() / 2, 0},   {"tenth.mpg", good.size() / 10, 0}, {"head.mpg", 100, 0},
      {"flipped.mpg", good.size(), 2000}, {"header.mpg", good.size(), 1},
  };
  plat::SoundMixer mixer;
  SetMovieSoundOutput(&mixer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
    if (c.flipFrom)
      for (size_t i = c.flipFrom; i < bytes.size(); i += 61) bytes[i] ^= 0x5A;
    dir_.Write(c.name, bytes);
    const int r = Play(c.name, 256);
    EXPECT_TRUE(r == 0 || r == -1) << r;
    if (r != 0) continue;
    EXPECT_TRUE(PlayToTheEnd(mixer, 100, 10000));
    g_Plugins.qvmov.close();
  }
}

// A worker that waits for room (a full picture queue, a full sound ring) stops at once.
TEST_F(MovieProviderTest, StoppingAWaitingWorker) {
  plat::SoundMixer mixer;
  SetMovieSoundOutput(&mixer);
  ASSERT_EQ(Play("op.mpg", 256), 0);
  EXPECT_TRUE(WaitMovieCaughtUp(10000));
  EXPECT_EQ(g_Plugins.qvmov.stop(), 0);
  EXPECT_EQ(g_Plugins.qvmov.ended(), 0);
  EXPECT_FALSE(mixer.IsPlaying(1));
  // The device going away while a movie is open leaves it silent and timed by the clock.
  SetMovieSoundOutput(nullptr);
  EXPECT_EQ(mixer.BufferCount(), 0u);
  EXPECT_EQ(g_Plugins.qvmov.close(), 0);
  EXPECT_EQ(g_Plugins.qvmov.close(), 0);
}

// While the UI thread shows no frames (a menu is open, the game waits in the background) the sound goes on, and
// the movie's clock must count every lap of the sound ring, not the lap's remainder: a lap counted short put the
// movie back and played its last written sound again once a lap.
TEST_F(MovieProviderTest, ClockKeepsTimeWhileNoFrameIsShown) {
  TestMovieSpec spec;
  spec.frames = 96;
  std::string error;
  ASSERT_TRUE(WriteTestMovie(dir_ / "long.mpg", spec, &error)) << error;
  plat::SoundMixer mixer;
  SetMovieSoundOutput(&mixer);
  ASSERT_EQ(Play("long.mpg", 256), 0);
  ASSERT_TRUE(WaitMovieCaughtUp(10000));
  ShowDueMovieFrame();
  // Three seconds of sound, more than the ring holds, the worker catching up between the pulls.
  const uint32_t chunk = plat::kSoundDeviceRate / 20;
  std::vector<int16_t> buf(chunk * 2);
  for (int i = 0; i < 60; ++i) {
    mixer.Mix(buf.data(), chunk);
    ASSERT_TRUE(WaitMovieCaughtUp(30000)) << i;
  }
  // The frames queued before are over; the next ones are those of the clock.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(WaitMovieCaughtUp(10000));
    ShowDueMovieFrame();
  }
  const MovieStats stats = GetMovieStats();
  EXPECT_GE(stats.shownPtsMs, 2900);
  EXPECT_LE(stats.shownPtsMs, 3000);
  EXPECT_EQ(g_Plugins.qvmov.ended(), 0);
  g_Plugins.qvmov.close();
  SetMovieSoundOutput(nullptr);
}

// MPEG audio frames each say their channel mode: a movie whose sound turns from stereo to mono and back (every
// other frame) must set the resampler up again for each change. The resampler set up for stereo read a second
// channel that a mono frame does not have, and the movie worker crashed.
TEST_F(MovieProviderTest, SoundThatChangesItsChannelsPlays) {
  std::vector<uint8_t> bytes = dir_.Read("op.mpg");
  int changed = 0;
  // The sound's packets (stream 0xC0) of the program stream, and the MP2 frame headers in them.
  for (size_t i = 0; i + 6 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xC0) continue;
    const size_t end = std::min(bytes.size(), i + 6 + (size_t{bytes[i + 4]} << 8 | bytes[i + 5]));
    int frame = 0;
    for (size_t k = i + 6; k + 3 < end; ++k) {
      if (bytes[k] != 0xFF || (bytes[k + 1] & 0xFE) != 0xFC || (bytes[k + 2] & 0x0C) != 0x04) continue;
      if (frame++ % 2 == 1) {
        bytes[k + 3] |= 0xC0;  // mode 3: one channel
        ++changed;
      }
      k += 3;
    }
    i = end - 1;
  }
  ASSERT_GT(changed, 4);
  dir_.Write("mono.mpg", bytes);
  plat::SoundMixer mixer;
  SetMovieSoundOutput(&mixer);
  ASSERT_EQ(Play("mono.mpg", 256), 0);
  EXPECT_TRUE(PlayToTheEnd(mixer, 100, 10000));
  g_Plugins.qvmov.close();
  SetMovieSoundOutput(nullptr);
}

// Times in a damaged file that jump far ahead: pictures keep coming and the movie still ends. Sound that says it
// starts 20 s after its pictures held the worker, and every picture, until the clock got there; a picture an
// hour on waited that hour, and the movie never ended.
TEST_F(MovieProviderTest, TimesThatJumpAheadNeitherStallNorHang) {
  struct Case {
    const char* name;
    uint8_t stream;
    int64_t ticks;
    int from;
  } cases[] = {
      {"late_sound.mpg", 0xC0, 20 * 90000, 0},
      {"late_pictures.mpg", 0xE0, 3600 * 90000, 1},
  };
  plat::SoundMixer mixer;
  SetMovieSoundOutput(&mixer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = dir_.Read("op.mpg");
    ShiftStreamTimes(bytes, c.stream, c.ticks, c.from);
    dir_.Write(c.name, bytes);
    ASSERT_EQ(Play(c.name, 256), 0);
    const bool ended = PlayToTheEnd(mixer, 50, 2000);
    EXPECT_GE(GetMovieStats().shown, 5u);
    EXPECT_TRUE(ended);
    g_Plugins.qvmov.close();
  }
  SetMovieSoundOutput(nullptr);
}

TEST_F(MovieProviderTest, NamesThatCannotBeOpened) {
  EXPECT_EQ(Play(std::string(261, 'a'), 256), -1);
  EXPECT_EQ(Play("", 256), -1);
  EXPECT_EQ(Play("nothing.mpg", 256), -1);
  const char16_t lone[] = {0xD800, u'a', 0};
  EXPECT_EQ(g_Plugins.qvmov.play(0, lone, 0, 0, 8, 8, 256, 1), -1);
}

}  // namespace
