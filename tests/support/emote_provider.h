// A stand-in E-mote driver and bridge for tests: "emotedriver.dll" (no entries) and "ZEZuduv.dll" with every
// ordinal of the bridge's table. Each entry the engine calls records its call; ordinal 2 returns a driver object
// and keeps the device it was given, and ordinal 256 draws a flat 16 x 16 square centred on the model origin
// through that device's transforms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/emote_bridge.h"

namespace emote_test {

struct Call {
  uint16_t ordinal = 0;          // 0: an entry the engine is not expected to call
  const void* handle = nullptr;  // the player or driver handed in (ordinal 2: the device)
  std::vector<float> floats;
  std::vector<int32_t> ints;
  std::string text;  // the UTF-8 text or name handed in
};

constexpr uint32_t kSquareColour = 0xFF20C040;  // A, R, G, B
constexpr float kSquareHalf = 8.0f;

// Registers both modules (after clearing earlier registrations and withdrawals); `withDriver` false registers the
// bridge alone.
void RegisterProvider(bool withDriver = true);
std::vector<Call>& Calls();
// The ordinals called so far, in order.
std::vector<uint16_t> Ordinals();
// The driver object that ordinal 2 hands out.
EmoteDriver* DriverObject();
// Player handles for tests (distinct, never dereferenced by the engine).
EmotePlayer* Player(int n);

}  // namespace emote_test
