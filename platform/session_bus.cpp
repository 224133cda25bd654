#include "platform/session_bus.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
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

#include "base/byte_reader.h"
#include "platform/process.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

std::string g_launcherForTests;

// One entry of a bus address: its kind ("unix", "tcp", ...) and its keys with their %XX escapes undone.
struct AddressEntry {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> keys;
  const std::string* Get(const char* key) const {
    for (const auto& [k, v] : keys)
      if (k == key) return &v;
    return nullptr;
  }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The entries of an address, as the bus library reads it; nullopt when it would refuse the whole address (a
// missing ':' or '=', a bad escape), which it does at once.
std::optional<std::vector<AddressEntry>> ParseAddress(const std::string& address) {
  std::vector<AddressEntry> entries;
  for (size_t i = 0; i < address.size();) {
    size_t end = address.find(';', i);
    if (end == std::string::npos) end = address.size();
    const std::string text = address.substr(i, end - i);
    i = end + 1;
    if (text.empty()) continue;
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    AddressEntry entry{text.substr(0, colon), {}};
    for (size_t k = colon + 1; k < text.size();) {
      size_t comma = text.find(',', k);
      if (comma == std::string::npos) comma = text.size();
      const std::string pair = text.substr(k, comma - k);
      k = comma + 1;
      const size_t eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) return std::nullopt;
      std::string value;
      for (size_t c = eq + 1; c < pair.size(); ++c) {
        if (pair[c] != '%') {
          value += pair[c];
          continue;
        }
        const int high = c + 2 < pair.size() ? HexDigit(pair[c + 1]) : -1;
        const int low = c + 2 < pair.size() ? HexDigit(pair[c + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        value += static_cast<char>(high * 16 + low);
        c += 2;
      }
      entry.keys.emplace_back(pair.substr(0, eq), value);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A value escaped as the bus library writes it into an address.
std::string Escaped(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || (c != 0 && std::strchr("-_/.\\*", c))) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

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
  // Waits for the reply to the message with serial 1; false when none came in time or the bus closed.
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

// A message's 32-bit number in its own byte order.
bool Word(ByteReader& r, bool big, uint32_t& v) {
  if (!r.U32(v)) return false;
  if (big) v = __builtin_bswap32(v);
  return true;
}

// Skips a header field's value of the one-letter type `type`; false for a type header fields do not use.
bool SkipValue(ByteReader& r, bool big, char type) {
  auto align = [&r](size_t n) { return r.Skip((n - r.pos() % n) % n); };
  uint32_t len = 0;
  uint8_t glen = 0;
  switch (type) {
    case 's':
    case 'o': return align(4) && Word(r, big, len) && r.FitsItems(uint64_t{len} + 1, 1) && r.Skip(uint64_t{len} + 1);
    case 'g': return r.U8(glen) && r.Skip(uint64_t{glen} + 1);
    case 'u':
    case 'h': return align(4) && Word(r, big, len);
    default: return false;
  }
}

bool Probe::Reply() {
  constexpr size_t kMaxMessage = 1 << 20;  // a reply to Hello takes a few dozen bytes
  for (;;) {
    while (buffer_.size() < 16)
      if (!Receive()) return false;
    ByteReader head(buffer_.data(), buffer_.size());
    uint8_t order = 0, type = 0, flags = 0, version = 0;
    uint32_t body = 0, serial = 0, fields = 0;
    head.U8(order);
    head.U8(type);
    head.U8(flags);
    head.U8(version);
    const bool big = order == 'B';
    if ((order != 'l' && !big) || version != 1 || !Word(head, big, body) || !Word(head, big, serial) ||
        !Word(head, big, fields) || fields > kMaxMessage || body > kMaxMessage)
      return false;
    const size_t total = (16 + size_t{fields} + 7) / 8 * 8 + body;
    while (buffer_.size() < total)
      if (!Receive()) return false;
    ByteReader r(buffer_.data(), 16 + size_t{fields});
    r.Seek(16);
    uint32_t replyTo = 0;
    while (r.ok() && r.remaining() > 0) {
      uint8_t code = 0, sigLen = 0;
      char sig[2] = {};
      if (!r.Skip((8 - r.pos() % 8) % 8) || !r.U8(code) || !r.U8(sigLen) || sigLen != 1 || !r.Bytes(sig, 2) ||
          sig[1] != 0)
        return false;
      if (code == 5 && sig[0] == 'u') {
        if (!r.Skip((4 - r.pos() % 4) % 4) || !Word(r, big, replyTo)) return false;
      } else if (!SkipValue(r, big, sig[0])) {
        return false;
      }
    }
    // A method's return or its error, answering our Hello; anything else (a signal) is passed over.
    if ((type == 2 || type == 3) && replyTo == 1) return true;
    buffer_.erase(0, total);
  }
}

// The Hello every connection starts with: a method call of serial 1 to the bus itself.
std::string HelloMessage() {
  std::string fields;
  auto field = [&fields](uint8_t code, char type, const std::string& value) {
    fields.resize((fields.size() + 7) / 8 * 8, '\0');
    fields += static_cast<char>(code);
    fields += '\1';
    fields += type;
    fields += '\0';
    const uint32_t len = static_cast<uint32_t>(value.size());
    fields.append(reinterpret_cast<const char*>(&len), 4);  // little-endian, as the message says
    fields += value;
    fields += '\0';
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(6, 's', "org.freedesktop.DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', "Hello");
  std::string m(16, '\0');
  m[0] = 'l';  // little-endian
  m[1] = 1;    // a method call
  m[3] = 1;    // protocol version
  const uint32_t serial = 1, length = static_cast<uint32_t>(fields.size());
  std::memcpy(&m[8], &serial, 4);
  std::memcpy(&m[12], &length, 4);
  m += fields;
  m.resize((m.size() + 7) / 8 * 8, '\0');
  return m;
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
  if (!probe.Send("BEGIN\r\n" + HelloMessage())) return probe.closed() ? std::string() : "it stopped answering";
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

EntryResult ProbeUnix(const AddressEntry& e, Clock::time_point deadline, int timeoutMs) {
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

EntryResult ProbeTcp(const AddressEntry& e, Clock::time_point deadline, int timeoutMs) {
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
EntryResult ProbeProgram(const AddressEntry& e, Clock::time_point deadline, int timeoutMs) {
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

EntryResult ProbeEntries(const std::vector<AddressEntry>& entries, Clock::time_point deadline, int timeoutMs,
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
  const auto entries = ParseAddress(out.substr(0, out.find('\0')));
  if (!entries) return {};
  return ProbeEntries(*entries, deadline, timeoutMs, true);
}

// The entries in the order the library tries them: it uses the first it can open (connect to, or start), and later
// entries only when the earlier ones fail at once. Kinds it does not know here ("launchd:", "systemd:") fail at once.
EntryResult ProbeEntries(const std::vector<AddressEntry>& entries, Clock::time_point deadline, int timeoutMs,
                         bool launched) {
  for (const AddressEntry& e : entries) {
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
      return "unix:path=" + Escaped(bus);
  }
  return "autolaunch:";
}

std::string SessionBusSilence(const std::string& address, int timeoutMs) {
  const auto entries = ParseAddress(address);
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
