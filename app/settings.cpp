/*
 * Reads the settings file qvcfg.dat into engine globals and writes back the scripts' value in it.
 * ParseSettingsBytes turns bytes into a zero-filled block, and ApplySettings keeps that raw block
 * and sets each option whose stored value is in range. MakeSaveFolder takes only value 21 of
 * qvsfs.dat to pick the save-folder mode. CopyCommandLine fills the argument slots.
 */
#include "app/settings.h"

#include <cstdio>

#include "app/entry.h"
#include "app/startup.h"
#include "base/byte_reader.h"
#include "core/errors.h"
#include "platform/folders.h"
#include "render/present.h"

namespace {
const char kSettingsFileName[] = "\\qvcfg.dat";
const char kSaveLocationFileName[] = "\\qvsfs.dat";

bool Is01(uint32_t v) { return v == 0 || v == 1; }
}  // namespace

SettingsBlock ParseSettingsBytes(const std::vector<uint8_t>& bytes) {
  SettingsBlock b{};
  ByteReader r(bytes.data(), bytes.size());
  // Values past the end of a short input stay 0, so an empty input gives an all-zero block.
  for (int i = 0; i < kSettingsDwords; ++i) {
    uint32_t v = 0;
    if (r.remaining() >= 4) {
      r.U32(v);
    } else if (r.remaining() > 0) {
      // A partial last value reads as its bytes followed by zeros.
      uint8_t tail[4] = {};
      size_t n = r.remaining();
      r.Bytes(tail, n);
      v = GetU32(tail);
    }
    b[i] = v;
  }
  return b;
}

void ApplySettings(const SettingsBlock& d) {
  g_SettingsDwords = d;
  // A value other than 0 or 1 leaves the option as it was, while g_SettingsDwords still keeps the
  // stored value.
  if (Is01(d[0])) g_MovieOption = static_cast<uint8_t>(d[0]);
  if (Is01(d[2])) g_AllowSse = static_cast<uint8_t>(d[2]);
  if (Is01(d[3])) g_AllowSse2 = static_cast<uint8_t>(d[3]);
  // Only 0 changes anything here: the worker maximum drops to 1.
  if (d[4] == 0) g_WorkerCountMax = 1;
  // Inverted: a stored 0 turns the option on and a stored 1 turns it off.
  if (Is01(d[6])) g_DisplayOption6 = d[6] == 0 ? 1 : 0;
  // Stored 0 to 2 give scale modes 1 to 3 and stored 3 gives mode 0; larger values keep the mode.
  switch (d[7]) {
    case 0: g_ScaleMode = 1; break;
    case 1: g_ScaleMode = 2; break;
    case 2: g_ScaleMode = 3; break;
    case 3: g_ScaleMode = 0; break;
    default: break;
  }
  switch (d[8]) {
    // Levels 0 to 3 give draw levels 3 down to 0; levels 2 and 3 also turn GPU drawing off, and
    // only level 3 clears the mode flag.
    case 0: g_DrawLevel = 3; g_DrawModeFlag = 1; break;
    case 1: g_DrawLevel = 2; g_DrawModeFlag = 1; break;
    case 2: g_DrawLevel = 1; g_DrawModeFlag = 1; g_UseD3D = 0; break;
    case 3: g_DrawLevel = 0; g_DrawModeFlag = 0; g_UseD3D = 0; break;
    default: break;
  }
  // An out-of-range value 8 skips the switch, so this keeps a larger flag left from before at 1.
  if (g_DrawModeFlag > 1) g_DrawModeFlag = 1;
  // Smoothing is off only for level 3; values above 3 leave it alone.
  if (d[8] <= 3) g_SmoothScaling = d[8] == 3 ? 0 : 1;
  if (Is01(d[9])) g_WindowMessageOption9 = static_cast<uint8_t>(d[9]);
  if (Is01(d[12])) g_D3DOption12 = static_cast<uint8_t>(d[12]);
  // Value 1 picks 16-bit textures and 0 picks 32-bit, each with its own format number; any other
  // value keeps the current ones.
  if (d[13] == 1) {
    g_Use16BitTextures = 1;
    g_TextureBits = 16;
    g_TextureFormat = 26;
  } else if (d[13] == 0) {
    g_Use16BitTextures = 0;
    g_TextureBits = 32;
    g_TextureFormat = 21;
  }
  if (Is01(d[14])) g_DitherTextures = static_cast<uint8_t>(d[14]);
  if (Is01(d[22])) g_DisableDwm = static_cast<uint8_t>(d[22]);
  if (d[23] <= 3) g_ScriptSettingValue = static_cast<int32_t>(d[23]);
  // Fixed values.
  g_MaxTileWidth = 512;
  g_MaxTileHeight = 256;
  g_LayerDrawSwitches[0] = 1;
  g_LayerDrawSwitches[1] = 1;
  g_LayerDrawSwitches[2] = 0;
  g_TextureStaging = 0;
  g_SecondD3DSwitch = 0;
}

