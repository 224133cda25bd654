/*
 * Starts a session dbus-daemon on a socket in its own temp folder and points
 * DBUS_SESSION_BUS_ADDRESS at it. On destruction the previous value is restored, or the variable
 * is unset.
 */
#include "tests/support/private_bus.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/subprocess.h"
#include "tests/support/wait_until.h"

PrivateSessionBus::PrivateSessionBus() {
  // Kept before any early return, so the destructor restores the variable even when no daemon
  // starts.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
  const std::string address = "unix:path=" + dir_.path() + "bus";
  daemon_ = StartBackground({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address}, {}, LogPath());
  if (daemon_ <= 0) return;
  // Set before the wait because sd_bus_open_user connects to the address in this variable.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The socket's file comes before the daemon listens on it: the bus is up once a connection is taken.
  up_ = WaitUntil([] {
    sd_bus* bus = nullptr;
    const bool taken = sd_bus_open_user(&bus) >= 0;
    sd_bus_flush_close_unref(bus);
    return taken;
  });
}

PrivateSessionBus::~PrivateSessionBus() {
  if (daemon_ > 0) StopBackground(daemon_);
  if (old_)
    setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
