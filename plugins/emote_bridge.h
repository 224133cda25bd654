// The E-mote bridge: the entry table of the bridge module "ZEZuduv.dll" (fetched by ordinal, loaded only when the
// character driver "emotedriver.dll" is present too), the available flag and the text conversion its entries need.
// The driver and the bridge lie outside the engine: these types fix only what passes. No provider of ours serves
// either module, so E-mote stays off in a normal run; tests register a provider of their own.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/providers.h"

struct EmotePlayer;  // a character player of the driver (a layer holds one)
struct EmoteDriver;  // the driver object made for one GPU device

namespace plat {
class GpuDevice;
}

// What ordinal 2 is handed: the device the driver draws with and two zero words.
struct EmoteDeviceParams {
  plat::GpuDevice* device;
  int32_t reserved1;
  int32_t reserved2;
};

// The entry types by ordinal (the player or driver handle first; floats are 32-bit, texts UTF-8).
using EmoteCreateDriverFn = EmoteDriver* (*)(const EmoteDeviceParams* params);            // 2
using EmoteDriverFn = void (*)(EmoteDriver* driver);                                      // 102
using EmoteDriverIntFn = void (*)(EmoteDriver* driver, int32_t value);                    // 110
using EmotePlayerFn = void (*)(EmotePlayer* player);                                      // 202, 236, 253, 256
using EmoteFloatFn = void (*)(EmotePlayer* player, float value);                          // 214, 216, 218, 254
using EmoteFloat3Fn = void (*)(EmotePlayer* player, float a, float b, float c);           // 222, 224
using EmoteFloat4Fn = void (*)(EmotePlayer* player, float a, float b, float c, float d);  // 220
using EmoteVariableFn = void (*)(EmotePlayer* player, const char* name, float value, float time,
                                 int32_t zero);  // 233
using EmoteFloatWordsFn = void (*)(EmotePlayer* player, float value, int32_t a, int32_t b, int32_t c,
                                   int32_t d);                                          // 235
using EmoteTextModeFn = void (*)(EmotePlayer* player, const char* text, int32_t mode);  // 245
using EmoteTextFn = void (*)(EmotePlayer* player, const char* text);                    // 247

// The entries of the bridge by ordinal: 1 to 3, 101 to 121 and 201 to 256, in that order. A missing export leaves
// its entry null, and every caller tests the entry before the call.
constexpr int kEmoteEntryCount = 80;
// The place of an ordinal in the table, or -1 for an ordinal outside it.
constexpr int EmoteEntryIndex(uint16_t ordinal) {
  if (ordinal >= 1 && ordinal <= 3) return ordinal - 1;
  if (ordinal >= 101 && ordinal <= 121) return 3 + (ordinal - 101);
  if (ordinal >= 201 && ordinal <= 256) return 24 + (ordinal - 201);
  return -1;
}

struct EmoteEntryTable {
  PluginProc entries[kEmoteEntryCount] = {};

  // The entry of an ordinal (null when it was not fetched or lies outside the table).
  PluginProc At(uint16_t ordinal) const {
    const int i = EmoteEntryIndex(ordinal);
    return i < 0 ? nullptr : entries[i];
  }
  template <typename Fn>
  Fn As(uint16_t ordinal) const {
    return EntryAs<Fn>(At(ordinal));
  }
};

extern EmoteEntryTable g_EmoteEntries;
extern uint8_t g_EmoteAvailable;  // 1 once the bridge is loaded and its table filled

// Looks for the driver (only its presence counts: it is freed again at once), then loads the bridge and fills the
// table. Returns 0; a missing module just leaves E-mote off.
int LoadEmoteDriver();
// Frees the bridge module and clears the table and the flag (the last module freed at shutdown).
void FreeEmoteBridge();

// Shift-JIS text (`length` bytes, or up to the first zero byte) as UTF-8.
std::string ShiftJisToUtf8(const char* text, size_t length);
