#include "platform/session_bus.h"

#include <fcntl.h>
#include <netdb.h>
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
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/bus_wire.h"
#include "platform/process.h"
#include "platform/reset_for_tests.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

std::string g_launcherForTests;
const StartValues kStart(PlatformStartValues(), g_launcherForTests);

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

std::string Hex(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    out += hex;
  }
  return out;
}

// A connection that is being probed: every wait ends at the probe's deadline.
class Probe {
 public:
  Probe(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        if (!Wait(POLLOUT)) return false;
      } else {
        closed_ = true;
        return false;
      }
    }
    return true;
  }
  // One line of the authentication (without its "\r\n"); nullopt when none came in time or the bus closed.
  std::optional<std::string> Line() {
    for (;;) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      // The bus library drops a bus whose line runs on longer than this.
      if (buffer_.size() > 16384 || !Receive()) return std::nullopt;
    }
  }
  // Waits for the reply to the message with serial 1; false when none came in time, the bus closed, or it sent what
  // is no message.
  bool Reply();
  bool closed() const { return closed_; }

 private:
  bool Wait(short events) {
    for (;;) {
      pollfd p{fd_, events, 0};
      const int r = poll(&p, 1, MsLeft(deadline_));
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }
  bool Receive() {
    if (!Wait(POLLIN)) return false;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      buffer_.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    closed_ = true;
    return false;
  }

  int fd_;
  Clock::time_point deadline_;
  std::string buffer_;
  bool closed_ = false;
};

bool Probe::Reply() {
  for (;;) {
    size_t size = 0;
    switch (ReadBusMessage(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size(), size)) {
      case BusMessage::kHelloReply: return true;
      case BusMessage::kBad: return false;
      case BusMessage::kOther: buffer_.erase(0, size); break;  // a signal is passed over
      case BusMessage::kIncomplete:
        if (!Receive()) return false;
        break;
    }
  }
}

// Talks to a connected bus as the bus library does when it registers: the authentication (the mechanisms it tries,
// in its order), the negotiation of passed files on a local socket, then Hello. Empty when the bus answered each
// step in time, or failed in a way the bus library gives up on at once (a closed connection, every mechanism
// refused); else why the library would wait.
std::string Handshake(int fd, bool local, const std::string& prefix, Clock::time_point deadline, int timeoutMs) {
  Probe probe(fd, deadline);
  const std::string late = " within " + std::to_string(timeoutMs) + " ms";
  char uid[16];
  std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(geteuid()));
  // After the first refusal the library tries, in the bus's order, the mechanisms the bus offers that it knows.
  const char* const known[] = {"EXTERNAL", "DBUS_COOKIE_SHA1", "ANONYMOUS"};
  std::vector<std::string> next;
  bool offered = false;
  std::string mechanism = "EXTERNAL", first = prefix + std::string(1, '\0');
  for (;;) {
    const std::string proof = mechanism == "ANONYMOUS" ? Hex("qvrun") : Hex(uid);
    if (!probe.Send(first + "AUTH " + mechanism + " " + proof + "\r\n"))
      return probe.closed() ? std::string() : "it did not take the authentication" + late;
    first.clear();
    const std::optional<std::string> line = probe.Line();
    if (!line) return probe.closed() ? std::string() : "it did not answer the authentication" + late;
    if (line->starts_with("OK")) break;
    if (line->starts_with("DATA") && mechanism == "DBUS_COOKIE_SHA1") return {};  // only the player's cookie answers
    if (!line->starts_with("REJECTED")) return "it answered the authentication with \"" + line->substr(0, 40) + "\"";
    if (!offered) {
      offered = true;
      std::istringstream words(line->substr(8));
      for (std::string w; words >> w;)
        for (const char* k : known)
          if (w == k && w != mechanism) next.push_back(w);
    }
    // Nothing left to try: the library gives up at once.
    if (next.empty()) return {};
    mechanism = next.front();
    next.erase(next.begin());
  }
  if (local) {
    if (!probe.Send("NEGOTIATE_UNIX_FD\r\n")) return probe.closed() ? std::string() : "it stopped answering";
    if (!probe.Line()) return probe.closed() ? std::string() : "it did not answer after the authentication" + late;
  }
  if (!probe.Send("BEGIN\r\n" + BusHelloMessage())) return probe.closed() ? std::string() : "it stopped answering";
  if (!probe.Reply()) return probe.closed() ? std::string() : "it did not answer Hello" + late;
  return {};
}

