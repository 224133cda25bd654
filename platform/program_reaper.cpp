#include "platform/program_reaper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

#include "platform/end_signals.h"
#include "platform/process.h"
#include "platform/sync.h"

extern char** environ;

namespace plat {

namespace {

// How long past its limit the reaper may take to end what it adopted before it is given up on (a process stuck in
// the kernel cannot be killed at once). Its adopted processes are then left to the system.
constexpr int kReaperGraceMs = 1000;

// The reaper's exit status when the program could not be started.
constexpr int kNotRun = 127;

// Process ids are below this (the kernel's limit is 4,194,304). Ids 0 and 1 are never a child's: a kill of group 0 or
// of "process" -1 would reach far more than the reaper's own.
constexpr long kMaxId = 1L << 30;

// Everything the reaper needs, made before the fork: after it, in a child of a threaded process, only calls that
// are safe in a signal handler may be made (no allocation, no lock).
struct ReaperPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int devNull;
  int outFd;   // the pipe's writing end, the program's standard output
  int readFd;  // the pipe's reading end, which is the caller's
  pid_t caller;
  uint32_t limitMs;
  sigset_t callerMask;
};

// Decimal digits of a positive number, written backwards from `end`; the first digit's position.
char* PutNumber(char* end, long value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

// Appends the text to `at`, up to `end`; where the text ends.
char* Append(char* at, const char* end, const char* text) {
  while (*text && at < end) *at++ = *text++;
  return at;
}

// Reads whitespace-separated decimal numbers from `fd` into `out`.
int ReadNumbers(int fd, pid_t* out, int max) {
  char buf[512];
  long value = 0;
  bool inNumber = false;
  int count = 0;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        if (value < kMaxId) value = value * 10 + (buf[i] - '0');
        inNumber = true;
      } else if (inNumber) {
        if (count < max && value > 1 && value <= kMaxId) out[count++] = static_cast<pid_t>(value);
        value = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber && count < max && value > 1 && value <= kMaxId) out[count++] = static_cast<pid_t>(value);
  return count;
}

int ListFromTask(pid_t parent, pid_t* out, int max) {
  char path[64];
  char* at = Append(path, path + sizeof path, "/proc/");
  char digits[24];
  char* end = digits + sizeof digits;
  const char* number = PutNumber(end, parent);
  auto putPid = [&] {
    for (const char* d = number; d < end && at < path + sizeof path; ++d) *at++ = *d;
  };
  putPid();
  at = Append(at, path + sizeof path, "/task/");
  putPid();
  at = Append(at, path + sizeof path - 1, "/children");
  *at = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int count = ReadNumbers(fd, out, max);
  close(fd);
  return count;
}

// The parent process of /proc/<name>/stat's process, or -1: the field after the state, which follows the last ')'
// (the command name in parentheses may hold any character).
long ParentInStat(const char* name) {
  char path[64];
  char* at = Append(path, path + sizeof path - 1, "/proc/");
  at = Append(at, path + sizeof path - 1, name);
  at = Append(at, path + sizeof path - 1, "/stat");
  *at = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[256];
  ssize_t n;
  do n = read(fd, buf, sizeof buf - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* close = nullptr;
  for (const char* c = buf; *c; ++c)
    if (*c == ')') close = c;
  if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return -1;
  long parent = 0;
  const char* d = close + 4;
  if (*d < '0' || *d > '9') return -1;
  for (; *d >= '0' && *d <= '9' && parent <= kMaxId; ++d) parent = parent * 10 + (*d - '0');
  return parent;
}

int ListFromProcScan(pid_t parent, pid_t* out, int max) {
  const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // The records of getdents64: inode, offset, record length, type, then the name.
  alignas(8) char buf[4096];
  int count = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      bool numeric = *name != '\0';
      for (const char* c = name; *c; ++c) numeric = numeric && *c >= '0' && *c <= '9';
      if (!numeric || ParentInStat(name) != parent) continue;
      long pid = 0;
      for (const char* c = name; *c && pid <= kMaxId; ++c) pid = pid * 10 + (*c - '0');
      if (count < max && pid > 1 && pid <= kMaxId) out[count++] = static_cast<pid_t>(pid);
    }
  }
  close(dir);
  return count;
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Kills every child of this process, and every process its children leave to it as they die, until none is left.
// Killing a child's own group first takes its helpers with it; what has left that group too comes here once its
// parent is gone.
void EndEveryDescendant() {
  const pid_t self = getpid();
  pid_t children[256];
  for (;;) {
    int n = ListChildProcesses(self, ChildSource::kTaskList, children, 256);
    if (n < 0) n = ListChildProcesses(self, ChildSource::kProcScan, children, 256);
    for (int i = 0; i < n; ++i) {
      if (children[i] <= 1) continue;
      // A group named by a child's id can only have been made by that child.
      kill(-children[i], SIGKILL);
      kill(children[i], SIGKILL);
    }
    int status = 0;
    const pid_t reaped = waitpid(-1, &status, WNOHANG);
    if (reaped < 0 && errno == ECHILD) return;
    // Nothing to list them by: what has not ended is left to the system.
    if (n < 0 && reaped <= 0) return;
    if (reaped == 0) {
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
}

[[noreturn]] void ReaperMain(const ReaperPlan& plan) {
  // Every signal is blocked, as the caller blocked them for the fork. The caller's handlers would act for the
  // caller: the signals the reaper waits for get their defaults back before anything can unblock them.
  close(plan.readFd);
  // The program's standard input and output are the reaper's own; nothing else of the caller's (its lock files, its
  // display connection) stays open here or reaches the program.
  if (dup2(plan.devNull, STDIN_FILENO) < 0 || dup2(plan.outFd, STDOUT_FILENO) < 0) _exit(kNotRun);
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
  {
    close(plan.devNull);
    close(plan.outFd);
  }
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &defaults, nullptr);
  // When the caller dies, the reaper is told, and ends what it adopted. A caller gone already is not waited for.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != plan.caller) _exit(kNotRun);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t program = fork();
  if (program == 0) {
    setpgid(0, 0);
    for (int sig : {SIGPIPE, SIGXFSZ}) sigaction(sig, &defaults, nullptr);
    sigprocmask(SIG_SETMASK, &plan.callerMask, nullptr);
    execve(plan.path, plan.argv, plan.envp);
    _exit(kNotRun);
  }
  // The pipe ends once the program and whatever it started are done with it.
  close(STDOUT_FILENO);
  if (program < 0) _exit(kNotRun);
  // Also from here: the group exists before the kill below, however the two processes are scheduled.
  setpgid(program, program);
  sigset_t wake;
  sigemptyset(&wake);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&wake, sig);
  const int64_t deadline = MonotonicNs() + static_cast<int64_t>(plan.limitMs) * 1000000;
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == program) {
      ended = true;
      break;
    }
    const int64_t left = deadline - MonotonicNs();
    if (left <= 0) break;
    const timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    const int sig = sigtimedwait(&wake, nullptr, &wait);
    if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) break;
  }
  // The program's group while the program is not reaped (its id still names the group), the program, then all the
  // rest that came to the reaper.
  kill(-program, SIGKILL);
  if (!ended) kill(program, SIGKILL);
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  EndEveryDescendant();
  int code = kNotRun;
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) code = std::min(255, 128 + WTERMSIG(status));
  _exit(code);
}

}  // namespace

