/*
 * Fills the global plug-in table at start-up and empties it at shutdown. LoadPluginDlls loads each
 * row through LoadRow, which asks the provider layer for the module and reports a missing one in
 * one of three ways, then fills the row's slots with Fetch by ordinal or by name, reporting
 * missing entries by name only for the rows that check them. VAROD and the touch row load only
 * when NewerSystem holds. FreePluginDlls unregisters the main window from the touch module before
 * its row is cleared, then resets every row, so a second call finds only null modules.
 * RequiredCodecMissing is read after loading to decide whether start-up stops.
 */
#include "plugins/plugin_table.h"

#include <string>

#include "core/errors.h"
#include "core/runtime_state.h"
#include "core/settings_values.h"
#include "core/window_record.h"
#include "plugins/emote_bridge.h"
#include "plugins/providers.h"
#include "plugins/reset_for_tests.h"

PluginTable g_Plugins;
// With [0] on from the start, RequiredCodecMissing is true whenever RAVIR.DLL did not load.
uint8_t g_CodecSwitches[4] = {1, 0, 0, 0};
uint8_t g_TouchAvailable = 0;
int32_t g_MaxTouches = 0;
const StartValues kStart(PluginsStartValues(), g_CodecSwitches, g_TouchAvailable, g_MaxTouches);

