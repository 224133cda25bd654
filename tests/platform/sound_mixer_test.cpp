// The software mixer behind the sound device, and the headless device that tests pull.
#include "platform/sound_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "tests/support/wait_until.h"

namespace {

using plat::SoundFormat;
using plat::SoundMixer;

std::vector<uint8_t> Ramp16Stereo(uint32_t frames) {
  std::vector<uint8_t> b(frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    int16_t l = static_cast<int16_t>(i * 37 - 20000), r = static_cast<int16_t>(-static_cast<int32_t>(i * 53) + 9000);
    std::memcpy(&b[i * 4], &l, 2);
    std::memcpy(&b[i * 4 + 2], &r, 2);
  }
  return b;
}

int16_t At16(const std::vector<uint8_t>& b, size_t byte) {
  int16_t v;
  std::memcpy(&v, &b[byte], 2);
  return v;
}

// At the device rate, full volume and centre pan the samples pass unchanged, across the ring's wrap, and the cursor
// moves by exactly what was mixed.
TEST(SoundMixer, DeviceRateAtFullVolumePassesSamplesUnchangedAcrossTheWrap) {
  SoundMixer m;
  const uint32_t frames = 1000;
  std::vector<uint8_t> ramp = Ramp16Stereo(frames);
  int32_t id = m.CreateBuffer({2, plat::kSoundDeviceRate, 16}, frames * 4);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(m.WriteBuffer(id, 0, ramp.data(), frames * 4));
  ASSERT_TRUE(m.Play(id));
  std::vector<int16_t> out(2 * 1500);
  m.Mix(out.data(), 1500);
  for (uint32_t i = 0; i < 1500; ++i) {
    ASSERT_EQ(out[2 * i], At16(ramp, (i % frames) * 4)) << i;
    ASSERT_EQ(out[2 * i + 1], At16(ramp, (i % frames) * 4 + 2)) << i;
  }
  uint32_t cursor = 0;
  ASSERT_TRUE(m.GetPlayCursor(id, cursor));
  EXPECT_EQ(cursor, 500u * 4);
  // A stopped buffer gives nothing and keeps its cursor.
  m.Stop(id);
  m.Mix(out.data(), 10);
  EXPECT_EQ(out[0], 0);
  m.GetPlayCursor(id, cursor);
  EXPECT_EQ(cursor, 500u * 4);
}

TEST(SoundMixer, EightBitMonoGoesToBothSides) {
  SoundMixer m;
  uint8_t data[4] = {0, 128, 255, 100};
  int32_t id = m.CreateBuffer({1, plat::kSoundDeviceRate, 8}, 4);
  m.WriteBuffer(id, 0, data, 4);
  m.Play(id);
  int16_t out[8];
  m.Mix(out, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[2 * i], (data[i] - 128) * 256);
    EXPECT_EQ(out[2 * i + 1], (data[i] - 128) * 256);
  }
}

// Half the device rate: every second output frame lies halfway between two of the buffer's frames.
TEST(SoundMixer, ResamplesLinearlyAndFrequencyChangesTheStep) {
  SoundMixer m;
  int16_t samples[4] = {0, 1000, -1000, 3000};
  int32_t id = m.CreateBuffer({1, plat::kSoundDeviceRate / 2, 16}, 8);
  m.WriteBuffer(id, 0, reinterpret_cast<uint8_t*>(samples), 8);
  m.Play(id);
  int16_t out[16];
  m.Mix(out, 8);
  const int16_t want[8] = {0, 500, 1000, 0, -1000, 1000, 3000, 1500};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], want[i]) << i;
  uint32_t cursor = 1;
  m.GetPlayCursor(id, cursor);
  EXPECT_EQ(cursor, 0u);  // four frames played, the ring wrapped
  m.SetFrequency(id, plat::kSoundDeviceRate);
  m.Mix(out, 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 1000);
}