int ListChildProcesses(pid_t parent, ChildSource source, pid_t* out, int max) {
  if (parent <= 0 || max < 0) return -1;
  return source == ChildSource::kTaskList ? ListFromTask(parent, out, max) : ListFromProcScan(parent, out, max);
}

bool RunReapedProgramForOutput(const std::vector<std::string>& argvUtf8, std::string& output, int& exitCode,
                               size_t maxOutput, uint32_t limitMs) {
  output.clear();
  exitCode = -1;
  if (argvUtf8.empty() || argvUtf8[0].empty()) return false;
  const std::string path = FindProgramInPath(argvUtf8[0]);
  if (path.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    close(devNull);
    return false;
  }
  // The reading end never blocks: a helper may hold the pipe open until the reaper ends it.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  ReaperPlan plan{path.c_str(), argv.data(), envp.data(), devNull, fds[1], fds[0], getpid(), limitMs, {}};
  // No signal may reach the reaper before it has put its own signals in place.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &plan.callerMask);
  const pid_t reaper = fork();
  if (reaper == 0) ReaperMain(plan);
  pthread_sigmask(SIG_SETMASK, &plan.callerMask, nullptr);
  close(fds[1]);
  close(devNull);
  if (reaper < 0) {
    close(fds[0]);
    return false;
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs + kReaperGraceMs);
  bool open = true, stopAsked = false, givenUp = false, reaped = false;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(reaper, &status, WNOHANG);
    if (r == reaper) reaped = true;
    if (reaped || (r < 0 && errno != EINTR)) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, open ? 1 : 0, 20) > 0) open = DrainPipe(fds[0], output, maxOutput);
    // The run is ending: nobody will read the answer, and nothing the program started may stay.
    if (!stopAsked && (AbortRequested() || EndSignalReceived())) {
      kill(reaper, SIGTERM);
      stopAsked = true;
    }
    if (!givenUp && std::chrono::steady_clock::now() >= giveUp) {
      kill(reaper, SIGKILL);
      givenUp = true;
    }
  }
  if (open) DrainPipe(fds[0], output, maxOutput);
  close(fds[0]);
  if (reaped && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  if (reaped && WIFSIGNALED(status)) exitCode = 128 + WTERMSIG(status);
  return true;
}

}  // namespace plat
