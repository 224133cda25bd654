#include "tests/support/child_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// In the child, between fork and exec: only calls that are safe there.
int OpenAs(const char* path, int flags, int mode, int fd) {
  const int opened = open(path, flags | O_CLOEXEC, mode);
  if (opened < 0) return -1;
  if (opened == fd) return fcntl(fd, F_SETFD, 0);
  const int r = dup2(opened, fd);
  close(opened);
  return r;
}

}  // namespace

pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const ChildStreams& streams) {
  if (argv.empty()) return -1;
  // Everything the child needs is made before fork: it may not allocate.
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> av, ev;
  for (std::string& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  for (std::string& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);
  const char* out = streams.out.empty() ? "/dev/null" : streams.out.c_str();
  const char* err = streams.err.empty() ? "/dev/null" : streams.err.c_str();
  const int mode = streams.mode;
  const int passFd = streams.passFd;
  // The death signal comes when the thread that forked ends: only the main thread lives as long as the program.
  const bool mainThread = syscall(SYS_gettid) == getpid();
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid != 0) return pid < 0 ? -1 : pid;
  if (mainThread && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)) _exit(127);
  // The descriptor to pass first moves above the ones it could be overwritten by.
  int pass = -1;
  if (passFd >= 0 && (pass = fcntl(passFd, F_DUPFD_CLOEXEC, kChildPassedFd + 1)) < 0) _exit(127);
  if (OpenAs("/dev/null", O_RDONLY, 0, 0) < 0 || OpenAs(out, O_WRONLY | O_CREAT | O_TRUNC, mode, 1) < 0 ||
      OpenAs(err, O_WRONLY | O_CREAT | O_TRUNC, mode, 2) < 0)
    _exit(127);
  if (pass >= 0 && dup2(pass, kChildPassedFd) < 0) _exit(127);
  execvpe(av[0], av.data(), ev.data());
  _exit(127);
}