TEST(SoundMixer, VolumeAndPanInHundredthsOfADecibel) {
  struct Case {
    int32_t volume, pan;
    double left, right;  // expected gains
  };
  const Case cases[] = {
      {-1204, 0, std::pow(10.0, -1204 / 2000.0), std::pow(10.0, -1204 / 2000.0)},
      {0, -10000, 1.0, 0.0},
      {0, 10000, 0.0, 1.0},
      {-10000, 0, 0.0, 0.0},
      {0, -600, 1.0, std::pow(10.0, -600 / 2000.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
    SoundMixer m;
    std::vector<uint8_t> ramp = Ramp16Stereo(64);
    int32_t id = m.CreateBuffer({2, plat::kSoundDeviceRate, 16}, 64 * 4);
    m.WriteBuffer(id, 0, ramp.data(), 64 * 4);
    m.SetVolume(id, c.volume);
    m.SetPan(id, c.pan);
    m.Play(id);
    int16_t out[128];
    m.Mix(out, 64);
    for (int i = 0; i < 64; ++i) {
      EXPECT_NEAR(out[2 * i], At16(ramp, i * 4) * c.left, 1.0) << i;
      EXPECT_NEAR(out[2 * i + 1], At16(ramp, i * 4 + 2) * c.right, 1.0) << i;
    }
  }
}

TEST(SoundMixer, RefusesUnusableFormatsAndUnknownBuffers) {
  SoundMixer m;
  const SoundFormat bad[] = {{3, 44100, 16}, {2, 44100, 24}, {1, 0, 8}, {0, 44100, 16}};
  for (const SoundFormat& f : bad) EXPECT_EQ(m.CreateBuffer(f, 4096), 0);
  EXPECT_EQ(m.CreateBuffer({2, 44100, 16}, 6), 0);  // not a whole number of frames
  uint32_t cursor;
  EXPECT_FALSE(m.GetPlayCursor(99, cursor));
  EXPECT_FALSE(m.Play(99));
  uint8_t b[4];
  EXPECT_EQ(m.ReadBuffer(99, 0, b, 4), 0u);
  int32_t id = m.CreateBuffer({2, 44100, 16}, 16);
  m.ReleaseBuffer(id);
  EXPECT_FALSE(m.Play(id));
  EXPECT_EQ(m.BufferCount(), 0u);
}

// The device plays a mix over the period after it: the heard cursor runs with the clock from where the mix began
// to where it ended, at the buffer's own step and across the ring's end, and stops there when the next mix is late.
// A buffer that was not in the last mix, or stands still, is heard where it stands.
TEST(SoundMixer, TheHeardCursorRunsThroughTheLastMixWithTheClock) {
  struct Case {
    const char* what;
    uint32_t rate;                                    // the buffer's frames per second (the device takes 48,000)
    uint32_t startFrame;                              // where the buffer stands before the mix
    std::function<void(SoundMixer&, int32_t)> after;  // done after the mix (none: nothing)
    int32_t ms;                                       // clock since the mix (may go back)
    uint32_t heardFrame;
  };
  const uint32_t ring = 24000;  // frames
  const Case cases[] = {
      {"as the mix begins", 48000, 0, nullptr, 0, 0},
      {"25 ms in", 48000, 0, nullptr, 25, 1200},
      {"1 ms before the next mix", 48000, 0, nullptr, 99, 4752},
      {"the next mix is due", 48000, 0, nullptr, 100, 4800},
      {"the next mix is late", 48000, 0, nullptr, 5000, 4800},
      {"the clock set back", 48000, 0, nullptr, -10, 0},
      {"half the device rate", 24000, 0, nullptr, 50, 1200},
      {"across the ring's end", 48000, ring - 1000, nullptr, 50, 2400},
      {"stopped after the mix", 48000, 0, [](SoundMixer& m, int32_t id) { m.Stop(id); }, 50, 4800},
      {"stopped and started again", 48000, 0, [](SoundMixer& m, int32_t id) { m.Stop(id), m.Play(id); }, 50, 4800},
      {"its cursor set", 48000, 0, [](SoundMixer& m, int32_t id) { m.SetPlayCursor(id, 400); }, 50, 100},
  };
  plat::FakeClock clock(1000);
  clock.Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundMixer m;
    const int32_t id = m.CreateBuffer({2, c.rate, 16}, ring * 4);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(m.SetPlayCursor(id, c.startFrame * 4));
    ASSERT_TRUE(m.Play(id));
    uint32_t cursor = 1;
    ASSERT_TRUE(m.GetHeardCursor(id, cursor));
    EXPECT_EQ(cursor, c.startFrame * 4) << "before the device took it";
    std::vector<int16_t> out(2 * 4800);
    clock.Set(5000);
    m.Mix(out.data(), 4800);
    if (c.after) c.after(m, id);
    clock.Set(static_cast<uint32_t>(5000 + c.ms));
    ASSERT_TRUE(m.GetHeardCursor(id, cursor));
    EXPECT_EQ(cursor, (c.startFrame + c.heardFrame) % ring * 4);
    // Never past what the device took.
    uint32_t mixed = 0;
    ASSERT_TRUE(m.GetPlayCursor(id, mixed));
    EXPECT_LE((cursor / 4 + ring - c.startFrame) % ring, (mixed / 4 + ring - c.startFrame) % ring);
  }
  // A buffer started after the mix is heard where it stands until the device takes it.
  SoundMixer m;
  const int32_t early = m.CreateBuffer({2, 48000, 16}, ring * 4), late = m.CreateBuffer({2, 48000, 16}, ring * 4);
  ASSERT_TRUE(m.Play(early));
  std::vector<int16_t> out(2 * 4800);
  clock.Set(7000);
  m.Mix(out.data(), 4800);
  ASSERT_TRUE(m.Play(late));
  clock.Set(7050);
  uint32_t a = 0, b = 1;
  ASSERT_TRUE(m.GetHeardCursor(early, a));
  ASSERT_TRUE(m.GetHeardCursor(late, b));
  EXPECT_EQ(a, 2400u * 4);
  EXPECT_EQ(b, 0u);
  EXPECT_FALSE(m.GetHeardCursor(99, b));
  clock.Uninstall();
}

// An output asks for its periods unevenly but plays them back to back: a period is heard after what the output
// still held when it asked for it, between nothing and one period, as the requests before bound it. A new stream's
// first period has no time until the second comes; one taken after the output ran dry starts the bounds anew.
TEST(SoundMixer, APeriodIsHeardAfterWhatTheOutputStillHolds) {
  const double period = 4096 * 1000.0 / plat::kSoundDeviceRate;  // 85.33 ms
  struct Take {
    uint32_t at;
    std::optional<uint32_t> heardFrom;
  };
  const Take takes[] = {
      {1000, std::nullopt},  // a new stream
      {1085, 1128},          // it held at most a period: the middle
      {1143, 1199},          // early: it held at least 27 ms
      {1260, 1287},          // late: it held at most 55 ms
      {1400, 1401},          // later still: at most 1 ms
      {1700, 1743},          // ran dry: anew
      {1701, 1785},          // again at once: after the one before
      {1650, 1693},          // the clock set back: anew
  };
  plat::PeriodTiming timing;
  for (const Take& t : takes) {
    SCOPED_TRACE(t.at);
    EXPECT_EQ(timing.Take(t.at, period), t.heardFrom);
  }
  timing.Restart();
  EXPECT_EQ(timing.Take(2000, period), std::nullopt);
  EXPECT_EQ(timing.Take(2001, period), 2086u);  // a second period at once: the first plays meanwhile

  plat::FakeClock clock(1000);
  clock.Install();
  SoundMixer m;
  const uint32_t ring = 48000;
  const int32_t playing = m.CreateBuffer({2, 48000, 16}, ring * 4), joining = m.CreateBuffer({2, 48000, 16}, ring * 4);
  ASSERT_TRUE(m.Play(playing));
  std::vector<int16_t> out(2 * 4096);
  m.Mix(out.data(), 4096, 1000);
  clock.Set(1050);
  ASSERT_TRUE(m.Play(joining));
  m.Mix(out.data(), 4096, 1085);  // taken at 1050, heard once the first has played
  struct Look {
    uint32_t at, playingFrame, joiningFrame;
  };
  auto look = [&](std::initializer_list<Look> looks) {
    for (const Look& l : looks) {
      SCOPED_TRACE(l.at);
      clock.Set(l.at);
      uint32_t a = 0, b = 0;
      ASSERT_TRUE(m.GetHeardCursor(playing, a));
      ASSERT_TRUE(m.GetHeardCursor(joining, b));
      EXPECT_EQ(a, l.playingFrame * 4);
      EXPECT_EQ(b, l.joiningFrame * 4);
    }
  };
  look({{1050, 2400, 0}, {1084, 4032, 0}, {1085, 4096, 0}, {1100, 4816, 720}, {1200, 8192, 4096}});
  // A mix without a time is not heard until the next one gives it its time: it ends as the next one begins.
  m.Mix(out.data(), 4096, std::nullopt);
  look({{1300, 8192, 4096}, {1400, 8192, 4096}});
  m.Mix(out.data(), 4096, 1500);
  look({{1400, 8192, 4096}, {1450, 9872, 5776}, {1500, 12288, 8192}});
  // Two in a row: heard from where the first began.
  m.Mix(out.data(), 4096, std::nullopt);
  m.Mix(out.data(), 4096, std::nullopt);
  look({{1700, 16384, 12288}});
  clock.Uninstall();
}

TEST(HeadlessSound, OpenModesAndPulling) {
  plat::HeadlessBackend& b = plat::InstallHeadlessForTests();
  int16_t out[4];
  EXPECT_FALSE(b.PullSound(out, 2));
  int32_t error = 1;
  {
    auto device = b.OpenSoundDevice(error);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(error, plat::kSoundOpenOk);
    EXPECT_EQ(b.SoundDeviceMixer(), &device->mixer());
    EXPECT_TRUE(b.PullSound(out, 2));
  }
  EXPECT_EQ(b.SoundDeviceMixer(), nullptr);
  b.soundOpen = plat::HeadlessBackend::SoundOpen::kFails;
  b.soundOpenError = plat::kSoundErrAllocated;
  EXPECT_EQ(b.OpenSoundDevice(error), nullptr);
  EXPECT_EQ(error, plat::kSoundErrAllocated);
  b.soundOpen = plat::HeadlessBackend::SoundOpen::kHangs;
  std::thread release([&] { b.soundOpenRelease.Set(); });
  EXPECT_EQ(b.OpenSoundDevice(error), nullptr);
  EXPECT_EQ(error, plat::kSoundErrNoDriver);
  release.join();
}

}  // namespace

