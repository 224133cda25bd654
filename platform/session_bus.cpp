#include "platform/session_bus.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// The calls of the bus library that SDL's start makes (those that dbus_bus_get_private makes once it has the
// address), from the library SDL loads.
struct BusLibrary {
  decltype(&dbus_connection_open_private) openPrivate = nullptr;
  decltype(&dbus_bus_register) registerWithBus = nullptr;
  bool loaded = false;
};

// Loaded here and never let go (SDL loads the same copy), so that the child does not load it itself: a lock of the
// program loader that another thread held when the child was made would stay held there.
const BusLibrary& Library() {
  static const BusLibrary lib = [] {
    BusLibrary l;
    void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return l;
    l.openPrivate =
        reinterpret_cast<decltype(&dbus_connection_open_private)>(dlsym(handle, "dbus_connection_open_private"));
    l.registerWithBus = reinterpret_cast<decltype(&dbus_bus_register)>(dlsym(handle, "dbus_bus_register"));
    l.loaded = l.openPrivate && l.registerWithBus;
    return l;
  }();
  return lib;
}

// The child: connects and registers as SDL will, says so on `resultFd`, and ends. Nothing of the game runs here: it
// ends with _exit, and an end signal meant for the game does not reach the game's handler through it.
[[noreturn]] void RegisterInChild(const BusLibrary& lib, const char* address, int resultFd, pid_t game) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) std::signal(sig, SIG_DFL);
  // A group of its own, so that whatever the library starts (the program a "unixexec:" address names, dbus-launch)
  // is ended with it.
  setpgid(0, 0);
  // The game may be ended before it ends the look (the look comes before it catches end signals).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != game) _exit(0);
  DBusConnection* connection = lib.openPrivate(address, nullptr);
  if (connection && !lib.registerWithBus(connection, nullptr)) connection = nullptr;
  const char result = connection ? 'r' : 'f';
  [[maybe_unused]] const ssize_t n = write(resultFd, &result, 1);
  _exit(0);
}

// Waits until the child says it finished (or ended without a word: the library gave up all the same); false when
// the deadline came first.
bool WaitForChild(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char result = 0;
    if (read(fd, &result, 1) < 0 && errno == EINTR) continue;
    return true;
  }
}

std::string Look(const char* address, int timeoutMs) {
  const BusLibrary& lib = Library();
  // Without the library SDL goes without the bus too.
  if (!lib.loaded) return {};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const pid_t game = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RegisterInChild(lib, address, fds[1], game);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {};
  }
  setpgid(pid, 0);  // also here: the child may not have got to it before the kill below
  const bool finished = WaitForChild(fds[0], deadline);
  close(fds[0]);
  // The child and all it started go, whether it finished or not.
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (finished) return {};
  return "the bus library did not finish connecting to it within " + std::to_string(timeoutMs) + " ms";
}

// A value escaped as the bus library writes it into an address.
std::string EscapeAddressValue(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       (c != 0 && std::strchr("-_/.\\*", c) != nullptr);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::string SessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return a;
  // The runtime folder's socket counts only when it is the user's own, as the bus library checks.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    const std::string bus = std::string(runtime) + "/bus";
    struct stat st;
    if (lstat(bus.c_str(), &st) == 0 && st.st_uid == getuid() && S_ISSOCK(st.st_mode))
      return "unix:path=" + EscapeAddressValue(bus);
  }
  return "autolaunch:";
}

std::string SessionBusSilence(const std::string& address, int timeoutMs) { return Look(address.c_str(), timeoutMs); }

std::string LeaveSilentSessionBus(int timeoutMs) {
  // The address as the library will find it when SDL asks, not as a copy of the library in this process may have
  // kept it from earlier.
  const std::string address = SessionBusAddress();
  const std::string why = Look(address.c_str(), timeoutMs);
  if (why.empty()) return {};
  // An address of no known kind: the bus library gives up on it at once, in SDL and in the programs we start.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return "the session bus at \"" + address + "\" does not answer (" + why + "); the game goes on without it";
}

}  // namespace plat
