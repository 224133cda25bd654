// A small game for the fuzz entries that run scripts: assembled from sources into a game folder, brought up as far
// as the script system, and run frame by frame on a fake clock. A fatal report is the engine refusing the input; a
// sanitizer report, a crash or a hang is a finding.
//
// A script that never waits keeps its frame forever (the scheduler has no instruction budget). The game runs in
// debug mode, whose escape from that is the player moving the cursor through the four corners of the screen: the
// backend here does that once a frame has run many instructions, and the offer to stop is answered yes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/engine_entries.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "base/byte_reader.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "files/file_io_thread.h"
#include "files/format_keys.h"
#include "graphics/system_objects.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "script/compiled_format.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_system.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/assembler.h"

namespace fuzzgame {

constexpr uint32_t kFrameMs = 17;
// Far more instructions than a frame of the valid games runs (about 60).
constexpr uint64_t kPatientInstructions = 16384;

// The headless backend with a player watching: once a frame has run long, the cursor visits the corners in turn
// (the scheduler looks every 1,024 instructions).
class PlayerBackend : public plat::HeadlessBackend {
 public:
  bool GetCursorPos(plat::WindowHandle window, int& x, int& y) override {
    x = g_DesktopWidth / 2;
    y = g_DesktopHeight / 2;
    if (g_InstructionCounter - frameStart > kPatientInstructions) {
      const int corner = static_cast<int>(++corners % 4);
      x = corner & 1 ? g_DesktopWidth - 1 : 0;
      y = corner & 2 ? g_DesktopHeight - 1 : 0;
    }
    // The scheduler adds the client area's place on the screen, which is the window's own and not the record's
    // noted position: the window opens centred on the desktop, and a script may move it.
    plat::ScreenRect client;
    if (GetClientRect(window, client)) {
      x -= client.x;
      y -= client.y;
    }
    return true;
  }
  uint64_t frameStart = 0;  // the instruction count when the frame began
  uint64_t corners = 0;
};

inline const uint8_t* Key() {
  static uint8_t key[4];
  qbn::KeyBytesFromWord(kScriptKeyWord, key);
  return key;
}

// Scrambles (or unscrambles: the same XOR) every section of a script file image whose header's sizes fit it.
inline void ScrambleSections(std::vector<uint8_t>& image) {
  ByteReader r(image.data(), image.size());
  uint32_t sizes[4];
  if (!r.Seek(qbn::kScriptSectionSizesOffset) || !r.U32(sizes[0]) || !r.U32(sizes[1]) || !r.U32(sizes[2]) ||
      !r.U32(sizes[3]))
    return;
  uint64_t at = qbn::kScriptHeaderSize;
  for (uint32_t size : sizes) {
    if (at + size > image.size()) return;
    qbn::ScrambleSection(image.data() + at, size, Key());
    at += size;
  }
}

struct ScriptGame {
  TempDir dir;
  plat::FakeClock clock{1000};
  PlayerBackend* backend = nullptr;
  GameFiles files;
  ~ScriptGame() { clock.Uninstall(); }
};

// One frame of script passes, as the frame tick runs them.
inline void Frame(ScriptGame& game) {
  ++g_FrameCounter;
  game.backend->frameStart = g_InstructionCounter;
  do {
    g_RerunFlags = {0, 0};
    ++g_StepCounter;
    StepAllScriptTasks();
    if (AbortRequested()) return;
  } while (g_RerunFlags[0] != 0 || g_RerunFlags[1] != 0);
}

// Runs the game from a fresh start: `started` is called once the script system has started and `warmUp` frames
// have run (false ends the run there), then `frames` more frames run, and `ended` is called before the script
// system is taken down again.
inline void RunGame(ScriptGame& game, int warmUp, int frames, const std::function<bool()>& started,
                    const std::function<void()>& ended) {
  ResetErrorsForTests();
  ResetAbortForTests();
  {
    std::lock_guard<std::mutex> lk(game.backend->mutex);
    game.backend->messageBoxes.clear();
    game.backend->errorDialogs.clear();
  }
  ResetMainLoopForTests();
  InitScriptSystemTables();
  StartFileIoThread();
  if (CreateSystemObjects() != 0) std::abort();
  SetScriptKeyWord(kScriptKeyWord);
  g_DebugMode = 1;
  if (StartScriptSystem() == 0) {
    int i = 0;
    for (; i < warmUp && !AbortRequested(); ++i) {
      game.clock.Advance(kFrameMs);
      Frame(game);
    }
    if (!AbortRequested() && (!started || started())) {
      for (i = 0; i < frames && !AbortRequested(); ++i) {
        game.clock.Advance(kFrameMs);
        Frame(game);
      }
    }
  }
  if (ended) ended();
  FreeScriptSystemForTests();
  FreeObjectTreesForTests();
  // The I/O thread ends with a fatal report; it starts afresh for each run.
  StopFileIoThread();
}

// Assembles the sources into the game's folder (with its settings file) and brings the engine up as far as the
// script system, with the game's window on the desktop.
inline void SetUp(ScriptGame& game, const std::vector<ScriptSource>& sources) {
  auto backend = std::make_unique<PlayerBackend>();
  game.backend = backend.get();
  plat::InstallBackend(std::move(backend));
  plat::SetDialogEcho(false);
  InstallEngineEntries();
  std::string error;
  if (!AssembleGame(sources, AssembleOptions{}, game.files, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  for (const auto& f : game.files.files) game.dir.Write(f.first, f.second);
  game.dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  GameLocation location;
  std::vector<std::string> rest;
  if (!LocateGame({game.dir.path()}, location, rest, error) || !BuildProgramPaths(location)) {
    std::fprintf(stderr, "the game cannot be located: %s\n", error.c_str());
    std::abort();
  }
  InitLocks();
  game.clock.Install();
  if (CreateWindowRecords() != 0) std::abort();
  g_Windows[0]->mWidth = 640;
  g_Windows[0]->mHeight = 480;
  // The game's window, for the scheduler's look at the cursor, on a desktop as start-up finds it.
  plat::WindowDesc desc;
  desc.className = "qvfuzz";
  g_Windows[0]->mWindow = plat::CreateWindow(desc);
  if (!g_Windows[0]->mWindow) std::abort();
  g_DesktopWidth = game.backend->desktop.width;
  g_DesktopHeight = game.backend->desktop.height;
}

}  // namespace fuzzgame