// A headless run of the engine (no test pulling) plays to nowhere in real time, so a sound's cursor moves on by
// itself; under a test nothing moves until the test pulls.
TEST(HeadlessSoundDeviceTest, ARunWithoutATestPlaysInRealTime) {
  for (const bool realTime : {false, true}) {
    SCOPED_TRACE(realTime);
    plat::HeadlessBackend backend;
    backend.soundPlaysInRealTime = realTime;
    int32_t error = -1;
    std::unique_ptr<plat::SoundDevice> device = backend.OpenSoundDevice(error);
    ASSERT_TRUE(device);
    SoundMixer& mixer = device->mixer();
    const int32_t id = mixer.CreateBuffer({2, plat::kSoundDeviceRate, 16}, plat::kSoundDeviceRate * 4);  // 1 s
    ASSERT_NE(id, 0);
    ASSERT_TRUE(mixer.Play(id));
    uint32_t cursor = 0;
    // Nothing moves the cursor without the player, so a short look is enough there.
    WaitUntil([&] { return mixer.GetPlayCursor(id, cursor) && cursor != 0; },
              realTime ? kHangLimit : std::chrono::milliseconds(500));
    if (realTime)
      EXPECT_GT(cursor, 0u);
    else
      EXPECT_EQ(cursor, 0u);
    device.reset();  // the player thread ends before the mixer goes
  }
}

