// The preparation of each test (tests/support/next_test.h): what the test before left running ends before the
// environment comes back, and what it left open or queued is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/entries.h"
#include "files/file_io_thread.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/shared_block.h"
#include "tests/support/next_test.h"

namespace {

std::string g_seen;

void ReadTheEnvironment() {
  const char* v = std::getenv("QV_NEXT_TEST_PROBE");
  g_seen = v ? v : "(unset)";
}

// A thread that reads the environment as it ends reads its own test's, never one being replaced under it.
TEST(NextTest, ThreadsLeftRunningEndBeforeTheEnvironmentComesBack) {
  setenv("QV_NEXT_TEST_PROBE", "the test's own", 1);
  // The I/O thread calls this entry as it ends.
  g_EngineEntries.wakeImageDecodeRequesters = ReadTheEnvironment;
  StartFileIoThread();
  ASSERT_TRUE(FileIoThreadAlive());
  PrepareNextTest();
  EXPECT_FALSE(FileIoThreadAlive());
  EXPECT_EQ(g_seen, "the test's own");
  EXPECT_EQ(std::getenv("QV_NEXT_TEST_PROBE"), nullptr);
  g_seen.clear();
}

TEST(NextTest, WhatATestLeftBehindIsGone) {
  const struct {
    const char* what;
    std::function<void()> leave;
    std::function<bool()> gone;
  } cases[] = {
      // Another test's names would be taken again, and the second one refused.
      {"queued name tokens", [] { plat::QueueNameTokensForTests({"0123456789abcdef"}); },
       [] { return plat::RandomNameToken() != "0123456789abcdef"; }},
      // Sixteen of them and no output opens any more.
      {"a sound output left to the program's end",
       [] {
         setenv("SDL_AUDIODRIVER", "dummy", 1);
         int32_t error = 0;
         auto device = plat::OpenSdlSoundDevice(error, 60000);
         ASSERT_NE(device, nullptr) << error;
         device->LeaveToProgramEnd();
         device.reset();
         ASSERT_TRUE(plat::SdlSoundOutputLeftRunning());
       },
       [] { return !plat::SdlSoundOutputLeftRunning() && !plat::SdlAudioStartedForTests(); }},
  };
  for (const auto& c : cases) {
    c.leave();
    PrepareNextTest();
    EXPECT_TRUE(c.gone()) << c.what;
  }
}

}  // namespace
