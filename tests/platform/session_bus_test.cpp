// The look at the session bus before SDL starts: a bus that accepts and never answers is found within the time
// limit and left; one that answers, or that is not there at all (the bus library gives up at once), is used.
#include "platform/session_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

// A listening local socket at `path`; when `answer`, a thread takes one connection and answers its greeting.
class PlantedBus {
 public:
  PlantedBus(const std::string& path, bool answer) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 8) == 0;
    if (ok_ && answer) {
      server_ = std::thread([fd = fd_] {
        const int c = accept(fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[256];
        if (read(c, buf, sizeof buf) > 0) {
          const char reply[] = "REJECTED EXTERNAL\r\n";
          (void)!write(c, reply, sizeof reply - 1);
        }
        close(c);
      });
    }
  }
  ~PlantedBus() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::thread server_;
};

class ScopedBusAddress {
 public:
  explicit ScopedBusAddress(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
    if (value)
      setenv("DBUS_SESSION_BUS_ADDRESS", value->c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~ScopedBusAddress() {
    if (old_)
      setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> old_;
};

TEST(SessionBus, SilentBusIsFoundAndLeft) {
  TempDir dir;
  PlantedBus silent(dir.path() + "silent", false), answering(dir.path() + "answering", true);
  ASSERT_TRUE(silent.ok() && answering.ok());
  const struct {
    std::string address;
    bool silent;
  } cases[] = {
      {"unix:path=" + dir.path() + "silent", true},
      {"unix:path=" + dir.path() + "answering", false},
      {"unix:path=" + dir.path() + "missing", false},  // refused at once, by the bus library too
      {"tcp:host=localhost,port=1", false},            // other kinds are left alone
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // A silent bus takes the whole limit; an answer ends the wait at once, however long the limit.
    const std::string why = plat::SessionBusSilence(c.address, c.silent ? 300 : 30000);
    EXPECT_EQ(!why.empty(), c.silent) << why;
  }
  {
    ScopedBusAddress planted("unix:path=" + dir.path() + "silent");
    const std::string why = plat::LeaveSilentSessionBus(300);
    EXPECT_NE(why.find(dir.path() + "silent"), std::string::npos) << why;
    // Nothing started from here on (SDL, the programs we start) waits for it.
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  }
  {
    ScopedBusAddress none(std::nullopt);
    EXPECT_EQ(plat::LeaveSilentSessionBus(300), "");
  }
}

}  // namespace