int LoadSettingsFile() {
  auto bytes = plat::ReadWholeFile(std::string(g_ProgramFolder) + kSettingsFileName);
  if (!bytes) {
    ShowMessageBox(nullptr, "設定データファイル [ qvcfg.dat ] を読み込めませんでした。");
    return -1;
  }
  if (bytes->size() > kSettingsDwords * 4) bytes->resize(kSettingsDwords * 4);
  ApplySettings(ParseSettingsBytes(*bytes));
  return 0;
}

std::string SaveFolderForMode(int mode, const std::string& appData, const std::string& documents) {
  char sub[128];
  std::snprintf(sub, sizeof sub, "\\%s_SaveData\\%s\\save\\", "Tolvane", "Calvorin");
  // A root that is missing (no home folder) leaves the save folder missing (empty): saves then report why.
  switch (mode) {
    case 1: return appData.empty() ? appData : appData + sub;
    case 2: return documents.empty() ? documents : documents + sub;
    case 3: return documents.empty() ? documents : documents + "\\My Games" + sub;
    // Mode 0 and any value outside 1 to 3 give the relative folder save\.
    default: return "save\\";
  }
}

void MakeSaveFolder() {
  auto bytes = plat::ReadWholeFile(std::string(g_ProgramFolder) + kSaveLocationFileName);
  if (bytes) {
    if (bytes->size() > kSettingsDwords * 4) bytes->resize(kSettingsDwords * 4);
    SettingsBlock b = ParseSettingsBytes(*bytes);
    // A missing file, or a value above 3, keeps the current mode.
    if (b[21] <= 3) g_SaveLocationMode = static_cast<uint8_t>(b[21]);
  }
  g_SaveFolder = SaveFolderForMode(g_SaveLocationMode, g_SaveFolderAlt1, g_SaveFolderAlt2);
}

void CopyCommandLine(const std::string& programPath, const std::vector<std::string>& args) {
  g_CommandLineArgs[0] = programPath;
  g_CommandLineCount = 0;
  // Slot 0 is the program path; later slots take the arguments in order, extra arguments are
  // dropped and unused slots emptied, so with three arguments the count is 3.
  for (int i = 1; i < kCommandLineSlots; ++i) {
    if (static_cast<size_t>(i - 1) < args.size()) {
      g_CommandLineArgs[i] = args[i - 1];
      ++g_CommandLineCount;
    } else {
      g_CommandLineArgs[i].clear();
    }
  }
}

int SaveSettingsValue(int32_t value) {
  // The engine keeps the value even when the file cannot take it.
  g_ScriptSettingValue = value;
  std::string path = std::string(g_ProgramFolder) + kSettingsFileName;
  auto bytes = plat::ReadWholeFile(path);
  if (!bytes) {
    ShowMessageBox(nullptr, "設定データファイル [ qvcfg.dat ] を読み込めませんでした。");
    return -1;
  }
  // A short file reads as zeros past its end and is written back with all 32 values; bytes past them stay.
  if (bytes->size() < kSettingsDwords * 4) bytes->resize(kSettingsDwords * 4, 0);
  // Value 23 sits at byte offset 92; outside 0 to 3 the file is written back unchanged.
  if (value >= 0 && value <= 3) PutU32(bytes->data() + 23 * 4, static_cast<uint32_t>(value));
  if (!plat::WriteFileAtomic(path, bytes->data(), bytes->size())) {
    ShowMessageBox(nullptr,
                   "設定データファイルに設定を保存できませんでした。\r\n\r\n"
                   "[ qvcfg.dat ]ファイルが読み取り専用になっている可能性があります。");
    return -1;
  }
  return 0;
}
