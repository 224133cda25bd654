// The SDL2 sound device without a sound server: a driver that does not exist is "no driver"; SDL's dummy driver
// opens and pulls the mixer from its own thread.
#include "platform/sdl/sdl_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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
  for (int i = 0; i < 200 && cursor == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m.GetPlayCursor(id, cursor);
  }
  EXPECT_GT(cursor, 0u);
  device.reset();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
