#include "platform/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

// An address value with its %XX escapes undone.
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size()) {
      char hex[3] = {v[i + 1], v[i + 2], 0};
      char* end = nullptr;
      const long c = std::strtol(hex, &end, 16);
      if (end == hex + 2) {
        out += static_cast<char>(c);
        i += 2;
        continue;
      }
    }
    out += v[i];
  }
  return out;
}

// The socket of the first entry of an address that the bus library reaches over a local socket: false for the
// other kinds (they are left alone).
bool UnixSocketOf(const std::string& address, sockaddr_un& sa, socklen_t& len) {
  const std::string entry = address.substr(0, address.find(';'));
  if (entry.rfind("unix:", 0) != 0) return false;
  std::string path;
  bool abstract = false;
  size_t i = 5;
  while (i <= entry.size()) {
    size_t j = entry.find(',', i);
    if (j == std::string::npos) j = entry.size();
    const std::string pair = entry.substr(i, j - i);
    i = j + 1;
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = pair.substr(0, eq);
    if (key == "path" || key == "abstract") {
      path = Unescape(pair.substr(eq + 1));
      abstract = key == "abstract";
    }
  }
  if (path.empty() || path.size() + 1 >= sizeof sa.sun_path) return false;
  std::memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  const size_t at = abstract ? 1 : 0;
  std::memcpy(sa.sun_path + at, path.data(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
  return true;
}

}  // namespace

std::string SessionBusAddress() {
  const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (a) return a;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return {};
  const std::string bus = std::string(runtime) + "/bus";
  struct stat st;
  if (stat(bus.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return "unix:path=" + bus;
}

std::string SessionBusSilence(const std::string& address, int timeoutMs) {
  sockaddr_un sa;
  socklen_t len = 0;
  if (!UnixSocketOf(address, sa, len)) return {};
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  std::string silence;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
    // A full queue: the bus library's own connect would wait for a place in it.
    if (errno == EAGAIN) silence = "it does not take connections";
    close(fd);
    return silence;
  }
  // The greeting every client starts with: a zero byte, then the first line of the authentication. Any answer
  // (even a refusal) shows that the bus is there.
  char hello[64];
  const int n = std::snprintf(hello, sizeof hello, "%cAUTH EXTERNAL ", 0);
  std::string line(hello, static_cast<size_t>(n));
  char uid[16];
  std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(geteuid()));
  for (const char* p = uid; *p; ++p) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*p));
    line += hex;
  }
  line += "\r\n";
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  silence = "it did not answer within " + std::to_string(timeoutMs) + " ms";
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) silence.clear();  // an answer, or the bus closed the connection: either way nothing waits
    break;
  }
  close(fd);
  return silence;
}

std::string LeaveSilentSessionBus(int timeoutMs) {
  const std::string address = SessionBusAddress();
  if (address.empty()) return {};
  std::string why = SessionBusSilence(address, timeoutMs);
  if (why.empty()) return {};
  // An address of no known kind: the bus library gives up on it at once, in SDL and in the programs we start.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return "the session bus at \"" + address + "\" does not answer (" + why + "); the game goes on without it";
}

}  // namespace plat
