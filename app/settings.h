// The settings file qvcfg.dat, the save-location file qvsfs.dat, the save folder and the command line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings_values.h"

// Applies the 32 values in dword order, then the fixed values.
void ApplySettings(const SettingsBlock& dwords);
// Reads up to 128 bytes into a zeroed block.
SettingsBlock ParseSettingsBytes(const std::vector<uint8_t>& bytes);

// Reads "\qvcfg.dat" of the program folder; -1 after the message when it cannot be opened.
int LoadSettingsFile();
// Reads qvsfs.dat when it exists and builds g_SaveFolder; never fails.
void MakeSaveFolder();
// The save folder of a mode, from the two special folders (Shift-JIS).
std::string SaveFolderForMode(int mode, const std::string& appData, const std::string& documents);
// Keeps the program path and at most eight arguments (Shift-JIS).
void CopyCommandLine(const std::string& programPath, const std::vector<std::string>& args);
// Sets the scripts' settings value and rewrites dword 23 of qvcfg.dat with it when it is 0..3 (other values stay in
// the engine only); -1 after the message when the file cannot be read or written.
int SaveSettingsValue(int32_t value);
