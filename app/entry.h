// Program entry: the game's paths, the single-instance guard, the data block appended to a game's executable,
// and the restart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game_paths.h"
#include "platform/instance_lock.h"

extern plat::InstanceLock g_StartMutex, g_InstanceMutex, g_FolderMutex;
extern const char kStartMutexName[];

// How the game was given on the command line.
struct GameLocation {
  std::string folderDisk;      // UTF-8, absolute, ending in '/'
  std::string programDisk;     // UTF-8: the game's executable, or folderDisk + "qvrun" for a folder game
  bool isExecutable = false;   // a Windows executable that may carry an appended block
  std::string givenGame;       // the GAME argument as given ("" for the current folder)
};

// The usage of the command line: what GAME may be, and where the README is. One line a paragraph: a box wraps it
// to its own width.
std::string UsageText();
// The same for a terminal: every line at most `columns` characters, broken between words.
std::string UsageForTerminal(size_t columns = 80);
// Finds the game from the arguments (GAME is the first argument when it names an existing folder or file; the
// rest are the game's arguments). False with a message in `error` when the game cannot be used.
bool LocateGame(const std::vector<std::string>& args, GameLocation& game, std::vector<std::string>& gameArgs,
                std::string& error);

// Fills the path table from the game location; false (with the message shown) when a path is too long.
bool BuildProgramPaths(const GameLocation& game);
// 1 when a window of the class exists (the start lock is let go, then the running message is shown), else 0.
int ActivateRunningInstance(const char* className);
// Takes one of the game's instance locks. A lock held elsewhere shows the running copy (as
// ActivateRunningInstance); while the holder shows no window it is waited for up to 3 s, and the running message is
// shown when it is still held then. A lock file that cannot be made shows why. Returns the lock's result.
plat::InstanceLock::Result TakeInstanceLock(plat::InstanceLock& lock, const std::string& name, const char* className);
// -1 resource missing (the program must end), 0 no block, 1 block found.
int FindAttachedData(const GameLocation& game);
void ReleaseInstanceHandles();
// Starts the runtime again for the same game; false when it could not be started.
bool RestartProgram();
// Starts the settings tool of the game folder with "/qvcfg".
void StartSettingsTool();

// The whole run: entry, start-up, main loop, shutdown, restart. Returns the process exit status.
int QvMain(int argc, char** argv);
