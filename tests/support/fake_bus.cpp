#include "tests/support/fake_bus.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Pad(std::string& m, size_t to) { m.resize((m.size() + to - 1) / to * to, '\0'); }

void Word(std::string& m, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) m += static_cast<char>((v >> shift) & 0xFF);
}

// A header field of a little-endian message: code, signature, value.
void Field(std::string& fields, uint8_t code, char type, const std::string& value) {
  Pad(fields, 8);
  fields += static_cast<char>(code);
  fields += '\1';
  fields += type;
  fields += '\0';
  if (type == 'g') {
    fields += static_cast<char>(value.size());
  } else {
    Word(fields, static_cast<uint32_t>(value.size()));
  }
  fields += value;
  fields += '\0';
}

// The bus's reply to Hello (serial 1): the client's unique name.
std::string HelloReply() {
  const std::string name = ":1.1";
  std::string body;
  Word(body, static_cast<uint32_t>(name.size()));
  body += name;
  body += '\0';
  std::string fields;
  Pad(fields, 8);
  fields += std::string("\5\1u\0", 4);
  Word(fields, 1);  // the serial it answers
  Field(fields, 6, 's', name);
  Field(fields, 7, 's', "org.freedesktop.DBus");
  Field(fields, 8, 'g', "s");
  std::string m = "l\2\1\1";  // little-endian, a method's return, no reply expected, version 1
  Word(m, static_cast<uint32_t>(body.size()));
  Word(m, 1);
  Word(m, static_cast<uint32_t>(fields.size()));
  m += fields;
  Pad(m, 8);
  return m + body;
}

// The length of the whole message at the start of `in` (little-endian or big-endian), 0 while its header is not in.
size_t MessageLength(const std::string& in) {
  if (in.size() < 16) return 0;
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(in[at + (in[0] == 'B' ? 3 - i : i)]);
      v |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return v;
  };
  return (16 + size_t{word(12)} + 7) / 8 * 8 + word(4);
}

struct Client {
  int fd;
  std::string in;
  bool begun = false;     // the authentication is over: messages follow
  bool answered = false;  // Hello was answered
};

}  // namespace

FakeBus::FakeBus(Mode mode, Where where, const std::string& name) : mode_(mode) {
  if (where == kTcp) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    port_ = ntohs(sa.sin_port);
  } else {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const size_t at = where == kAbstract ? 1 : 0;
    const size_t size = std::min(name.size(), sizeof sa.sun_path - 2);
    std::memcpy(sa.sun_path + at, name.data(), size);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + size + (at ? 0 : 1));
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) == 0;
  }
  ok_ = ok_ && listen(fd_, 16) == 0 && pipe2(stop_, O_CLOEXEC) == 0;
  if (ok_ && mode_ != kSilent) server_ = std::thread([this] { Serve(); });
}

FakeBus::~FakeBus() {
  if (server_.joinable()) {
    (void)!write(stop_[1], "x", 1);
    server_.join();
  }
  for (int fd : stop_)
    if (fd >= 0) close(fd);
  if (fd_ >= 0) close(fd_);
}

// Every client at once (a game has several connections: the look before its start, SDL's, the tray's), each through
// the authentication's lines, then its messages.
void FakeBus::Serve() {
  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> p = {{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    for (const Client& c : clients) p.push_back({c.fd, POLLIN, 0});
    if (poll(p.data(), p.size(), -1) < 0) continue;
    if (p[0].revents) break;
    if (p[1].revents) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) clients.push_back({c, {}, false, false});
    }
    for (size_t i = 2; i < p.size(); ++i) {
      if (!p[i].revents) continue;
      Client& c = clients[i - 2];
      char buf[4096];
      const ssize_t n = read(c.fd, buf, sizeof buf);
      if (n <= 0) {
        close(c.fd);
        c.fd = -1;
        continue;
      }
      c.in.append(buf, static_cast<size_t>(n));
      std::string reply;
      size_t end;
      while (!c.begun && (end = c.in.find("\r\n")) != std::string::npos) {
        std::string line = c.in.substr(0, end);
        c.in.erase(0, end + 2);
        line.erase(0, line.find_first_not_of('\0'));  // the byte that comes before the first line
        if (line.rfind("AUTH", 0) == 0 || line.rfind("DATA", 0) == 0) {
          if (mode_ == kRefuses) {
            reply += "REJECTED EXTERNAL\r\n";
          } else if (mode_ == kCookieData) {
            // The client's answer to the cookie's challenge is never answered.
            if (line.rfind("AUTH", 0) == 0)
              reply += line.find("DBUS_COOKIE_SHA1") != std::string::npos
                           ? "DATA 6f72675f667265656465736b746f705f67656e6572616c203120616263\r\n"
                           : "REJECTED DBUS_COOKIE_SHA1\r\n";
          } else if (line == "AUTH EXTERNAL") {
            reply += "DATA\r\n";  // a client that sends its proof after the mechanism (sd-bus) is asked for it
          } else {
            reply += mode_ == kOkay ? "OKAY\r\n" : "OK 0123456789abcdef0123456789abcdef\r\n";
          }
        } else if (line == "NEGOTIATE_UNIX_FD") {
          reply += mode_ == kJunkForFiles ? "JUNK\r\n" : "AGREE_UNIX_FD\r\n";
        } else if (line == "BEGIN") {
          c.begun = true;
        }
      }
      // The first message is Hello.
      if (c.begun && !c.answered && (mode_ == kAnswers || mode_ == kOkay || mode_ == kJunkForFiles)) {
        const size_t length = MessageLength(c.in);
        if (length > 0 && c.in.size() >= length) {
          c.answered = true;
          reply += HelloReply();
        }
      }
      if (c.begun && c.answered) c.in.clear();  // nothing more is answered
      // A client may be gone by the time it is answered: no SIGPIPE for the test program then.
      if (!reply.empty() &&
          send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) {
        close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
  for (const Client& c : clients) close(c.fd);
}
