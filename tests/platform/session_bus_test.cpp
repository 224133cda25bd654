// The look at the session bus before SDL starts: the connection the bus library will make (the entry it will use,
// its authentication and Hello) must answer within the limit, or the bus is left. A bus that answers, or that is
// not there at all (the bus library gives up at once), is used.
#include "platform/session_bus.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/bus_wire.h"
#include "tests/support/temp_dir.h"

namespace {

// A signal of the bus (serial 7, path "/a"), little-endian, and the reply to serial 1, big-endian.
const std::string kSignal = std::string(
    "l\4\0\1\0\0\0\0\7\0\0\0\13\0\0\0"
    "\1\1o\0\2\0\0\0/a\0\0\0\0\0\0",
    32);
const std::string kHelloReply = std::string("B\2\0\1\0\0\0\0\0\0\0\10\0\0\0\10\5\1u\0\0\0\0\1", 24);

// A stand-in bus listening on a local socket (a path or an abstract name) or on a TCP port of the loopback.
class FakeBus {
 public:
  enum Mode {
    kSilent,           // connections wait in the queue, never taken
    kSilentAfterAuth,  // takes the authentication, never answers Hello
    kAnswers,          // a whole greeting: a signal first, then the reply to Hello (in the other byte order)
    kRefuses,          // refuses every way of authenticating, and offers no other
  };
  enum Where { kPath, kAbstract, kTcp };

  FakeBus(Mode mode, Where where, const std::string& name) : mode_(mode) {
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
      std::memcpy(sa.sun_path + at, name.data(), std::min(name.size(), sizeof sa.sun_path - 2));
      const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size() + (at ? 0 : 1));
      ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) == 0;
    }
    ok_ = ok_ && listen(fd_, 16) == 0 && pipe(stop_) == 0;
    if (ok_ && mode_ != kSilent) server_ = std::thread([this] { Serve(); });
  }
  ~FakeBus() {
    if (server_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      server_.join();
    }
    if (ok_) {
      close(stop_[0]);
      close(stop_[1]);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  // Connections one after another, each until the prober closes it.
  void Serve() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) <= 0 || p[1].revents) return;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Talk(c);
      close(c);
    }
  }
  void Talk(int c) {
    std::string in;
    char buf[512];
    for (;;) {
      pollfd p[2] = {{c, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) <= 0 || p[1].revents) return;
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
      size_t end;
      while ((end = in.find("\r\n")) != std::string::npos) {
        const std::string line = in.substr(0, end);
        in.erase(0, end + 2);
        std::string reply;
        if (line.find("AUTH") != std::string::npos)
          reply = mode_ == kRefuses ? "REJECTED EXTERNAL\r\n" : "OK 0123456789abcdef0123456789abcdef\r\n";
        else if (line == "NEGOTIATE_UNIX_FD")
          reply = "AGREE_UNIX_FD\r\n";
        else if (line == "BEGIN" && mode_ == kAnswers)
          reply = kSignal + kHelloReply;
        if (!reply.empty() && write(c, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
        if (line == "BEGIN") in.clear();  // the Hello itself is not read
      }
    }
  }
  Mode mode_;
  int fd_ = -1, port_ = 0;
  int stop_[2] = {-1, -1};
  bool ok_ = false;
  std::thread server_;
};

// What the bus sends back is read far enough to find the reply to Hello, in either byte order; what is not a message
// is refused, and a part of one waits for the rest.
TEST(BusWire, MessagesAreReadUpToTheReplyToHello) {
  const std::string& signal = kSignal;
  const std::string& replyBig = kHelloReply;
  const std::string errorLittle = std::string("l\3\0\1\0\0\0\0\2\0\0\0\10\0\0\0\5\1u\0\1\0\0\0", 24);
  const std::string replyToOther = std::string("l\2\0\1\0\0\0\0\2\0\0\0\10\0\0\0\5\1u\0\2\0\0\0", 24);
  auto with = [](std::string m, size_t at, char c) {
    m[at] = c;
    return m;
  };
  const struct {
    const char* what;
    std::string bytes;
    plat::BusMessage want;
    size_t size;
  } cases[] = {
      {"a reply, big-endian", replyBig, plat::BusMessage::kHelloReply, 24},
      {"an error, little-endian", errorLittle, plat::BusMessage::kHelloReply, 24},
      {"a signal", signal + replyBig, plat::BusMessage::kOther, 32},
      {"a reply to another call", replyToOther, plat::BusMessage::kOther, 24},
      {"our own Hello", plat::BusHelloMessage(), plat::BusMessage::kOther, 128},
      {"a header cut short", replyBig.substr(0, 15), plat::BusMessage::kIncomplete, 0},
      {"fields cut short", replyBig.substr(0, 20), plat::BusMessage::kIncomplete, 0},
      {"no byte order", with(replyBig, 0, 'x'), plat::BusMessage::kBad, 0},
      {"another version", with(replyBig, 3, 2), plat::BusMessage::kBad, 0},
      {"a field of no header type", with(errorLittle, 18, 'x'), plat::BusMessage::kBad, 0},
      {"a field running past the fields", with(signal, 20, 9), plat::BusMessage::kBad, 0},
      {"fields of 4 GB", with(replyBig, 12, '\xff'), plat::BusMessage::kBad, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t size = 99;
    EXPECT_EQ(plat::ReadBusMessage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), size), c.want);
    EXPECT_EQ(size, c.size);
  }
  // Addresses: entries with their escapes undone, empty entries passed over; a malformed one refuses the whole.
  const auto entries = plat::ParseBusAddress("unix:path=/run/a%20b;;tcp:host=localhost,port=4%31");
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].kind, "unix");
  EXPECT_EQ(*(*entries)[0].Get("path"), "/run/a b");
  EXPECT_EQ(*(*entries)[1].Get("port"), "41");
  EXPECT_EQ((*entries)[1].Get("family"), nullptr);
  for (const char* bad : {"no kind", ":path=/x", "unix:path", "unix:=x", "unix:path=%zz", "unix:path=%4"})
    EXPECT_FALSE(plat::ParseBusAddress(bad).has_value()) << bad;
  EXPECT_EQ(plat::EscapeBusAddressValue("/run/user 1/bus;x,y=z\\*"), "/run/user%201/bus%3bx%2cy%3dz\\*");
}

