/*
 * Loads the bridge module only once the driver module has loaded, then fills the shared entry
 * table by ordinal and sets the available flag; FreeEmoteBridge undoes all three. It also converts
 * zero-terminated Shift-JIS texts to UTF-8.
 */
#include "plugins/emote_bridge.h"

#include <cstring>
#include <string_view>

#include "platform/text_convert.h"
#include "plugins/providers.h"

EmoteEntryTable g_EmoteEntries;
uint8_t g_EmoteAvailable = 0;

namespace {

ModuleHandle g_bridge = nullptr;

constexpr const char* kDriverModule = "emotedriver.dll";
constexpr const char* kBridgeModule = "ZEZuduv.dll";

}  // namespace

int LoadEmoteDriver() {
  uint32_t error = 0;
  ModuleHandle driver = LoadPluginModule(kDriverModule, error);
  if (!driver) return 0;
  FreePluginModule(driver);
  g_bridge = LoadPluginModule(kBridgeModule, error);
  if (!g_bridge) return 0;
  // Cleared first so no entry of an earlier load survives a fetch that leaves it null.
  g_EmoteEntries = EmoteEntryTable{};
  auto fetch = [](uint16_t first, uint16_t last) {
    for (uint16_t o = first; o <= last; ++o) g_EmoteEntries.entries[EmoteEntryIndex(o)] = GetPluginEntry(g_bridge, o);
  };
  // The ranges give 3 + 21 + 56 = 80 ordinals, the table's size, so EmoteEntryIndex never yields
  // -1 here.
  fetch(1, 3);
  fetch(101, 121);
  fetch(201, 256);
  g_EmoteAvailable = 1;
  return 0;
}

void FreeEmoteBridge() {
  if (g_bridge) FreePluginModule(g_bridge);
  g_bridge = nullptr;
  g_EmoteEntries = EmoteEntryTable{};
  g_EmoteAvailable = 0;
}

std::string ShiftJisToUtf8(const char* text, size_t length) {
  if (!text) return std::string();
  // A text ends at its first zero byte, as the scripts' texts do.
  const void* zero = std::memchr(text, 0, length);
  // With "ab\0cd" and length 5, only the 2 bytes before the zero are converted.
  if (zero) length = static_cast<size_t>(static_cast<const char*>(zero) - text);
  return plat::SjisToUtf8(std::string_view(text, length));
}
