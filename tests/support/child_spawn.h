// Starts the helper processes of tests (servers, the runtime, tools) so that they end with the test program: each
// gets SIGTERM when the program ends, however it ends (a crash, a sanitizer's abort, SIGKILL), where a destructor
// that would stop it never runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Where a child finds the descriptor passed to it.
inline constexpr int kChildPassedFd = 3;

struct ChildStreams {
  std::string out;  // stdout's file; empty: /dev/null
  std::string err;  // stderr's file; empty: /dev/null
  int mode = 0644;  // of the files made for them
  int passFd = -1;  // when >= 0, stays open in the child as kChildPassedFd
};

// Starts `argv` (argv[0] looked up on PATH when it has no '/') with exactly `env` as its environment and stdin
// from /dev/null; the child's process id, or -1 when the program cannot be started (then no child is left). A child
// started from the program's main thread ends with the program; one started from another thread would end with that
// thread, so it is left to the test runner, which ends each program's process group.
pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const ChildStreams& streams);