namespace {

// The rows loaded only on Windows code 80 or more (JPEG XL and touch).
bool NewerSystem() { return g_OsVersion >= 80; }

// The slot is written even when the lookup fails, so a missing entry leaves it null rather than
// holding an older value; the result only tells whether the entry was found.
template <typename Fn>
bool Fetch(ModuleHandle module, uint16_t ordinal, Fn& slot) {
  slot = EntryAs<Fn>(GetPluginEntry(module, ordinal));
  return slot != nullptr;
}
template <typename Fn>
bool Fetch(ModuleHandle module, const char* name, Fn& slot) {
  slot = EntryAs<Fn>(GetPluginEntry(module, name));
  return slot != nullptr;
}

// How a row reports a missing module.
enum class MissingModule { kErrorNumber, kNotFound, kSilent };

// Loads a row's module; shows its message when it is missing. False when missing.
bool LoadRow(const char* name, ModuleHandle& module, MissingModule report) {
  // LoadPluginModule sets this only on failure, so it is read only on the missing path below.
  uint32_t lastError = 0;
  module = LoadPluginModule(name, lastError);
  if (module) return true;
  if (report == MissingModule::kErrorNumber) {
    // The %d and %s in the format take the error number and the system's text for it, which for
    // 126 already ends in a line break.
    std::string format = std::string(name) + " エラーです。\r\n\r\nエラー番号 = %d\r\n\r\n%s";
    ShowMessageBox("", format, lastError, Utf8Text{SystemErrorText(lastError)});
  } else if (report == MissingModule::kNotFound) {
    // Only ASCII a-z are raised, so "qvjpg.dll" is named as "QVJPG.DLL" in the message.
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    ShowMessageBox("", upper + " が見つかりません。");
  }
  return false;
}

void EntryMissing(const char* entryName) { ShowMessageBox(nullptr, std::string(entryName) + " が見つかりません。"); }

void LoadVuzud() {
  auto& t = g_Plugins.vuzud;
  if (!LoadRow("VUZUD.DLL", t.module, MissingModule::kErrorNumber)) return;
  // Both entries are fetched before anything is reported, so both slots are filled or cleared even
  // when the first is missing.
  bool preload = Fetch(t.module, 1, t.preload);
  bool compress = Fetch(t.module, 2, t.compress);
  // Both entries are reported under the name of the first.
  if (!preload) EntryMissing("VUZUD_PRELOAD");
  if (!compress) EntryMissing("VUZUD_PRELOAD");
}

void LoadVarod() {
  auto& t = g_Plugins.varod;
  if (!LoadRow("VAROD.DLL", t.module, MissingModule::kErrorNumber)) return;
  // A braced list evaluates its elements left to right, so the fetches run in ordinal order and
  // the messages then follow the same order, one per missing entry.
  bool ok[5] = {Fetch(t.module, 1, t.version), Fetch(t.module, 2, t.preload), Fetch(t.module, 3, t.load),
                Fetch(t.module, 4, t.save), Fetch(t.module, 5, t.end)};
  const char* names[5] = {"VAROD_DLLVER", "VAROD_PRELOAD", "VAROD_LOAD", "VAROD_SAVE", "VAROD_END"};
  for (int i = 0; i < 5; ++i)
    if (!ok[i]) EntryMissing(names[i]);
}

void LoadDodaz() {
  auto& t = g_Plugins.dodaz;
  if (!LoadRow("DODAZ.DLL", t.module, MissingModule::kErrorNumber)) return;
  bool ok[5] = {Fetch(t.module, 1, t.preload), Fetch(t.module, 2, t.load), Fetch(t.module, 3, t.getTime),
                Fetch(t.module, 4, t.getTotalTime), Fetch(t.module, 5, t.end)};
  // The messages use the QVWEBM_ prefix, not the module's own name.
  const char* names[5] = {"QVWEBM_PRELOAD", "QVWEBM_LOAD", "QVWEBM_GETTIME", "QVWEBM_GETTOTALTIME", "QVWEBM_END"};
  for (int i = 0; i < 5; ++i)
    if (!ok[i]) EntryMissing(names[i]);
}

void LoadRavir() {
  auto& t = g_Plugins.ravir;
  if (!LoadRow("RAVIR.DLL", t.module, MissingModule::kErrorNumber)) return;
  // Only this entry's absence goes unreported; callers must still test the pointer.
  Fetch(t.module, "RAVir_CompressedLength", t.compressedLength);  // not checked
  bool ok[3] = {Fetch(t.module, "RAVir_Compress", t.compress),
                Fetch(t.module, "RAVir_UncompressedLength", t.uncompressedLength),
                Fetch(t.module, "RAVir_Uncompress", t.uncompress)};
  const char* names[3] = {"RAVir_Compress", "RAVir_UncompressedLength", "RAVir_Uncompress"};
  for (int i = 0; i < 3; ++i)
    if (!ok[i]) EntryMissing(names[i]);
}

// For "QVOPS" and "OPUS" the names are QVOPS_DLLVER, QVOPS_Load_OGGFILE, QVOPS_OPUS_DECODE_MAIN,
// QVOPS_OPUS_SETPOS and QVOPS_OPUS_END; the load entry keeps _Load_OGGFILE for both codecs.
void LoadSoundDecoder(const char* module, const char* prefix, const char* codec, PluginTable::SoundDecoder& t) {
  if (!LoadRow(module, t.module, MissingModule::kErrorNumber)) return;
  bool ok[5] = {Fetch(t.module, 1, t.version), Fetch(t.module, 2, t.load), Fetch(t.module, 3, t.decodeMain),
                Fetch(t.module, 4, t.setPos), Fetch(t.module, 5, t.end)};
  std::string p = prefix, c = codec;
  const std::string names[5] = {p + "_DLLVER", p + "_Load_OGGFILE", p + "_" + c + "_DECODE_MAIN",
                                p + "_" + c + "_SETPOS", p + "_" + c + "_END"};
  for (int i = 0; i < 5; ++i)
    if (!ok[i]) EntryMissing(names[i].c_str());
}

void LoadQvjpg() {
  auto& t = g_Plugins.qvjpg;
  if (!LoadRow("qvjpg.dll", t.module, MissingModule::kNotFound)) return;
  // Slot i takes ordinal i + 1; a missing entry stays null without a message.
  for (uint16_t i = 0; i < 5; ++i) Fetch(t.module, static_cast<uint16_t>(i + 1), t.entries[i]);
}

void LoadQvmov() {
  auto& t = g_Plugins.qvmov;
  if (!LoadRow("qvmov.dll", t.module, MissingModule::kNotFound)) return;
  Fetch(t.module, 1, t.entry1);
  Fetch(t.module, 2, t.close);
  Fetch(t.module, 3, t.play);
  Fetch(t.module, 4, t.stop);
  Fetch(t.module, 5, t.ended);
  Fetch(t.module, 6, t.reposition);
  Fetch(t.module, 7, t.setValue);
}

void LoadQvqmv() {
  auto& t = g_Plugins.qvqmv;
  // kSilent shows no message at all; the row simply stays empty.
  if (!LoadRow("qvqmv.dll", t.module, MissingModule::kSilent)) return;
  for (uint16_t i = 0; i < 6; ++i) Fetch(t.module, static_cast<uint16_t>(i + 1), t.entries[i]);
}

void LoadRuzid() {
  auto& t = g_Plugins.ruzid;
  if (!LoadRow("RUZID.dll", t.module, MissingModule::kSilent)) return;
  Fetch(t.module, 1, t.entry1);
  Fetch(t.module, 2, t.entry2);
  Fetch(t.module, 3, t.entry3);
}

void LoadTouch() {
  // No digitizer is probed here: touch stays unavailable, but the module and its entries load for their callers.
  g_TouchAvailable = 0;
  g_MaxTouches = 0;
  auto& t = g_Plugins.qvtch;
  if (!LoadRow("qvtch.dll", t.module, MissingModule::kSilent)) return;
  Fetch(t.module, "QVTCH_DLLVersion", t.dllVersion);
  Fetch(t.module, "QVTCH_DecodeGesture", t.decodeGesture);
  Fetch(t.module, "QVTCH_RegisterTouchWindow", t.registerWindow);
  Fetch(t.module, "QVTCH_UnregisterTouchWindow", t.unregisterWindow);
  Fetch(t.module, "QVTCH_TouchInfo", t.touchInfo);
}

// Resetting the row nulls every entry as well as the module, and FreePluginModule ignores null, so
// freeing an unloaded row does nothing.
template <typename Row>
void FreeRow(Row& row) {
  FreePluginModule(row.module);
  row = Row{};
}

}  // namespace

