// The session bus's wire format as far as a client's greeting needs it: its addresses, the Hello that registers a
// connection, and a message's header, read far enough to find the reply to that Hello.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// One entry of a bus address: its kind ("unix", "tcp", ...) and its keys with their %XX escapes undone.
struct BusAddressEntry {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> keys;
  // The first value of a key; null when the entry has none.
  const std::string* Get(const std::string& key) const;
};

// The entries of an address ("kind:key=value,...;kind:..."), as the bus library reads them; nullopt when it would
// refuse the whole address (an entry without ':', a key without '=', a bad escape).
std::optional<std::vector<BusAddressEntry>> ParseBusAddress(const std::string& address);
// A value escaped as the bus library writes it into an address.
std::string EscapeBusAddressValue(const std::string& value);

// The Hello every connection starts with: a method call of serial 1 to the bus itself, little-endian.
std::string BusHelloMessage();

// The message at the start of `bytes` (at most this many bytes of a header and its fields are taken):
// kIncomplete: more bytes are needed; kBad: no message the bus library would take; kHelloReply: the return or the
// error that answers serial 1; kOther: another message (a signal), to be passed over. `size`: the message's length
// for the last two.
enum class BusMessage { kIncomplete, kBad, kHelloReply, kOther };
inline constexpr size_t kMaxBusMessagePart = size_t{1} << 20;
BusMessage ReadBusMessage(const uint8_t* bytes, size_t n, size_t& size);

}  // namespace plat
