// Fuzz entry: what a session bus sends back to the greeting (messages passed over until the reply to Hello), and a
// bus address as the environment gives it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bus_wire.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const std::string hello = plat::BusHelloMessage();
  // The reply: a method return whose fields end in the serial it answers.
  std::string reply = hello;
  reply[1] = 2;
  reply += std::string("\5\1u\0\1\0\0\0", 8);
  reply[12] = static_cast<char>(hello.size() - 16 + 8);
  const std::string address = "unix:path=/run/user/1000/bus;tcp:host=localhost,port=4%31;autolaunch:";
  return {std::vector<uint8_t>(hello.begin(), hello.end()), std::vector<uint8_t>(reply.begin(), reply.end()),
          std::vector<uint8_t>(address.begin(), address.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at < size;) {
    size_t used = 0;
    const plat::BusMessage m = plat::ReadBusMessage(data + at, size - at, used);
    if (m != plat::BusMessage::kOther) break;
    at += used;
  }
  const auto entries = plat::ParseBusAddress(std::string(reinterpret_cast<const char*>(data), size));
  if (entries)
    for (const plat::BusAddressEntry& e : *entries)
      plat::EscapeBusAddressValue(e.Get("path") ? *e.Get("path") : e.kind);
  return 0;
}
