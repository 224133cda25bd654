#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace plat {

bool StartProcess(const std::vector<std::string>& argvUtf8) {
  if (argvUtf8.empty() || argvUtf8[0].empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A double fork keeps the started program from becoming our zombie: the middle child spawns and exits.
  pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    setsid();
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    _exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int StartChildProcess(const std::vector<std::string>& argvUtf8, const std::vector<std::string>& extraEnv) {
  if (argvUtf8.empty() || argvUtf8[0].empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) env.push_back(*e);
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  return static_cast<int>(pid);
}

bool ChildProcessEnded(int pid, int& exitCode) {
  int status = 0;
  const pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  if (r == 0) return false;
  exitCode = r < 0 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return true;
}

void KillChildProcess(int pid) {
  int code = 0;
  if (ChildProcessEnded(pid, code)) return;
  kill(static_cast<pid_t>(pid), SIGKILL);
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
}

std::string SelfExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

std::string TextEditorProgram() {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::vector<std::string> parts = SplitParameters(v);
      if (!parts.empty()) return parts[0];
    }
  }
  return {};
}

std::vector<std::string> SplitParameters(const std::string& params) {
  std::vector<std::string> out;
  std::string cur;
  bool inQuote = false, have = false;
  for (char c : params) {
    if (c == '"') {
      inQuote = !inQuote;
      have = true;
    } else if ((c == ' ' || c == '\t') && !inQuote) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

}  // namespace plat
