// The look at the session bus before SDL starts: the bus library itself makes the connection and registration SDL
// will make, and a bus it does not finish with within the limit is left. A bus that answers, or that the library
// gives up on at once (nothing there, refused, not an address), is used.
#include "platform/session_bus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/fake_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

TEST(SessionBus, OnlyABusTheLibraryFinishesWithInTimeIsUsed) {
  TempDir dir;
  const std::string abstractName = "qvrun-test-bus-" + std::to_string(getpid());
  FakeBus silent(FakeBus::kSilent, FakeBus::kPath, dir / "silent"),
      afterAuth(FakeBus::kSilentAfterAuth, FakeBus::kPath, dir / "after-auth"),
      answers(FakeBus::kAnswers, FakeBus::kPath, dir / "answers"),
      refuses(FakeBus::kRefuses, FakeBus::kPath, dir / "refuses"),
      cookie(FakeBus::kCookieData, FakeBus::kPath, dir / "cookie"), okay(FakeBus::kOkay, FakeBus::kPath, dir / "okay"),
      junkForFiles(FakeBus::kJunkForFiles, FakeBus::kPath, dir / "junk-for-files"),
      abstract(FakeBus::kSilentAfterAuth, FakeBus::kAbstract, abstractName),
      tcpSilent(FakeBus::kSilent, FakeBus::kTcp, ""), tcpAnswers(FakeBus::kAnswers, FakeBus::kTcp, "");
  ASSERT_TRUE(silent.ok() && afterAuth.ok() && answers.ok() && refuses.ok() && cookie.ok() && okay.ok() &&
              junkForFiles.ok() && abstract.ok() && tcpSilent.ok() && tcpAnswers.ok());
  const std::string path = "unix:path=" + dir.path();
  const std::string tcp = "tcp:host=127.0.0.1,port=";
  dir.Write("bin/true-bus", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod((dir / "bin/true-bus").c_str(), 0755), 0);
  const struct {
    std::string address;
    bool silent;
  } cases[] = {
      {path + "silent", true},
      {path + "after-auth", true},
      {path + "answers", false},
      {path + "refuses", false},  // the library gives up at once
      // Greetings the library waits on for ever, although the bus answers Hello where it gets there.
      {path + "cookie", true},
      {path + "okay", true},
      {path + "junk-for-files", true},
      {path + "missing", false},
      {path + "missing;" + path + "after-auth", true},  // the library goes on to the entry it can connect to
      {path + "missing;" + path + "answers", false},
      {path + "answers;" + path + "silent", false},  // and stops at the first it can
      // Entries that are only for a bus to listen on, and kinds it does not know here, are passed over.
      {"unix:tmpdir=" + dir.path() + ";unix:dir=/tmp;unix:runtime=yes;launchd:env=X;systemd:;" + path + "silent", true},
      {"unix:abstract=" + abstractName, true},
      {tcp + std::to_string(tcpSilent.port()), true},
      {tcp + std::to_string(tcpAnswers.port()), false},
      {"tcp:host=127.0.0.1,port=1;" + tcp + std::to_string(tcpSilent.port()), true},
      {"unixexec:path=sleep,argv1=60", true},  // a program the library starts that never answers
      {"unixexec:path=" + dir.path() + "bin/true-bus", false},
      {"", false},
      {"no kind;" + path + "silent", false},  // the library refuses the whole address
      {"unix:path=" + dir.path() + "%zz;" + path + "silent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // A silent bus takes the whole limit; an answer ends the wait at once, however long the limit.
    const std::string why = plat::SessionBusSilence(c.address, c.silent ? 300 : 30000);
    EXPECT_EQ(!why.empty(), c.silent) << why;
  }
}

// What the library starts for the look (the program of a "unixexec:" address, and what that one started) does not
// outlive it.
TEST(SessionBus, WhatTheLibraryStartedGoesWithTheLook) {
  TempDir dir;
  // It leaves a program running behind it and ends: the library gives up, and the look is over at once.
  dir.Write("bin/bus-with-helper", "#!/bin/sh\nsleep 60 </dev/null >/dev/null &\necho $! > \"$1\"\n");
  ASSERT_EQ(chmod((dir / "bin/bus-with-helper").c_str(), 0755), 0);
  const std::string pidFile = dir / "pid";
  EXPECT_EQ(plat::SessionBusSilence("unixexec:path=" + dir.path() + "bin/bus-with-helper,argv1=" + pidFile, 30000), "");
  pid_t helper = 0;
  ASSERT_TRUE(std::ifstream(pidFile) >> helper) << "the program did not start";
  // Killed with the look; whoever inherited it reaps it soon after.
  const auto running = [&] {
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  EXPECT_TRUE(WaitUntil([&] { return !running(); })) << "the helper " << helper << " still runs";
}

// "autolaunch:" needs a display; without one (or with one that is not there) the library gives up at once.
TEST(SessionBus, AutolaunchWithoutAUsableDisplayIsGivenUpAtOnce) {
  unsetenv("DISPLAY");
  EXPECT_EQ(plat::SessionBusSilence("autolaunch:", 30000), "");
  setenv("DISPLAY", ":9999", 1);
  EXPECT_EQ(plat::SessionBusSilence("autolaunch:", 30000), "");
}

TEST(SessionBus, SilentBusIsLeftForGood) {
  TempDir dir;
  FakeBus silent(FakeBus::kOkay, FakeBus::kPath, dir / "silent");
  ASSERT_TRUE(silent.ok());
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.path() + "silent").c_str(), 1);
  const std::string why = plat::LeaveSilentSessionBus(300);
  EXPECT_NE(why.find("the session bus at \"unix:path=" + dir.path() + "silent\" does not answer"), std::string::npos)
      << why;
  // Nothing started from here on (SDL, the programs we start) waits for it.
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_EQ(plat::LeaveSilentSessionBus(300), "");
  // Without an address the library takes the runtime folder's bus when it is the user's own socket, else
  // autolaunches.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", dir.path().substr(0, dir.path().size() - 1).c_str(), 1);
  EXPECT_EQ(plat::SessionBusAddress(), "autolaunch:");
  FakeBus runtimeBus(FakeBus::kCookieData, FakeBus::kPath, dir / "bus");
  ASSERT_TRUE(runtimeBus.ok());
  EXPECT_EQ(plat::SessionBusAddress(), "unix:path=" + dir.path() + "bus");
  // The library finds that bus by itself, and the look with it.
  EXPECT_NE(plat::LeaveSilentSessionBus(300), "");
}

}  // namespace