// A socket connected to `sa` without waiting past the deadline; -1 when it refused (the library then tries the
// next), with `late` set when the connection was not taken in time (the library's own connect would wait).
int Connect(const sockaddr* sa, socklen_t len, Clock::time_point deadline, bool& late) {
  late = false;
  const int fd = socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, sa, len) == 0) return fd;
  if (errno == EAGAIN) {
    // A local socket whose queue is full.
    late = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    while ((r = poll(&p, 1, MsLeft(deadline))) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (r > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
    late = r == 0;
  }
  close(fd);
  return -1;
}

// The result of probing one entry: whether the library would use it, and if so why it would hang (empty: it
// would not).
struct EntryResult {
  bool used = false;
  std::string silence;
};

EntryResult ProbeUnix(const BusAddressEntry& e, Clock::time_point deadline, int timeoutMs) {
  const std::string* path = e.Get("path");
  const std::string* abstract = e.Get("abstract");
  // Folders and run-time places are for a bus to listen on; the library cannot connect to them.
  if (e.Get("tmpdir") || e.Get("dir") || e.Get("runtime") || (path != nullptr) == (abstract != nullptr)) return {};
  // Copied as the library copies it: up to a zero byte, and refused when longer than it allows.
  const std::string given = path ? *path : *abstract;
  const std::string name = given.substr(0, given.find('\0'));
  constexpr size_t kMaxSocketName = 99;
  if (name.size() + (abstract ? 1 : 0) > kMaxSocketName) return {};
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  const size_t at = abstract ? 1 : 0;
  std::memcpy(sa.sun_path + at, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size() + (abstract ? 0 : 1));
  bool late = false;
  const int fd = Connect(reinterpret_cast<const sockaddr*>(&sa), len, deadline, late);
  if (fd < 0) return {late, late ? "it does not take connections" : ""};
  EntryResult r{true, Handshake(fd, true, "", deadline, timeoutMs)};
  close(fd);
  return r;
}

// Looks a host up without waiting past the deadline; the library's own lookup has no limit.
struct LookupResult {
  addrinfo* list = nullptr;
  bool late = false;
};
LookupResult LookUp(const std::string& host, const std::string& port, int family, Clock::time_point deadline) {
  // Kept alive when a lookup that ran late cannot be called off: the resolver still writes into it.
  struct Request {
    std::string host, port;
    addrinfo hints{};
    gaicb cb{};
  };
  static std::mutex abandonedLock;
  static std::vector<std::unique_ptr<Request>> abandoned;
  auto req = std::make_unique<Request>();
  req->host = host;
  req->port = port;
  req->hints.ai_family = family;
  req->hints.ai_socktype = SOCK_STREAM;
  req->hints.ai_flags = AI_ADDRCONFIG;
  req->cb.ar_name = req->host.c_str();
  req->cb.ar_service = req->port.c_str();
  req->cb.ar_request = &req->hints;
  gaicb* list[1] = {&req->cb};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return {};
  while (gai_error(&req->cb) == EAI_INPROGRESS) {
    const int left = MsLeft(deadline);
    if (left == 0) break;
    const timespec wait{left / 1000, (left % 1000) * 1000000L};
    gai_suspend(list, 1, &wait);
  }
  const int state = gai_error(&req->cb);
  if (state == EAI_INPROGRESS) {
    if (gai_cancel(&req->cb) == EAI_NOTCANCELED) {
      std::lock_guard<std::mutex> lk(abandonedLock);
      abandoned.push_back(std::move(req));
    } else if (req->cb.ar_result) {
      freeaddrinfo(req->cb.ar_result);
    }
    return {nullptr, true};
  }
  return {state == 0 ? req->cb.ar_result : nullptr, false};
}

EntryResult ProbeTcp(const BusAddressEntry& e, Clock::time_point deadline, int timeoutMs) {
  const std::string* host = e.Get("host");
  const std::string* port = e.Get("port");
  const std::string* familyName = e.Get("family");
  const std::string* nonceFile = e.Get("noncefile");
  const bool nonce = e.kind == "nonce-tcp";
  if (!port || (nonce && !nonceFile)) return {};
  int family = AF_UNSPEC;
  if (familyName) {
    if (*familyName == "ipv4")
      family = AF_INET;
    else if (*familyName == "ipv6")
      family = AF_INET6;
    else
      return {};
  }
  const LookupResult found = LookUp(host ? *host : "localhost", *port, family, deadline);
  if (found.late) return {true, "its host name was not found within " + std::to_string(timeoutMs) + " ms"};
  int fd = -1;
  bool late = false;
  for (const addrinfo* a = found.list; a && fd < 0 && !late; a = a->ai_next)
    fd = Connect(a->ai_addr, a->ai_addrlen, deadline, late);
  if (found.list) freeaddrinfo(found.list);
  if (fd < 0) return {late, late ? "it does not take connections" : ""};
  // The 16 bytes of the nonce file come first; the library gives up on the entry when it cannot read them.
  std::string prefix;
  if (nonce) {
    std::ifstream in(*nonceFile, std::ios::binary);
    char bytes[16];
    if (!in.read(bytes, sizeof bytes)) {
      close(fd);
      return {};
    }
    prefix.assign(bytes, sizeof bytes);
  }
  EntryResult r{true, Handshake(fd, false, prefix, deadline, timeoutMs)};
  close(fd);
  return r;
}

// A program that carries the bus over its standard input and output: the library starts it, and always uses it.
EntryResult ProbeProgram(const BusAddressEntry& e, Clock::time_point deadline, int timeoutMs) {
  const std::string* path = e.Get("path");
  if (!path || path->empty()) return {};
  std::vector<std::string> argv;
  for (int i = 0;; ++i) {
    const std::string* arg = e.Get(("argv" + std::to_string(i)).c_str());
    if (!arg && i > 0) break;
    argv.push_back(arg ? *arg : *path);
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  const int pid = StartSocketProgram(*path, argv, pair[1]);
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return {true, ""};  // the library's started copy ends at once, and so does its connection
  }
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  EntryResult r{true, Handshake(pair[0], true, "", deadline, timeoutMs)};
  close(pair[0]);
  KillChildProcessGroup(pid);
  return r;
}

EntryResult ProbeEntries(const std::vector<BusAddressEntry>& entries, Clock::time_point deadline, int timeoutMs,
                         bool launched);

// "autolaunch:": without a display the library gives up on it; with one, it asks dbus-launch for the address of
// the display's bus (starting one when there is none) and connects to that. dbus-launch is asked the same way here.
EntryResult ProbeAutolaunch(Clock::time_point deadline, int timeoutMs) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return {};
  std::string id;
  for (const char* file : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
    std::ifstream in(file);
    if (in >> id && id.size() == 32) break;
    id.clear();
  }
  const std::string launcher = g_launcherForTests.empty() ? "/usr/bin/dbus-launch" : g_launcherForTests;
  if (id.empty() || access(launcher.c_str(), X_OK) != 0) return {};
  std::string out;
  int code = 0;
  const int left = MsLeft(deadline);
  if (left == 0) return {true, "dbus-launch had no time left"};
  if (!RunProgramForOutput({launcher, "--autolaunch=" + id, "--binary-syntax", "--close-stderr"}, out, code, {}, 4096,
                           true, static_cast<uint32_t>(left)))
    return {};
  if (Clock::now() >= deadline) return {true, "dbus-launch did not answer within " + std::to_string(timeoutMs) + " ms"};
  if (code != 0) return {};
  const auto entries = ParseBusAddress(out.substr(0, out.find('\0')));
  if (!entries) return {};
  return ProbeEntries(*entries, deadline, timeoutMs, true);
}

