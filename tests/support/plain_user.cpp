/*
 * Runs a test body in a forked child as another user without privileges. It prefers a user
 * namespace that the parent maps, and falls back to setuid when the parent is root. Parent and
 * child handshake over two pipes: the child reports unshare's result and then waits for the
 * parent's go-ahead. ObeyFilePermissions separately clears the permission-bypass capabilities from
 * the calling thread's effective set for its lifetime.
 */
#include "tests/support/plain_user.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/file_owner.h"

namespace {

// The exit status the child uses for any failure to take the id; a body that returns 126 is read
// as such a failure too.
constexpr int kCannot = 126;

// Version 3 headers take two data words, one for capabilities 0 to 31 and one for 32 to 63; pid 0
// means the calling thread.
bool GetCaps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}
bool SetCaps(const __user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

bool WriteProcFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

uid_t OverflowId() {
  std::ifstream in("/proc/sys/kernel/overflowuid");
  unsigned id = 65534;
  in >> id;
  return static_cast<uid_t>(id);
}

// What the child tells the parent once it tried to enter a namespace of its own.
struct Entered {
  int error;  // 0: it is in one
};

}  // namespace

UserRun RunAsUser(uid_t id, const std::function<int()>& body) {
  UserRun run;
  int ready[2], go[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return {-1, std::strerror(errno)};
  if (pipe2(go, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return {-1, std::strerror(errno)};
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(go[1]);
    // The errno goes to the parent whatever it is. The child then blocks until the parent answers,
    // because the maps must be written before it checks its ids.
    const Entered entered{unshare(CLONE_NEWUSER) == 0 ? 0 : errno};
    char answer = 0;
    if (write(ready[1], &entered, sizeof entered) != sizeof entered || read(go[0], &answer, 1) != 1 || answer != 'y')
      _exit(kCannot);
    // With a namespace, the child checks the mapping and drops every capability. Without one, the
    // branch below sets groups and gid before uid, since after setuid to a plain id the other
    // calls are refused.
    if (entered.error == 0) {
      // The parent has mapped the id: no privilege is left to the child.
      if (getuid() != id || getgid() != id) _exit(kCannot);
      __user_cap_data_struct none[2] = {};
      if (!SetCaps(none)) _exit(kCannot);
      const uid_t overflow = OverflowId();
      plat::SetFileOwnersForTests([overflow](const struct stat& st) { return st.st_uid == overflow ? 0 : st.st_uid; });
    } else if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
      _exit(kCannot);
    }
    _exit(body());
  }
  close(ready[1]);
  close(go[0]);
  if (child < 0) {
    run.why = std::string("fork: ") + std::strerror(errno);
    close(ready[0]);
    close(go[1]);
    return run;
  }
  Entered entered{-1};
  bool ok = read(ready[0], &entered, sizeof entered) == sizeof entered;
  if (ok && entered.error == 0) {
    // Written from outside: the parent is the namespace's owner, which a confined child may not be able to do.
    const std::string proc = "/proc/" + std::to_string(child) + "/";
    // setgroups must be denied before an unprivileged process may write gid_map. Each map makes
    // `id` inside stand for the parent's effective id, one id wide. For example, id 1000 and uid
    // 1001 give "1000 1001 1".
    ok = WriteProcFile(proc + "setgroups", "deny") &&
         WriteProcFile(proc + "uid_map", std::to_string(id) + " " + std::to_string(uid) + " 1") &&
         WriteProcFile(proc + "gid_map", std::to_string(id) + " " + std::to_string(gid) + " 1");
    if (!ok) run.why = std::string("cannot map the id in a user namespace: ") + std::strerror(errno);
  } else if (ok && uid != 0) {
    ok = false;
    run.why = std::string("no user namespace (") + std::strerror(entered.error) +
              "), and only root can take another user's id without one";
  }
  // An 'n' makes the child exit with kCannot. So does a failed write, because it leaves the
  // child's read short.
  const char answer = ok ? 'y' : 'n';
  if (write(go[1], &answer, 1) != 1) ok = false;
  close(ready[0]);
  close(go[1]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child) {
    run.why = std::string("waitpid: ") + std::strerror(errno);
  } else if (!WIFEXITED(status)) {
    run.why = "the child ended by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) == kCannot) {
    if (run.why.empty()) run.why = "the child could not take the id " + std::to_string(id);
  } else {
    run.result = WEXITSTATUS(status);
  }
  return run;
}

ObeyFilePermissions::ObeyFilePermissions() {
  __user_cap_data_struct caps[2] = {};
  if (!GetCaps(caps)) return;
  constexpr unsigned kPass = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  // There is nothing to drop when neither bit is effective; dropped_ then stays false and the
  // destructor does nothing. Both bits lie below 32, so only the first word changes.
  if ((caps[0].effective & kPass) == 0) return;
  // The whole effective words are kept, so the destructor restores exactly the earlier set. The
  // permitted set is untouched, which lets it raise them again.
  kept_[0] = caps[0].effective;
  kept_[1] = caps[1].effective;
  caps[0].effective &= ~kPass;
  dropped_ = SetCaps(caps);
}

ObeyFilePermissions::~ObeyFilePermissions() {
  if (!dropped_) return;
  __user_cap_data_struct caps[2] = {};
  if (!GetCaps(caps)) return;
  caps[0].effective = kept_[0];
  caps[1].effective = kept_[1];
  SetCaps(caps);
}