// Each row loads on its own: a missing module skips only its row, and the messages appear in this
// order.
int LoadPluginDlls() {
  // The built-in providers need no module folder, so nothing can fail before the rows are loaded.
  LoadVuzud();
  if (NewerSystem()) LoadVarod();
  LoadDodaz();
  LoadRavir();
  LoadSoundDecoder("QVOGG.DLL", "QVOGG", "OGG", g_Plugins.qvogg);
  LoadSoundDecoder("QVOPS.DLL", "QVOPS", "OPUS", g_Plugins.qvops);
  LoadQvjpg();
  LoadQvmov();
  LoadQvqmv();
  LoadRuzid();
  if (NewerSystem()) LoadTouch();
  // E-mote: the look for the D3DX library among the game's files only matters on systems older than code 65,
  // which this runtime never reports. No provider of ours serves the driver, so in a normal run E-mote stays off.
  if (g_OsVersion >= 65) LoadEmoteDriver();
  if (g_EmoteAvailable) {
    // The characters are drawn by the GPU only.
    g_UseD3D = 1;
    g_SecondD3DSwitch = 0;
    g_DisplayOption6 = 0;
    // Values above 1 become 1, for example 3 becomes 1; 0 and 1 are kept.
    if (g_DrawModeFlag > 1) g_DrawModeFlag = 1;
  }
  // Always 0, whatever was missing.
  return 0;
}

void FreePluginDlls() {
  // This must run before the touch row is reset, since FreeRow nulls unregisterWindow; it needs a
  // main window record with a non-zero handle.
  if (g_Plugins.qvtch.unregisterWindow && g_Windows[0] && g_Windows[0]->mWindow != 0)
    g_Plugins.qvtch.unregisterWindow(g_Windows[0]->mWindow);
  FreeRow(g_Plugins.qvtch);
  FreeRow(g_Plugins.ravir);
  // avifModule is never loaded, so this call receives null and returns at once.
  FreePluginModule(g_Plugins.avifModule);
  g_Plugins.avifModule = nullptr;
  FreeRow(g_Plugins.varod);
  FreeRow(g_Plugins.dodaz);
  FreeRow(g_Plugins.qvjpg);
  FreeRow(g_Plugins.qvmov);
  FreeRow(g_Plugins.qvqmv);
  FreeRow(g_Plugins.vuzud);
  FreeRow(g_Plugins.qvogg);
  FreeRow(g_Plugins.qvops);
  // RUZID.dll is never freed. The E-mote bridge goes last.
  FreeEmoteBridge();
}

// A loaded RAVIR module is enough, even if its entries are missing. Otherwise any non-zero switch
// of the four stops start-up; with the defaults {1, 0, 0, 0} a missing RAVIR always does.
bool RequiredCodecMissing() {
  if (g_Plugins.ravir.module) return false;
  for (uint8_t s : g_CodecSwitches)
    if (s) return true;
  return false;
}
