// The SDL2 sound device without a sound server: a driver that does not exist is "no driver"; SDL's dummy driver
// opens and pulls the mixer from its own thread.
#include "platform/sdl/sdl_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace {

TEST(SdlSound, AMissingDriverIsNoDriverAndTheDummyDriverPlays) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  int32_t error = 0;
  EXPECT_EQ(plat::OpenSdlSoundDevice(error), nullptr);
  EXPECT_EQ(error, plat::kSoundErrNoDriver);

  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto device = plat::OpenSdlSoundDevice(error);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(error, plat::kSoundOpenOk);
  plat::SoundMixer& m = device->mixer();
  int32_t id = m.CreateBuffer({2, plat::kSoundDeviceRate, 16}, 48000 * 4);
  ASSERT_TRUE(m.Play(id));
  // The device's own thread moves the cursor.
  uint32_t cursor = 0;
  EXPECT_TRUE(WaitUntil([&] { return m.GetPlayCursor(id, cursor) && cursor > 0; }));
  device.reset();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace

namespace {

uint32_t CursorAfter(plat::SoundMixer& m, int32_t id, int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  uint32_t cursor = 0;
  m.GetPlayCursor(id, cursor);
  return cursor;
}

// SDL's audio thread wakes every period, paused or not: the output closes after its rest with nothing audible
// playing (a silent buffer does not count), and opens again, with the sound going on, as soon as a buffer starts.
TEST(SdlSound, TheOutputRestsWhileNothingAudiblePlaysAndComesBackForASound) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int32_t error = 0;
  auto device = plat::OpenSdlSoundDevice(error, 100);
  ASSERT_NE(device, nullptr);
  plat::SoundMixer& m = device->mixer();
  const int32_t quiet = m.CreateBuffer({2, plat::kSoundDeviceRate, 16}, 48000 * 4);
  const int32_t heard = m.CreateBuffer({2, plat::kSoundDeviceRate, 16}, 48000 * 4);
  m.SetBufferSilent(quiet);
  ASSERT_TRUE(m.Play(quiet));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(WaitUntil([&] { return !plat::SdlSoundOutputOpen(*device); }));
    const uint32_t rested = CursorAfter(m, quiet, 0);
    EXPECT_EQ(CursorAfter(m, quiet, 100), rested);  // nothing takes the mix
    ASSERT_TRUE(m.Play(heard));
    EXPECT_TRUE(WaitUntil([&] { return CursorAfter(m, heard, 0) > 0; }));
    EXPECT_TRUE(plat::SdlSoundOutputOpen(*device));
    ASSERT_TRUE(m.Stop(heard));
    ASSERT_TRUE(m.SetPlayCursor(heard, 0));
  }
  device.reset();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace

namespace {

// SDL's close waits for its audio thread, and a sound server may hold that thread for up to its latency before it
// asks for the next period. At the program's end the device is left and destroyed without that wait: here the test
// holds SDL's audio thread before its next period (by SDL's device lock) while the device is left and destroyed.
// The thread's next call then finds no mixer and gives silence (the mixer is gone with the device).
TEST(SdlSound, AnOutputLeftToTheProgramsEndIsNotWaitedFor) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int32_t error = 0;
  auto device = plat::OpenSdlSoundDevice(error);
  ASSERT_NE(device, nullptr);
  const uint32_t id = plat::SdlSoundDeviceId(*device);
  ASSERT_NE(id, 0u);
  plat::SoundMixer& m = device->mixer();
  const int32_t heard = m.CreateBuffer({2, plat::kSoundDeviceRate, 16}, 48000 * 4);
  std::vector<uint8_t> loud(48000 * 4, 0x40);
  ASSERT_TRUE(m.WriteBuffer(heard, 0, loud.data(), static_cast<uint32_t>(loud.size())));
  ASSERT_TRUE(m.Play(heard));

  plat::HoldSdlSoundOutputForTests(id, true);  // the audio thread cannot take its next period
  std::promise<void> ended;
  std::future<void> endedFuture = ended.get_future();
  std::thread ender([&] {
    device->LeaveToProgramEnd();
    device.reset();
    ended.set_value();
  });
  // Only a wait for the held thread reaches the deadline.
  const bool returned = endedFuture.wait_for(kHangLimit) == std::future_status::ready;
  plat::HoldSdlSoundOutputForTests(id, false);
  ender.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(plat::SdlSoundOutputLeftRunning());

  plat::CloseSdlSoundOutputsLeftRunning();
  EXPECT_FALSE(plat::SdlSoundOutputLeftRunning());
  EXPECT_FALSE(plat::SdlAudioStartedForTests());
  unsetenv("SDL_AUDIODRIVER");
}

// Outside the program's end, and for an output that rests, the device closes as before: nothing is left running.
TEST(SdlSound, ARestingOutputLeftToTheProgramsEndClosesAtOnce) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int32_t error = 0;
  auto device = plat::OpenSdlSoundDevice(error, 10);
  ASSERT_NE(device, nullptr);
  for (int i = 0; i < 3000 && plat::SdlSoundOutputOpen(*device); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(plat::SdlSoundOutputOpen(*device));
  device->LeaveToProgramEnd();
  device.reset();
  EXPECT_FALSE(plat::SdlSoundOutputLeftRunning());
  EXPECT_FALSE(plat::SdlAudioStartedForTests());
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
