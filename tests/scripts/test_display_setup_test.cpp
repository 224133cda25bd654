// The test command's display: its own Xvfb with openbox, found by the number that server took and closed to other
// users, or the display it is given, which must have a window manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "tests/scripts/script_shell.h"
#include "tests/support/private_servers.h"
#include "tests/support/wait_until.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Starts the display as scripts/test.sh does, says what it got on stderr and runs `then` while it is up; the
// display's servers end with the shell.
constexpr const char* kStart =
    "RUN_DIR=$1; trap test_display_stop EXIT; test_display_start;"
    " echo \"display=$DISPLAY xvfb=$XVFB_PID wm=$WM_PID\" >&2; ";

std::string Path(const TempDir& fakes) { return "PATH=" + fakes.path() + ":" + std::getenv("PATH"); }

std::string RealProgram(const std::string& name) {
  const ProcessResult r = RunProcess({"/bin/sh", "-c", "command -v " + name + " >&2"}, {});
  return r.stderrText.substr(0, r.stderrText.find('\n'));
}

// Fake servers that write down each start, so that a test sees what the set-up started.
void WriteRecordingFakes(const TempDir& fakes) {
  WriteProgram(fakes, "Xvfb", "echo \"$*\" >>\"$FAKES/xvfb.calls\"\nexit 1\n");
  WriteProgram(fakes, "openbox", "echo \"$*\" >>\"$FAKES/openbox.calls\"\nexit 1\n");
}

void EndForeignServers(const TempDir& fakes) {
  for (pid_t pid : ReadPids(fakes / "foreign.pids")) {
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  }
}

// Our Xvfb never names its display, or ends at start; meanwhile another run's server comes up (on the number ours
// was given, where it was given one). The set-up fails after one start, within its bound, and starts no window
// manager on anybody's server.
TEST(TestDisplaySetup, OwnServerThatDoesNotCome) {
  struct Case {
    const char* what;
    const char* then;  // after the other run's server is started
    const char* said;  // in the set-up's message
  } cases[] = {
      {"never answers", "exec sleep 600\n", "did not come up"},
      {"ends at start", "echo 'Fatal server error: no screens' >&2\nexit 1\n", "Fatal server error: no screens"},
  };
  const std::string realXvfb = RealProgram("Xvfb");
  ASSERT_FALSE(realXvfb.empty()) << "Xvfb is not installed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fakes, run;
    WriteProgram(fakes, "Xvfb",
                 "echo \"$*\" >>\"$FAKES/xvfb.calls\"\n"
                 "number=$(echo \" $* \" | sed -n 's/.* :\\([0-9][0-9]*\\) .*/\\1/p')\n"
                 "if [ -n \"$number\" ]; then \"$REAL_XVFB\" \":$number\" -nolisten tcp >/dev/null 2>&1 &\n"
                 "else \"$REAL_XVFB\" -displayfd 1 -nolisten tcp >\"$FAKES/foreign.display\" 2>/dev/null &\n"
                 "fi\n"
                 "echo $! >>\"$FAKES/foreign.pids\"\n" +
                     std::string(c.then));
    WriteProgram(fakes, "openbox", "echo \"$*\" >>\"$FAKES/openbox.calls\"\nexec sleep 600\n");
    const ProcessResult r =
        RunPiece("test_display.sh", kStart, {run.path()},
                 {Path(fakes), "FAKES=" + fakes.path(), "REAL_XVFB=" + realXvfb, "DISPLAY=", "QV_DISPLAY_WAIT=2"});
    EndForeignServers(fakes);
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    EXPECT_THAT(r.stderrText, HasSubstr(c.said));
    EXPECT_THAT(r.stderrText, Not(HasSubstr("display=:")));
    // One start: no other display number is tried (each would wait as long again).
    EXPECT_EQ(LineCount(fakes / "xvfb.calls"), 1) << "Xvfb was started more than once";
    EXPECT_FALSE(fakes.Exists("openbox.calls")) << "openbox was started on a server the run does not own";
  }
}

// A display given to the run without a window manager fails it at once, naming the cause; with one, it is used as
// it is.
TEST(TestDisplaySetup, GivenDisplay) {
  for (const bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "with a window manager" : "without a window manager");
    PrivateDisplay display;
    std::string why;
    ASSERT_TRUE(display.Start(why, manager)) << why;
    TempDir fakes, run;
    WriteRecordingFakes(fakes);
    // The wait bound is long: a set-up that waited for a window manager would be stopped as hung.
    const ProcessResult r =
        RunPiece("test_display.sh", kStart, {run.path()},
                 {Path(fakes), "FAKES=" + fakes.path(), "DISPLAY=" + display.name(), "QV_DISPLAY_WAIT=600"},
                 static_cast<int>(kHangLimit.count()));
    EXPECT_FALSE(fakes.Exists("xvfb.calls") || fakes.Exists("openbox.calls")) << "a server of its own was started";
    if (manager) {
      EXPECT_EQ(r.exitCode, 0) << r.stderrText;
      EXPECT_EQ(Field(r.stderrText, "display"), display.name());
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.stderrText;
      EXPECT_THAT(r.stderrText, HasSubstr("no window manager"));
      EXPECT_THAT(r.stderrText, HasSubstr(display.name()));
    }
  }
}

// The run's own display has its window manager, takes only clients that hold its cookie, and ends with the run.
TEST(TestDisplaySetup, OwnDisplay) {
  TempDir run;
  const ProcessResult r =
      RunPiece("test_display.sh",
               std::string(kStart) +
                   "xprop -root _NET_SUPPORTING_WM_CHECK >&2;"
                   " if XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1; then echo 'others: taken' >&2;"
                   " else echo 'others: refused' >&2; fi",
               {run.path()}, {"DISPLAY="});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_THAT(r.stderrText, HasSubstr("window id #"));
  EXPECT_THAT(r.stderrText, HasSubstr("others: refused"));
  for (const char* server : {"xvfb", "wm"}) {
    const pid_t pid = std::atoi(Field(r.stderrText, server).c_str());
    ASSERT_GT(pid, 0) << server;
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); })) << server << " outlived the run";
  }
}

}  // namespace
