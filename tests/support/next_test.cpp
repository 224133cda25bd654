/*
 * Snapshots the process's environment, working folder and the dispositions of nine signals once,
 * and puts them back before each later test. PrepareNextTest resets the engine first, then
 * restores the snapshot only if KeepProcessStart has run.
 */
#include "tests/support/next_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/engine_reset.h"

extern char** environ;

namespace {

class ProcessStart {
 public:
  ProcessStart() {
    for (char** e = environ; e && *e; ++e) env_.emplace_back(*e);
    char buf[4096];
    if (getcwd(buf, sizeof buf)) cwd_ = buf;
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], nullptr, &actions_[i]);
  }
  // Rewrites the environment only when it differs from the snapshot, compared entry for entry and
  // in order. Entries without '=' are left out of the rewrite.
  void Restore() const {
    // clearenv() then putenv() of our own copies: the strings stay alive as long as the program.
    std::vector<std::string> now;
    for (char** e = environ; e && *e; ++e) now.emplace_back(*e);
    if (now != env_) {
      clearenv();
      for (const std::string& e : env_) {
        const size_t eq = e.find('=');
        if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      }
    }
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << cwd_;
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &actions_[i], nullptr);
  }

 private:
  static constexpr std::array<int, 9> kSignals{SIGPIPE, SIGXFSZ, SIGCHLD, SIGALRM, SIGTERM,
                                               SIGINT,  SIGHUP,  SIGUSR1, SIGUSR2};
  std::array<struct sigaction, kSignals.size()> actions_{};
  std::vector<std::string> env_;
  std::string cwd_;
};

const ProcessStart* g_start = nullptr;

}  // namespace

// The function-local static is built on the first call only, so later calls keep the first
// snapshot.
void KeepProcessStart() {
  static const ProcessStart start;
  g_start = &start;
}

void PrepareNextTest() {
  ResetEngineGlobalsForTest();
  if (g_start) g_start->Restore();
}
