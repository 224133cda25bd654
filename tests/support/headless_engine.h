// A headless engine for the tests, brought up piece by piece as start-up does and taken down again in reverse: the
// headless backend with quiet dialogs, no earlier reports or abort, the layers connected, the game's paths, the
// locks, and whichever threads and tables the test asks for.
#pragma once

#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/headless/headless.h"

struct EngineParts {
  bool plugins = false;        // the plug-in modules
  bool decodeThread = false;   // the image decode thread
  bool fileIo = false;         // the file I/O thread
  bool windows = false;        // the window records; window 0 is screenWidth x screenHeight
  bool systemObjects = false;  // the object roots and default groups (needs windows)
  bool scriptTables = false;   // the script system's tables
  int screenWidth = 640, screenHeight = 480;
};

class HeadlessEngine {
 public:
  // The headless backend (dialogs not echoed), forgotten reports and abort flag, the layers connected.
  HeadlessEngine();
  ~HeadlessEngine();
  HeadlessEngine(const HeadlessEngine&) = delete;
  HeadlessEngine& operator=(const HeadlessEngine&) = delete;

  // Makes `folder` the game with its paths built as the entry builds them, and the locks. With `instanceLock` it
  // also takes the program-file lock and keeps `args` as the game's command line, as the entry does before
  // start-up. False (with a test failure) when the folder cannot be the game.
  bool Locate(const std::string& folder, const std::vector<std::string>& args = {}, bool instanceLock = false);
  // Starts the parts not yet running, in start-up's order; false (with a test failure) when one fails.
  bool Start(const EngineParts& parts);
  // Stops what Start started, in reverse order (the destructor does it too).
  void Stop();

  plat::HeadlessBackend& backend() { return *backend_; }
  // The game as Locate found it.
  const GameLocation& game() const { return game_; }

 private:
  plat::HeadlessBackend* backend_ = nullptr;
  EngineParts started_;
  GameLocation game_;
};
