// Runs a program as a child process for the benchmarks that measure whole runs (idle cost, start-up time): its CPU
// time from the kernel's accounting, and the first line of its standard error that holds a given text.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct ChildRun {
  bool started = false;
  double cpuSeconds = 0;   // user + system time of the child
  double wallSeconds = 0;  // from the fork to the end of the run
  int64_t startNs = 0;     // CLOCK_MONOTONIC just before the fork
  std::string line;        // the first stderr line holding `untilText`, empty when none came
};

// The CPU time of every live thread of a process so far (the scheduler's nanosecond accounting), or -1.
inline double TaskCpuSeconds(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  double total = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (f >> ns) total += static_cast<double>(ns) / 1e9;
  }
  closedir(d);
  return total;
}

inline double CpuSeconds(const rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs `argv` with `env` added ("NAME=value"; "NAME=" removes NAME) for at most `seconds`, or until a line of its
// standard error holds `untilText` when that is not empty; then kills it. `body`, when given, runs in the child
// instead of the program (a loop to compare with).
// With `warmup` > 0 the CPU and wall time count only from then to the end, leaving out the start-up, and the run
// lasts warmup + seconds.
inline ChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, double seconds,
                         const std::string& untilText, void (*body)(double seconds) = nullptr, double warmup = 0) {
  seconds += warmup;
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  run.startNs = MonotonicNs();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq + 1 == e.size())
        unsetenv(e.substr(0, eq).c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (body) {
      body(seconds);
      _exit(0);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  run.started = true;
  const int64_t end = run.startNs + static_cast<int64_t>(seconds * 1e9);
  std::string pending;
  int status = 0;
  rusage ru{};
  bool reaped = false;
  const int64_t warm = run.startNs + static_cast<int64_t>(warmup * 1e9);
  double warmCpu = -1;
  int64_t warmNs = 0;
  while (!reaped && run.line.empty()) {
    const int64_t now = MonotonicNs();
    if (warmup > 0 && warmCpu < 0 && now >= warm) {
      warmCpu = TaskCpuSeconds(pid);
      warmNs = MonotonicNs();
    }
    if (now >= end) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ms = static_cast<int>(std::min<int64_t>((end - now) / 1000000 + 1, 50));
    if (poll(&p, 1, ms) > 0) {
      char buf[4096];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while (run.line.empty() && (nl = pending.find('\n')) != std::string::npos) {
        if (!untilText.empty() && pending.substr(0, nl).find(untilText) != std::string::npos)
          run.line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
      }
      if (n > 0) continue;
    }
    reaped = wait4(pid, &status, WNOHANG, &ru) == pid;  // it ended by itself
  }
  const double endCpu = reaped ? -1 : TaskCpuSeconds(pid);
  const int64_t endNs = MonotonicNs();
  if (!reaped) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &ru);
  }
  run.wallSeconds = static_cast<double>(MonotonicNs() - run.startNs) / 1e9;
  run.cpuSeconds = CpuSeconds(ru);
  if (warmup > 0) {
    const bool measured = warmCpu >= 0 && endCpu >= 0;
    run.cpuSeconds = measured ? endCpu - warmCpu : 0;
    run.wallSeconds = measured ? static_cast<double>(endNs - warmNs) / 1e9 : 0;
  }
  close(fds[0]);
  return run;
}

// The number after "at " in a line such as "qvrun: first frame at 123 ns"; -1 when there is none.
inline int64_t TimeInLine(const std::string& line) {
  const size_t at = line.rfind(" at ");
  if (at == std::string::npos) return -1;
  return std::strtoll(line.c_str() + at + 4, nullptr, 10);
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
inline double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

inline double EnvNumber(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

}  // namespace bench
