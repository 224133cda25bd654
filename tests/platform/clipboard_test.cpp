// The clipboard front on both backends: Shift-JIS in and out, UTF-8 on the system side, '?' for what code page 932
// cannot hold, and calls from another thread carried over to the UI thread.
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "tests/support/wait_until.h"

namespace {

// "日本" in Shift-JIS and UTF-8.
const std::string kSjis = "\x93\xFA\x96\x7B";
const std::string kUtf8 = "日本";

void RoundTrip(plat::Backend& b) {
  std::string sjis, utf8;
  ASSERT_TRUE(plat::SetClipboardTextCp932(kSjis + "a\tb"));
  ASSERT_TRUE(b.GetClipboardUtf8(utf8));
  EXPECT_EQ(utf8, kUtf8 + "a\tb");
  ASSERT_TRUE(plat::GetClipboardTextCp932(sjis));
  EXPECT_EQ(sjis, kSjis + "a\tb");
  ASSERT_TRUE(b.SetClipboardUtf8("x😀y\xEF\xBC\x81"));  // an emoji, then U+FF01
  ASSERT_TRUE(plat::GetClipboardTextCp932(sjis));
  EXPECT_EQ(sjis, "x?y\x81\x49");
}

TEST(Clipboard, HeadlessKeepsTheText) {
  plat::InstallBackend(plat::MakeHeadlessBackend());
  std::string sjis = "unchanged";
  EXPECT_FALSE(plat::GetClipboardTextCp932(sjis));  // empty: no text
  EXPECT_EQ(sjis, "unchanged");
  RoundTrip(plat::GetBackend());
}

TEST(Clipboard, SdlDummyDriverRoundTripAndOtherThreads) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (!std::getenv("DISPLAY")) setenv("DISPLAY", ":83", 1);  // the dummy driver never connects to it
  std::string why;
  std::unique_ptr<plat::Backend> sdl = plat::MakeSdlBackend(&why);
  ASSERT_NE(sdl, nullptr) << why;
  plat::InstallBackend(std::move(sdl));
  RoundTrip(plat::GetBackend());
  // Another thread's calls run on this (the UI) thread while it pumps.
  std::atomic<bool> done{false};
  std::string fromWorker;
  bool setOk = false, getOk = false;
  std::thread worker([&] {
    setOk = plat::SetClipboardTextCp932(kSjis);
    getOk = plat::GetClipboardTextCp932(fromWorker);
    done = true;
  });
  WaitUntil([&] {
    plat::GetBackend().PumpEvents();
    return done.load();
  });
  worker.join();
  EXPECT_TRUE(setOk);
  EXPECT_TRUE(getOk);
  EXPECT_EQ(fromWorker, kSjis);
  plat::InstallBackend(plat::MakeHeadlessBackend());
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
