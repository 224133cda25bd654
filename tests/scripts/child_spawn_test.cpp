// The test helpers' way of starting a program: what it is handed, and a program that cannot be started.
#include "tests/support/child_spawn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace {

int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ChildSpawn, HandsOverStreamsAndDescriptor) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Descriptor 3 of the child is the pipe's write end, whatever number it has here.
  const pid_t pid =
      SpawnChild({"sh", "-c", "echo out; echo err >&2; echo passed >&3; echo \"$ONLY\""},
                 {"PATH=" + std::string(std::getenv("PATH")), "ONLY=env"}, {dir / "out", dir / "err", 0644, fds[1]});
  close(fds[1]);
  ASSERT_GT(pid, 0);
  char buf[16] = {};
  EXPECT_EQ(read(fds[0], buf, sizeof buf - 1), 7);
  close(fds[0]);
  EXPECT_STREQ(buf, "passed\n");
  EXPECT_EQ(WaitFor(pid), 0);
  const std::vector<uint8_t> out = dir.Read("out"), err = dir.Read("err");
  EXPECT_EQ(std::string(out.begin(), out.end()), "out\nenv\n");
  EXPECT_EQ(std::string(err.begin(), err.end()), "err\n");
}

// As with posix_spawn: no child, and -1.
TEST(ChildSpawn, ProgramThatCannotStart) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string out;
  } cases[] = {
      {"no such program on PATH", {"qvtest-no-such-program"}, ""},
      {"no such file", {dir / "missing"}, ""},
      {"stdout in a missing folder", {"true"}, dir / "no-folder/out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = SpawnChild(c.argv, {"PATH=" + std::string(std::getenv("PATH"))}, {c.out, "", 0644, -1});
    EXPECT_EQ(pid, -1);
    if (pid > 0) WaitFor(pid);
  }
}

}  // namespace
