// A look at the desktop's session bus before SDL starts. SDL's video start connects to it through the bus library
// (libdbus), which waits for each answer of the bus for up to 25 s, and for ever for some greetings it does not
// understand: a bus that accepts connections and then answers wrongly or not at all would leave the game with no
// window and no message.
#pragma once

#include <string>

namespace plat {

// The session bus's address as the bus library finds it when it is first asked for the session bus (as SDL asks):
// $DBUS_SESSION_BUS_ADDRESS, else the runtime folder's "bus" socket when it is the user's own, else "autolaunch:".
std::string SessionBusAddress();
// Lets the bus library itself make the connection and registration that SDL will make, to `address`, within
// `timeoutMs`. It runs in a child process of its own, which is ended with all it started when the time is up: a
// library left waiting inside this process would hold the library's global lock that SDL's registration takes, and
// the programs it starts for some addresses would outlive the game. Empty when the library finished in time
// (registered, or gave up at once: nothing listens, refused, not an address it knows); else why it would wait.
// The child is forked: call this while the program has no other thread, or the child may find a lock (the memory
// allocator's, say) that another thread held at the fork, held for ever.
std::string SessionBusSilence(const std::string& address, int timeoutMs);
// Looks at the session bus at SessionBusAddress(); when the library does not finish in time, this process and the
// programs it starts go without it (the address is replaced by one that fails at once). The reason when it did so,
// else empty.
std::string LeaveSilentSessionBus(int timeoutMs);

}  // namespace plat
