// A look at the desktop's session bus before SDL starts. SDL connects to it while its video starts, and the bus
// library waits for each answer of the bus for up to 25 s (for a connection it cannot make, without a limit): a bus
// that accepts connections and never answers would leave the game with no window and no message.
#pragma once

#include <string>

namespace plat {

// The session bus's address as the bus library finds it: $DBUS_SESSION_BUS_ADDRESS, else the runtime folder's "bus"
// socket when it is the user's own, else "autolaunch:".
std::string SessionBusAddress();
// Makes the connection the bus library will make to `address` (the first entry it can open, in its order: a local
// or TCP socket, a program started on a socket, the display's bus that dbus-launch names), with its authentication
// and Hello, all within `timeoutMs`. Empty when the bus answered, or when the library gives up at once too (nothing
// listens, every entry is refused, a kind it does not know); else why it would wait.
std::string SessionBusSilence(const std::string& address, int timeoutMs);
// Looks at the session bus; when it does not answer, this process and the programs it starts go without it (the
// address is replaced by one that fails at once). The reason when it did so, else empty.
std::string LeaveSilentSessionBus(int timeoutMs);
// Tests: the dbus-launch that an "autolaunch:" address asks (empty: the system's).
void SetBusLauncherForTests(const std::string& path);

}  // namespace plat
