// The servers a test starts for itself end with its test program also when no destructor runs: a sanitizer's
// report aborts the program, or it is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/scripts/script_shell.h"
#include "tests/support/private_bus.h"
#include "tests/support/private_servers.h"
#include "tests/support/wait_until.h"

namespace {

// Run only by the test below, in a test program of its own: starts every kind of private server, writes down their
// process ids in QV_SERVER_PIDS, and ends as QV_SERVER_END says.
TEST(DISABLED_ServersOfAProgram, StartThenEnd) {
  const char* pidsPath = std::getenv("QV_SERVER_PIDS");
  const char* end = std::getenv("QV_SERVER_END");
  ASSERT_TRUE(pidsPath && end);
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.up());
  PrivateDisplay display;
  PrivatePulse pulse;
  std::string why;
  ASSERT_TRUE(display.Start(why, true)) << why;
  ASSERT_TRUE(pulse.Start(why)) << why;
  {
    std::ofstream pids(pidsPath);
    for (pid_t pid : {bus.pid(), display.serverPid(), display.managerPid(), pulse.serverPid()}) pids << pid << "\n";
  }
  if (std::string(end) == "abort") std::abort();
  raise(SIGKILL);
}

TEST(ServersOfAProgram, EndWithTheProgram) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const char* end : {"abort", "kill"}) {
    SCOPED_TRACE(end);
    TempDir dir;
    const ProcessResult r = RunProcess(
        {self, "--gtest_filter=DISABLED_ServersOfAProgram.StartThenEnd", "--gtest_also_run_disabled_tests"},
        {"QV_SERVER_PIDS=" + dir.path() + "pids", std::string("QV_SERVER_END=") + end, "TMPDIR=" + dir.path()},
        static_cast<int>(kHangLimit.count()) * 2);
    const std::vector<pid_t> pids = ReadPids(dir / "pids");
    ASSERT_EQ(pids.size(), 4u) << r.stderrText;
    EXPECT_EQ(r.exitCode, std::string(end) == "abort" ? 128 + SIGABRT : 128 + SIGKILL) << r.stderrText;
    for (pid_t pid : pids) {
      const bool gone = WaitUntil([&] { return ProcessGone(pid); });
      EXPECT_TRUE(gone) << "server " << pid << " outlived its test program";
      if (!gone) kill(pid, SIGKILL);
    }
  }
}

}  // namespace