// The count behind AnyAudible follows every way a buffer starts and ends, and the start listener hears only the
// first audible start after silence: a device that rests on a wrong count would go quiet or never rest.
TEST(SoundMixerActivityTest, AudibleCountFollowsPlayStopReleaseAndSilentMarks) {
  SoundMixer mixer;
  int starts = 0;
  mixer.SetAudibleStartListener([&] { ++starts; });
  const int32_t a = mixer.CreateBuffer({1, 8000, 8}, 800);
  const int32_t b = mixer.CreateBuffer({1, 8000, 8}, 800);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool audible;
    int starts;
  };
  const Step steps[] = {
      {"a plays", [&] { mixer.Play(a); }, true, 1},
      {"a plays again", [&] { mixer.Play(a); }, true, 1},
      {"b plays too", [&] { mixer.Play(b); }, true, 1},
      {"a stops", [&] { mixer.Stop(a); }, true, 1},
      {"a stops twice", [&] { mixer.Stop(a); }, true, 1},
      {"b is released while playing", [&] { mixer.ReleaseBuffer(b); }, false, 1},
      {"a plays after silence", [&] { mixer.Play(a); }, true, 2},
      {"a is marked silent while playing", [&] { mixer.SetBufferSilent(a); }, false, 2},
      {"a silent buffer plays", [&] { mixer.Play(a); }, false, 2},
      {"a silent buffer stops and plays", [&] { mixer.Stop(a), mixer.Play(a); }, false, 2},
      {"the silent buffer is released", [&] { mixer.ReleaseBuffer(a); }, false, 2},
      {"an unknown id", [&] { mixer.Play(12345); }, false, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(mixer.AnyAudible(), s.audible);
    EXPECT_EQ(starts, s.starts);
  }
}

