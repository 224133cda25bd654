// A session bus of the test's own: dbus-daemon on a socket in a temporary folder, made this process's session bus
// (DBUS_SESSION_BUS_ADDRESS) while it lives; the address the process had comes back at its end.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

class PrivateSessionBus {
 public:
  PrivateSessionBus();  // starts the daemon and waits until it takes connections
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Whether the daemon runs and takes connections (false also when there is no dbus-daemon).
  bool up() const { return up_; }
  // Where the daemon's log goes.
  std::string LogPath() const { return dir_.path() + "daemon.log"; }
  pid_t pid() const { return daemon_; }

 private:
  TempDir dir_;
  pid_t daemon_ = -1;
  std::optional<std::string> old_;
  bool up_ = false;
};
