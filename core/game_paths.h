// Where the game is: its program path and folder, the save folders, the names the instance locks derive from, and
// how its data is stored (loose files, packs, a block appended to its executable).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kPathMax = 260;  // longest path the 261-byte buffers hold

extern char g_ProgramPath[kPathMax + 4];      // Shift-JIS, lower-cased, '\'-separated
extern char g_ProgramFolder[kPathMax + 4];    // lower-cased, '\'-separated, ending in '\'
extern char g_InstanceName[kPathMax + 4];     // g_ProgramPath with '\' turned into ':'
extern char g_FolderMutexName[kPathMax + 4];  // g_ProgramFolder with '\' turned into ':'
extern std::string g_SaveFolderAlt1;          // application-data folder (Shift-JIS)
extern std::string g_SaveFolderAlt2;          // documents folder (Shift-JIS)

extern uint32_t g_AttachedDataOffset;  // 0 resource missing, 4 no block
extern uint64_t g_AttachedPackOffset;
extern uint8_t g_HasAttachedData;
extern uint8_t g_UsePackFiles;
extern uint8_t g_ScreenSaverMode;
extern uint8_t g_RestartOnExit;
extern std::atomic<uint8_t> g_Running;  // the UI thread ends it; the paused frame thread looks
