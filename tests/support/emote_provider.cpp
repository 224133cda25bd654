#include "tests/support/emote_provider.h"

#include "platform/gpu_device.h"
#include "plugins/providers.h"

namespace emote_test {
namespace {

std::vector<Call> g_calls;
int g_driverStorage = 0;
int g_playerStorage[16] = {};
plat::GpuDevice* g_device = nullptr;

// Arguments are moved into the record; any the stub does not pass stay empty.
void Record(uint16_t ordinal, const void* handle, std::vector<float> floats = {}, std::vector<int32_t> ints = {},
            std::string text = {}) {
  g_calls.push_back(Call{ordinal, handle, std::move(floats), std::move(ints), std::move(text)});
}

EmoteDriver* CreateDriver(const EmoteDeviceParams* params) {
  // Stored for Draw. Null params record no device and -1 for both reserved fields.
  g_device = params ? params->device : nullptr;
  Record(2, g_device, {}, {params ? params->reserved1 : -1, params ? params->reserved2 : -1});
  return reinterpret_cast<EmoteDriver*>(&g_driverStorage);
}
void ReleaseDriver(EmoteDriver* d) { Record(102, d); }
void StartDriver(EmoteDriver* d, int32_t v) { Record(110, d, {}, {v}); }
template <uint16_t N>
void PlayerOnly(EmotePlayer* p) {
  Record(N, p);
}
template <uint16_t N>
void OneFloat(EmotePlayer* p, float v) {
  Record(N, p, {v});
}
template <uint16_t N>
void ThreeFloats(EmotePlayer* p, float a, float b, float c) {
  Record(N, p, {a, b, c});
}
void Offset(EmotePlayer* p, float a, float b, float c, float d) { Record(220, p, {a, b, c, d}); }
void Variable(EmotePlayer* p, const char* name, float value, float time, int32_t zero) {
  // A null name is recorded as "(null)", so a test can tell it apart from an empty name.
  Record(233, p, {value, time}, {zero}, name ? name : "(null)");
}
void FloatWords(EmotePlayer* p, float v, int32_t a, int32_t b, int32_t c, int32_t d) {
  Record(235, p, {v}, {a, b, c, d});
}
void TextMode(EmotePlayer* p, const char* text, int32_t mode) { Record(245, p, {}, {mode}, text ? text : "(null)"); }
void Text(EmotePlayer* p, const char* text) { Record(247, p, {}, {}, text ? text : "(null)"); }
void Draw(EmotePlayer* p) {
  Record(256, p);
  // With no device from CreateDriver, the call is only recorded.
  if (!g_device) return;
  const float h = kSquareHalf;
  // Two triangles of three floats per vertex, six vertices at z 0, forming a square centred on the
  // origin.
  const float square[18] = {-h, -h, 0, h, -h, 0, -h, h, 0, h, -h, 0, h, h, 0, -h, h, 0};
  g_device->DrawFlat(square, 6, kSquareColour);
}
// Every export without its own stub calls this, so a 0 in Ordinals means an unexpected export was
// called.
void Unexpected() { Record(0, nullptr); }

template <typename Fn>
PluginProc Proc(Fn fn) {
  return reinterpret_cast<PluginProc>(fn);
}

// Ordinals 1 to 3, 101 to 121 and 201 to 256 each get an entry without a name, so any lookup among
// them succeeds.
std::vector<ProviderExport> MakeExports() {
  std::vector<ProviderExport> out;
  auto add = [&out](uint16_t ordinal, PluginProc proc) { out.push_back(ProviderExport{ordinal, nullptr, proc}); };
  for (uint16_t o : {1, 3}) add(o, Proc(&Unexpected));
  add(2, Proc(&CreateDriver));
  for (uint16_t o = 101; o <= 121; ++o)
    add(o, o == 102 ? Proc(&ReleaseDriver) : o == 110 ? Proc(&StartDriver) : Proc(&Unexpected));
  for (uint16_t o = 201; o <= 256; ++o) {
    PluginProc p = Proc(&Unexpected);
    switch (o) {
      case 202: p = Proc(&PlayerOnly<202>); break;
      case 236: p = Proc(&PlayerOnly<236>); break;
      case 253: p = Proc(&PlayerOnly<253>); break;
      case 214: p = Proc(&OneFloat<214>); break;
      case 216: p = Proc(&OneFloat<216>); break;
      case 218: p = Proc(&OneFloat<218>); break;
      case 254: p = Proc(&OneFloat<254>); break;
      case 222: p = Proc(&ThreeFloats<222>); break;
      case 224: p = Proc(&ThreeFloats<224>); break;
      case 220: p = Proc(&Offset); break;
      case 233: p = Proc(&Variable); break;
      case 235: p = Proc(&FloatWords); break;
      case 245: p = Proc(&TextMode); break;
      case 247: p = Proc(&Text); break;
      case 256: p = Proc(&Draw); break;
      default: break;
    }
    add(o, p);
  }
  return out;
}

const std::vector<ProviderExport>& Exports() {
  // Built once and kept, so the data pointer the bridge module holds stays valid.
  static const std::vector<ProviderExport> exports = MakeExports();
  return exports;
}

// A module with no exports, registered only when a test wants the driver present.
const ProviderModule kDriver{"emotedriver.dll", nullptr, 0};

}  // namespace

void RegisterProvider(bool withDriver) {
  // Static, so the registry's pointer to it stays valid across tests.
  static const ProviderModule bridge{"ZEZuduv.dll", Exports().data(), Exports().size()};
  ResetPluginProvidersForTests();
  g_calls.clear();
  g_device = nullptr;
  if (withDriver) RegisterPluginProviderForTests(&kDriver);
  RegisterPluginProviderForTests(&bridge);
}

std::vector<Call>& Calls() { return g_calls; }

std::vector<uint16_t> Ordinals() {
  std::vector<uint16_t> out;
  for (const Call& c : g_calls) out.push_back(c.ordinal);
  return out;
}

EmoteDriver* DriverObject() { return reinterpret_cast<EmoteDriver*>(&g_driverStorage); }
// `n & 15` keeps the index inside the 16 slots, so Player(16) is the same handle as Player(0).
EmotePlayer* Player(int n) { return reinterpret_cast<EmotePlayer*>(&g_playerStorage[n & 15]); }

}  // namespace emote_test
