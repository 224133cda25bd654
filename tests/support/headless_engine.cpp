/*
 * Brings up a headless engine in the order start-up uses, and takes it down in reverse. The
 * constructor installs the headless backend and connects the engine's entries. Locate finds the
 * game and builds its paths and locks. Start turns on the chosen parts and records each one in
 * started_. Stop, which the destructor also runs, undoes only the recorded parts. Failures are
 * reported with ADD_FAILURE, so the test goes on and the caller sees false.
 */
#include "tests/support/headless_engine.h"

#include <gtest/gtest.h>

#include "app/engine_entries.h"
#include "app/entry.h"
#include "app/settings.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "files/file_io_thread.h"
#include "graphics/image_decode.h"
#include "graphics/system_objects.h"
#include "platform/sync.h"
#include "plugins/plugin_table.h"
#include "script/script_system.h"

HeadlessEngine::HeadlessEngine() {
  backend_ = &plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  ResetErrorsForTests();
  ResetAbortForTests();
  InstallEngineEntries();
}

HeadlessEngine::~HeadlessEngine() { Stop(); }

bool HeadlessEngine::Locate(const std::string& folder, const std::vector<std::string>& args, bool instanceLock) {
  // The folder comes first and the extra arguments after it: folder "g" with args {"-x"} becomes
  // {"g", "-x"}.
  std::vector<std::string> given{folder};
  given.insert(given.end(), args.begin(), args.end());
  std::vector<std::string> rest;
  std::string error;
  if (!LocateGame(given, game_, rest, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  if (!BuildProgramPaths(game_)) {
    ADD_FAILURE() << "the game's paths cannot be built";
    return false;
  }
  if (instanceLock) {
    // Any result other than kAcquired counts as a failure.
    if (g_InstanceMutex.TryAcquire(g_InstanceName) != plat::InstanceLock::kAcquired) {
      ADD_FAILURE() << "the program-file lock is taken";
      return false;
    }
    CopyCommandLine("game", rest);
  }
  // Runs whether or not the program-file lock was taken.
  InitLocks();
  return true;
}

bool HeadlessEngine::Start(const EngineParts& parts) {
  // A part already running is left alone, so a derived fixture can add parts to its base's.
  auto wanted = [](bool want, bool& running) {
    if (!want || running) return false;
    running = true;
    return true;
  };
  if (wanted(parts.plugins, started_.plugins)) LoadPluginDlls();
  if (wanted(parts.decodeThread, started_.decodeThread)) StartImageDecodeThread();
  if (wanted(parts.fileIo, started_.fileIo)) StartFileIoThread();
  if (wanted(parts.windows, started_.windows)) {
    if (CreateWindowRecords() != 0) {
      ADD_FAILURE() << "no window records";
      return false;
    }
    // The size applies only when the windows start here; a later Start with another size leaves it
    // alone.
    g_Windows[0]->mWidth = parts.screenWidth;
    g_Windows[0]->mHeight = parts.screenHeight;
  }
  // A failure here returns before the script tables are started.
  if (wanted(parts.systemObjects, started_.systemObjects) && CreateSystemObjects() != 0) {
    ADD_FAILURE() << "no system objects";
    return false;
  }
  if (wanted(parts.scriptTables, started_.scriptTables)) InitScriptSystemTables();
  return true;
}

void HeadlessEngine::Stop() {
  // The record is copied and then cleared, so a second Stop, such as the destructor's after an
  // explicit one, frees nothing twice.
  const EngineParts parts = started_;
  started_ = EngineParts{};
  if (parts.scriptTables) FreeScriptSystemForTests();
  if (parts.systemObjects) FreeObjectTreesForTests();
  if (parts.windows) FreeWindowRecords();
  if (parts.fileIo) StopFileIoThread();
  if (parts.decodeThread) StopImageDecodeThread();
  if (parts.plugins) FreePluginDlls();
}