// The entries in the order the library tries them: it uses the first it can open (connect to, or start), and later
// entries only when the earlier ones fail at once. Kinds it does not know here ("launchd:", "systemd:") fail at once.
EntryResult ProbeEntries(const std::vector<BusAddressEntry>& entries, Clock::time_point deadline, int timeoutMs,
                         bool launched) {
  for (const BusAddressEntry& e : entries) {
    EntryResult r;
    if (e.kind == "unix")
      r = ProbeUnix(e, deadline, timeoutMs);
    else if (e.kind == "tcp" || e.kind == "nonce-tcp")
      r = ProbeTcp(e, deadline, timeoutMs);
    else if (e.kind == "unixexec")
      r = ProbeProgram(e, deadline, timeoutMs);
    else if (e.kind == "autolaunch" && !launched)
      r = ProbeAutolaunch(deadline, timeoutMs);
    if (r.used) return r;
  }
  return {};
}

}  // namespace

std::string SessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return a;
  // The runtime folder's socket counts only when it is the user's own, as the bus library checks.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string bus = std::string(runtime) + "/bus";
    struct stat st;
    if (lstat(bus.c_str(), &st) == 0 && st.st_uid == getuid() && S_ISSOCK(st.st_mode))
      return "unix:path=" + EscapeBusAddressValue(bus);
  }
  return "autolaunch:";
}

std::string SessionBusSilence(const std::string& address, int timeoutMs) {
  const auto entries = ParseBusAddress(address);
  if (!entries) return {};
  return ProbeEntries(*entries, Clock::now() + std::chrono::milliseconds(timeoutMs), timeoutMs, false).silence;
}

std::string LeaveSilentSessionBus(int timeoutMs) {
  const std::string address = SessionBusAddress();
  std::string why = SessionBusSilence(address, timeoutMs);
  if (why.empty()) return {};
  // An address of no known kind: the bus library gives up on it at once, in SDL and in the programs we start.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return "the session bus at \"" + address + "\" does not answer (" + why + "); the game goes on without it";
}

void SetBusLauncherForTests(const std::string& path) { g_launcherForTests = path; }

}  // namespace plat