// A real-time headless device takes no mix while nothing audible plays (a silent buffer's cursor stands still),
// and goes on taking it as soon as a buffer starts, again after each rest.
TEST(HeadlessSoundDeviceTest, RestsWhileNothingAudiblePlays) {
  plat::HeadlessBackend backend;
  backend.soundPlaysInRealTime = true;
  int32_t error = -1;
  std::unique_ptr<plat::SoundDevice> device = backend.OpenSoundDevice(error);
  ASSERT_TRUE(device);
  SoundMixer& mixer = device->mixer();
  const int32_t quiet = mixer.CreateBuffer({2, plat::kSoundDeviceRate, 16}, plat::kSoundDeviceRate * 4);
  const int32_t heard = mixer.CreateBuffer({2, plat::kSoundDeviceRate, 16}, plat::kSoundDeviceRate * 4);
  mixer.SetBufferSilent(quiet);
  ASSERT_TRUE(mixer.Play(quiet));
  // A silent sound alone does not wake the player: it rests, and the silent sound's cursor stands at 0.
  ASSERT_TRUE(WaitUntil([&] { return backend.soundPlayerResting.load(); }));
  uint32_t cursor = 1;
  ASSERT_TRUE(mixer.GetPlayCursor(quiet, cursor));
  EXPECT_EQ(cursor, 0u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    uint32_t start = 0, now = 0;
    mixer.GetPlayCursor(heard, start);
    ASSERT_TRUE(mixer.Play(heard));
    EXPECT_TRUE(WaitUntil([&] { return mixer.GetPlayCursor(heard, now) && now != start; }))
        << "the audible sound did not play";
    ASSERT_TRUE(mixer.Stop(heard));
    // The mix under way when the sound stopped ends; then the player rests, and the silent sound stands still.
    ASSERT_TRUE(WaitUntil([&] { return backend.soundPlayerResting.load(); })) << "the player kept mixing";
    uint32_t before = 0, after = 0;
    mixer.GetPlayCursor(quiet, before);
    EXPECT_TRUE(backend.soundPlayerResting.load());
    mixer.GetPlayCursor(quiet, after);
    EXPECT_EQ(after, before);
  }
  device.reset();
}
