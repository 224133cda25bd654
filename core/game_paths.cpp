/*
 * Defines where the game is and how its data is stored. kStart records start values that tests can
 * restore. Each path buffer holds kPathMax bytes plus spare room.
 */
#include "core/game_paths.h"

#include "core/reset_for_tests.h"

char g_ProgramPath[kPathMax + 4];
char g_ProgramFolder[kPathMax + 4];
char g_InstanceName[kPathMax + 4];
char g_FolderMutexName[kPathMax + 4];
std::string g_SaveFolderAlt1;
std::string g_SaveFolderAlt2;

uint32_t g_AttachedDataOffset = 0;
uint64_t g_AttachedPackOffset = 0;
uint8_t g_HasAttachedData = 0;
uint8_t g_UsePackFiles = 0;
uint8_t g_ScreenSaverMode = 0;
uint8_t g_RestartOnExit = 0;
// Starts at 1; the UI thread ends it.
std::atomic<uint8_t> g_Running{1};
const StartValues kStart(CoreStartValues(), g_ProgramPath, g_ProgramFolder, g_InstanceName, g_FolderMutexName,
                         g_SaveFolderAlt1, g_SaveFolderAlt2, g_AttachedDataOffset, g_AttachedPackOffset,
                         g_HasAttachedData, g_UsePackFiles, g_ScreenSaverMode, g_RestartOnExit, g_Running);