TEST(SessionBus, OnlyABusThatAnswersTheWholeGreetingIsUsed) {
  TempDir dir;
  const std::string abstractName = "qvrun-test-bus-" + std::to_string(getpid());
  FakeBus silent(FakeBus::kSilent, FakeBus::kPath, dir / "silent"),
      afterAuth(FakeBus::kSilentAfterAuth, FakeBus::kPath, dir / "after-auth"),
      answers(FakeBus::kAnswers, FakeBus::kPath, dir / "answers"),
      refuses(FakeBus::kRefuses, FakeBus::kPath, dir / "refuses"),
      abstract(FakeBus::kSilentAfterAuth, FakeBus::kAbstract, abstractName),
      tcpSilent(FakeBus::kSilent, FakeBus::kTcp, ""), tcpAnswers(FakeBus::kAnswers, FakeBus::kTcp, "");
  ASSERT_TRUE(silent.ok() && afterAuth.ok() && answers.ok() && refuses.ok() && abstract.ok() && tcpSilent.ok() &&
              tcpAnswers.ok());
  const std::string path = "unix:path=" + dir.path();
  const std::string tcp = "tcp:host=127.0.0.1,port=";
  dir.Write("bin/true-bus", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod((dir / "bin/true-bus").c_str(), 0755), 0);
  const struct {
    std::string address;
    bool silent;
  } cases[] = {
      {path + "silent", true},
      {path + "after-auth", true},
      {path + "answers", false},
      {path + "refuses", false},  // the bus library gives up at once
      {path + "missing", false},
      {path + "missing;" + path + "after-auth", true},  // the library goes on to the entry it can connect to
      {path + "missing;" + path + "answers", false},
      {path + "answers;" + path + "silent", false},  // and stops at the first it can
      {"unix:tmpdir=" + dir.path() + ";unix:dir=/tmp;unix:runtime=yes;launchd:env=X;systemd:;" + path + "silent", true},
      {"unix:abstract=" + abstractName, true},
      {tcp + std::to_string(tcpSilent.port()), true},
      {tcp + std::to_string(tcpAnswers.port()), false},
      {"tcp:host=127.0.0.1,port=1;" + tcp + std::to_string(tcpSilent.port()), true},
      {"unixexec:path=sleep,argv1=60", true},  // a program the library starts that never answers
      {"unixexec:path=" + dir.path() + "bin/true-bus", false},
      {"", false},
      {"no kind;" + path + "silent", false},  // the library refuses the whole address
      {"unix:path=" + dir.path() + "%zz;" + path + "silent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // A silent bus takes the whole limit; an answer ends the wait at once, however long the limit.
    const std::string why = plat::SessionBusSilence(c.address, c.silent ? 300 : 30000);
    EXPECT_EQ(!why.empty(), c.silent) << why;
  }
}

// "autolaunch:" asks dbus-launch for the display's bus: the bus it names is looked at, and a dbus-launch that does
// not answer is not waited for.
TEST(SessionBus, AutolaunchedBusIsLookedAtToo) {
  // The bus library autolaunches only on a machine with an id.
  if (access("/etc/machine-id", R_OK) != 0 && access("/var/lib/dbus/machine-id", R_OK) != 0)
    GTEST_SKIP() << "no machine id";
  TempDir dir;
  FakeBus afterAuth(FakeBus::kSilentAfterAuth, FakeBus::kPath, dir / "after-auth"),
      answers(FakeBus::kAnswers, FakeBus::kPath, dir / "answers");
  ASSERT_TRUE(afterAuth.ok() && answers.ok());
  setenv("DISPLAY", ":99", 1);
  const struct {
    const char* what;
    std::string script;
    bool silent;
  } cases[] = {
      {"names a bus that answers", "printf 'unix:path=" + dir.path() + "answers\\0'", false},
      {"names a silent bus", "printf 'unix:path=" + dir.path() + "after-auth\\0'", true},
      {"hangs", "sleep 60", true},
      {"fails", "exit 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("dbus-launch", "#!/bin/sh\n" + c.script + "\n");
    ASSERT_EQ(chmod((dir / "dbus-launch").c_str(), 0755), 0);
    plat::SetBusLauncherForTests(dir / "dbus-launch");
    const std::string why = plat::SessionBusSilence("autolaunch:", c.silent ? 300 : 30000);
    EXPECT_EQ(!why.empty(), c.silent) << why;
  }
  // Without a display the library does not autolaunch.
  unsetenv("DISPLAY");
  EXPECT_EQ(plat::SessionBusSilence("autolaunch:", 300), "");
}

TEST(SessionBus, SilentBusIsLeftForGood) {
  TempDir dir;
  FakeBus silent(FakeBus::kSilentAfterAuth, FakeBus::kPath, dir / "silent");
  ASSERT_TRUE(silent.ok());
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.path() + "silent").c_str(), 1);
  const std::string why = plat::LeaveSilentSessionBus(300);
  EXPECT_NE(why.find(dir.path() + "silent"), std::string::npos) << why;
  // Nothing started from here on (SDL, the programs we start) waits for it.
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_EQ(plat::LeaveSilentSessionBus(300), "");
  // Without an address the library takes the runtime folder's bus when it is the user's own socket, else
  // autolaunches.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", dir.path().substr(0, dir.path().size() - 1).c_str(), 1);
  EXPECT_EQ(plat::SessionBusAddress(), "autolaunch:");
  FakeBus runtimeBus(FakeBus::kAnswers, FakeBus::kPath, dir / "bus");
  ASSERT_TRUE(runtimeBus.ok());
  EXPECT_EQ(plat::SessionBusAddress(), "unix:path=" + dir.path() + "bus");
}

}  // namespace
