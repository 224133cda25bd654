// Runs a program as a child process for tests, with extra environment variables, capturing its stderr.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not end in time (it is killed then)
  std::string stderrText;
  int pid = 0;  // the child's process id (what it names its own objects after)
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeoutMs = 20000);

// Starts a child in the background, with the test's environment and `env`; its stderr goes to `stderrPath`. It ends
// with the test program (child_spawn.h).
pid_t StartBackground(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& stderrPath);
// Ends a background child (SIGKILL) and reaps it.
void StopBackground(pid_t pid);
// Ends a background child when the test leaves its scope, however it leaves; set `pid` to 0 once the test has reaped
// it itself.
struct BackgroundReaper {
  pid_t pid;
  ~BackgroundReaper() { StopBackground(pid); }
};

// The qvrun binary of this build.
std::string QvrunPath();
