// A look at the desktop's session bus before SDL starts. SDL connects to it while its video starts, and the bus
// library waits for the bus's answer without a time limit: a bus that accepts connections and never answers would
// leave the game with no window and no message, for ever.
#pragma once

#include <string>

namespace plat {

// The session bus's address as the bus library finds it ($DBUS_SESSION_BUS_ADDRESS, else the runtime folder's
// "bus" socket when there is one); empty when there is none to ask.
std::string SessionBusAddress();
// Asks the bus at `address` to begin its greeting and waits up to `timeoutMs` for any answer. Empty when it answers,
// refuses the connection or cannot be asked (the bus library then gives up at once too); else why it would hang.
std::string SessionBusSilence(const std::string& address, int timeoutMs);
// Looks at the session bus; when it does not answer, this process and the programs it starts go without it (the
// address is replaced by one that fails at once). The reason when it did so, else empty.
std::string LeaveSilentSessionBus(int timeoutMs);

}  // namespace plat
