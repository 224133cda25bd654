// Stand-ins for the modules whose real backends belong to their callers' subsystems (WebM pictures, touch
// and the modules the engine only fetches). They keep the entry names and ordinals; decoders report failure and
// players report that nothing plays, so every caller takes its "not available" path.
#include "plugins/providers.h"

namespace {

template <typename Fn>
PluginProc Proc(Fn fn) {
  return reinterpret_cast<PluginProc>(fn);
}

constexpr int kFailed = -1;

// Entries the engine fetches but never calls.
void Unused() {}

// --- DODAZ.DLL (WebM pictures): no movie opens.
int WebmPreload(const char*, int32_t, int32_t, int32_t* width, int32_t* height, int32_t* third) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (third) *third = 0;
  return kFailed;
}
int WebmLoad(uint8_t*, int32_t, int32_t) { return kFailed; }
int32_t WebmTime() { return 0; }
int WebmEnd() { return 0; }

const ProviderExport kDodazExports[] = {
    {1, "QVWEBM_PRELOAD", Proc(&WebmPreload)}, {2, "QVWEBM_LOAD", Proc(&WebmLoad)},
    {3, "QVWEBM_GETTIME", Proc(&WebmTime)},    {4, "QVWEBM_GETTOTALTIME", Proc(&WebmTime)},
    {5, "QVWEBM_END", Proc(&WebmEnd)},
};

// --- qvjpg.dll, qvqmv.dll: fetched, never called.
const ProviderExport kQvjpgExports[] = {
    {1, nullptr, Proc(&Unused)}, {2, nullptr, Proc(&Unused)}, {3, nullptr, Proc(&Unused)},
    {4, nullptr, Proc(&Unused)}, {5, nullptr, Proc(&Unused)},
};
const ProviderExport kQvqmvExports[] = {
    {1, nullptr, Proc(&Unused)}, {2, nullptr, Proc(&Unused)}, {3, nullptr, Proc(&Unused)},
    {4, nullptr, Proc(&Unused)}, {5, nullptr, Proc(&Unused)}, {6, nullptr, Proc(&Unused)},
};

// --- qvtch.dll (touch): windows register, and no touch ever arrives.
int TouchRegister(plat::WindowHandle, int32_t) { return 0; }
int TouchUnregister(plat::WindowHandle) { return 0; }

const ProviderExport kQvtchExports[] = {
    {0, "QVTCH_DLLVersion", Proc(&Unused)},
    {0, "QVTCH_DecodeGesture", Proc(&Unused)},
    {0, "QVTCH_RegisterTouchWindow", Proc(&TouchRegister)},
    {0, "QVTCH_UnregisterTouchWindow", Proc(&TouchUnregister)},
    {0, "QVTCH_TouchInfo", Proc(&Unused)},
};

// --- RUZID.dll: accepts its calls and does nothing.
int RuzidPair(int32_t, int32_t) { return 0; }
int RuzidVoid() { return 0; }

const ProviderExport kRuzidExports[] = {
    {1, nullptr, Proc(&Unused)},
    {2, nullptr, Proc(&RuzidPair)},
    {3, nullptr, Proc(&RuzidVoid)},
};

template <size_t N>
constexpr ProviderModule Module(const char* name, const ProviderExport (&exports)[N]) {
  return ProviderModule{name, exports, N};
}

}  // namespace

const ProviderModule kDodazProvider = Module("DODAZ.DLL", kDodazExports);
const ProviderModule kQvjpgProvider = Module("qvjpg.dll", kQvjpgExports);
const ProviderModule kQvqmvProvider = Module("qvqmv.dll", kQvqmvExports);
const ProviderModule kQvtchProvider = Module("qvtch.dll", kQvtchExports);
const ProviderModule kRuzidProvider = Module("RUZID.dll", kRuzidExports);
