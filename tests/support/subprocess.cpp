/*
 * Starts background processes with the test's environment plus overrides and their stderr in a
 * file, kills and reaps them, and runs one to completion under a timeout. That run's stderr is
 * collected through a temporary file.
 */
#include "tests/support/subprocess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "tests/support/child_spawn.h"

extern char** environ;

namespace {
// The test's environment with the extra variables; an extra one replaces an inherited one of the same name (the
// child's getenv would find the first).
void MakeEnv(const std::vector<std::string>& extra, std::vector<std::string>& storage) {
  storage.clear();
  auto overridden = [&extra](const char* entry) {
    const std::string_view e(entry);
    for (const std::string& x : extra) {
      const size_t eq = x.find('=');
      // Compares the name together with its '=', so an extra "PATH=..." replaces an inherited
      // "PATH=..." but not "PATHX=...".
      if (eq != std::string::npos && e.size() > eq && e.compare(0, eq + 1, x, 0, eq + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) storage.push_back(*e);
  for (const std::string& x : extra) storage.push_back(x);
}
}  // namespace

pid_t StartBackground(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& stderrPath) {
  std::vector<std::string> envStore;
  MakeEnv(env, envStore);
  // No stdout file, stderr to `stderrPath` with mode 0644, and no passed descriptor.
  return SpawnChild(argv, envStore, {"", stderrPath, 0644, -1});
}

void StopBackground(pid_t pid) {
  if (pid <= 0) return;
  // Sends SIGKILL at once, with no SIGTERM first, then reaps the child with a blocking wait so no
  // zombie remains.
  kill(pid, SIGKILL);
  int st;
  waitpid(pid, &st, 0);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs) {
  // mkstemp creates a file with a unique name, which is closed here so the child can open it for
  // its stderr. The file is read and removed after the child ends.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-stderr-XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  if (fd >= 0) close(fd);
  ProcessResult r;
  pid_t pid = StartBackground(argv, env, tmpl);
  r.pid = pid;
  if (pid > 0) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      int st;
      pid_t w = waitpid(pid, &st, WNOHANG);
      if (w == pid) {
        r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      // On timeout the child is killed and exitCode keeps its default. The loop polls every 10 ms.
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
        StopBackground(pid);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::ifstream f(tmpl, std::ios::binary);
  r.stderrText.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  unlink(tmpl.c_str());
  return r;
}

std::string QvrunPath() {
#ifdef QV_TEST_BINARY_DIR
  return std::string(QV_TEST_BINARY_DIR) + "/qvrun";
#else
  return "qvrun";
#endif
}
