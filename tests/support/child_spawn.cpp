#include "tests/support/child_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The program's file: argv[0] itself when it names a path, else the first executable of that name on PATH.
std::string ProgramPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string file = dir + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
    start = end + 1;
  }
  return {};
}

// What the child does between vfork and exec. It shares the parent's memory and stack, so it makes system calls
// only: nothing that allocates, locks or keeps state (a sanitizer's either).
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* out;
  const char* err;
  int mode;
  int passFd;
  bool deathSignal;
  pid_t parent;
  int report;  // written the errno of a failure; closed by the exec
};

long OpenAs(const char* path, int flags, int mode, int fd) {
  const long opened = syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, mode);
  if (opened < 0) return -1;
  if (opened == fd) return syscall(SYS_fcntl, fd, F_SETFD, 0);
  const long r = syscall(SYS_dup3, opened, fd, 0);
  syscall(SYS_close, opened);
  return r;
}

[[noreturn]] void RunChild(const ChildPlan& p) {
  long pass = -1;
  if (p.deathSignal &&
      (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0 || syscall(SYS_getppid) != p.parent))
    goto failed;
  // The descriptor to pass first moves above the ones it could be overwritten by.
  if (p.passFd >= 0 && (pass = syscall(SYS_fcntl, p.passFd, F_DUPFD_CLOEXEC, kChildPassedFd + 1)) < 0) goto failed;
  if (OpenAs("/dev/null", O_RDONLY, 0, 0) < 0 || OpenAs(p.out, O_WRONLY | O_CREAT | O_TRUNC, p.mode, 1) < 0 ||
      OpenAs(p.err, O_WRONLY | O_CREAT | O_TRUNC, p.mode, 2) < 0)
    goto failed;
  if (pass >= 0 && syscall(SYS_dup3, pass, kChildPassedFd, 0) < 0) goto failed;
  syscall(SYS_execve, p.program, p.argv, p.envp);
failed:
  const int error = errno;
  syscall(SYS_write, p.report, &error, sizeof error);
  syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// vfork, not fork: a test program is large, and copying its page tables for every child costs tens of milliseconds.
// Apart, so that nothing of the caller's frame lives across the vfork.
[[gnu::noinline]] pid_t StartChild(const ChildPlan& plan) {
  const pid_t pid = vfork();
  if (pid == 0) RunChild(plan);
  return pid;
}

}  // namespace

pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const ChildStreams& streams) {
  if (argv.empty()) return -1;
  const std::string program = ProgramPath(argv[0]);
  if (program.empty()) return -1;
  // Everything the child needs is made before: it may not allocate.
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> av, ev;
  for (std::string& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  for (std::string& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);
  // The child says why it could not start its program on a pipe that the program's start closes: a program that
  // cannot be started is no child started, as with posix_spawn.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  // Above the descriptors the child sets up, so that none of them replaces it.
  const int reportFd = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
  close(report[1]);
  if (reportFd < 0) {
    close(report[0]);
    return -1;
  }
  const ChildPlan plan{.program = program.c_str(),
                       .argv = av.data(),
                       .envp = ev.data(),
                       .out = streams.out.empty() ? "/dev/null" : streams.out.c_str(),
                       .err = streams.err.empty() ? "/dev/null" : streams.err.c_str(),
                       .mode = streams.mode,
                       .passFd = streams.passFd,
                       // The death signal comes when the thread that started the child ends: only the main thread
                       // lives as long as the program.
                       .deathSignal = syscall(SYS_gettid) == getpid(),
                       .parent = getpid(),
                       .report = reportFd};
  const pid_t pid = StartChild(plan);
  close(reportFd);
  int error = 0;
  ssize_t n = 0;
  if (pid > 0)
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
  close(report[0]);
  if (pid < 0) return -1;
  if (n <= 0) return pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}
