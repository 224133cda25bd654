// Fuzz entry: a script file that runs. A small valid game's SYSTEM thread calls into a second script file, which
// loops, opens blocks, stores a position token and starts threads from it, and runs a worker thread that waits in
// milliseconds and jumps to computed labels. The input is the plain image of that second file (the entry scrambles
// it with the game's key, as the compiler does, so that a mutation changes one byte of the code); the game then
// runs some frames on a fake clock, so that the evaluator, the flow, call and thread commands and the position
// tokens meet damaged code as it runs, not only as it loads. A fatal report is the engine refusing the input; a
// sanitizer report, a crash or a hang is a finding.
//
// A script that never waits keeps its frame forever (the scheduler has no instruction budget). The game runs in
// debug mode, whose escape from that is the player moving the cursor through the four corners of the screen: the
// backend here does that once a frame has run many instructions, and the offer to stop is answered yes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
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

namespace {

const char kMain[] =
    "global int n = 0\nglobal int m = 0\nglobal int seen = 0\nglobal float f = 1.5\nglobal str s = \"qv\"\n"
    "global str pos = \"\"\nglobal int grid(4, 3) = 1\n"
    "SYSTEM_START:\nthread name=\"worker\", label=\"WORK\", i1=3, f1=2\n"
    "loop\n"
    "  call SUB i1=n, f1=f, s1=s\n"
    "  seen += $result(0)\n"
    "  f = $fresult(0)\n"
    "  wait frames=1\n"
    "endloop\n"
    "IDLE:\nloop\n  wait ms=20\nendloop\n";

// The fuzzed file.
const char kSub[] =
    "local int k = 0\nlocal int again = 0\n"
    "SUB:\n"
    "k = $param(0) % 5\n"
    "loop 4\n"
    "  n += 1\n"
    "  grid(n % 4, k % 3) = grid(n % 4, 1) * 2 + k\n"
    "  if n % 3 == 0\n"
    "    getposition var=pos\n"
    "  elif n % 4 == 1\n"
    "    block\n"
    "      f = f * 1.5 - n\n"
    "      again += 1\n"
    "      if again % 3 != 0\n"
    "        restartblock n=2\n"
    "      endif\n"
    "      if f > 100\n"
    "        exitblock n=2\n"
    "      endif\n"
    "      f = f / 2\n"
    "    endblock\n"
    "  else\n"
    "    continue\n"
    "  endif\n"
    "  s = str(n) + $sparam(0) + str(num(\"0x1F\") - k)\n"
    "  break\n"
    "endloop\n"
    "if $threadname == \"SYSTEM\" && pos != \"\" && n % 5 == 0\n"
    "  thread name=\"again\", label=\"IDLE\", position=pos\n"
    "endif\n"
    "return i1=n * 2, f1=$fparam(0) + f, s1=s\n"
    "WORK:\n"
    "loop\n"
    "  m += $tparam(1)\n"
    "  wait ms=25\n"
    "  if m > 12 || $fparam(0) < 0\n"
    "    m = 0\n"
    "    goto (\"WORK\" + \"END\")\n"
    "  endif\n"
    "endloop\n"
    "WORKEND:\n"
    "labelexists label=\"WORK\", var=k, do\n"
    "endthread\n";

const char kFuzzedFile[] = "qvbin/qvt00001.qbn";
constexpr int kFrames = 20;
constexpr uint32_t kFrameMs = 17;
// Far more instructions than a frame of the valid game runs (about 60).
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

// Scrambles (or unscrambles: the same XOR) every section of a script file image whose header's sizes fit it.
void ScrambleSections(std::vector<uint8_t>& image, const uint8_t key[4]) {
  ByteReader r(image.data(), image.size());
  uint32_t sizes[4];
  if (!r.Seek(qbn::kScriptSectionSizesOffset) || !r.U32(sizes[0]) || !r.U32(sizes[1]) || !r.U32(sizes[2]) ||
      !r.U32(sizes[3]))
    return;
  uint64_t at = qbn::kScriptHeaderSize;
  for (uint32_t size : sizes) {
    if (at + size > image.size()) return;
    qbn::ScrambleSection(image.data() + at, size, key);
    at += size;
  }
}

struct Game {
  TempDir dir;
  plat::FakeClock clock{1000};
  PlayerBackend* backend = nullptr;
  std::vector<uint8_t> plainSub;  // the valid file, unscrambled
  ~Game() { clock.Uninstall(); }
};

uint8_t* Key() {
  static uint8_t key[4];
  qbn::KeyBytesFromWord(kScriptKeyWord, key);
  return key;
}

// One frame of script passes, as the frame tick runs them.
void Frame(Game& game) {
  ++g_FrameCounter;
  game.backend->frameStart = g_InstructionCounter;
  do {
    g_RerunFlags = {0, 0};
    ++g_StepCounter;
    StepAllScriptTasks();
    if (AbortRequested()) return;
  } while (g_RerunFlags[0] != 0 || g_RerunFlags[1] != 0);
}

// Runs the game with `plain` as the second script file, from a fresh start to the end of the frames. With `check`
// the run must be the valid game's: no report, and the thread started from the position token exists.
void RunGame(Game& game, const std::vector<uint8_t>& plain, bool check) {
  std::vector<uint8_t> file = plain;
  ScrambleSections(file, Key());
  game.dir.Write(kFuzzedFile, file);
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
    for (int i = 0; i < kFrames && !AbortRequested(); ++i) {
      game.clock.Advance(kFrameMs);
      Frame(game);
    }
  }
  if (check) {
    const bool again = FindObjectNode(TaskRoot(), "again", 0) != nullptr;
    if (!g_ErrorReportText.empty() || AbortRequested() || !again) {
      std::fprintf(stderr, "the valid game does not run as it should (thread \"again\" %s): %s\n",
                   again ? "made" : "missing", g_ErrorReportText.c_str());
      std::abort();
    }
  }
  FreeScriptSystemForTests();
  FreeObjectTreesForTests();
  // The I/O thread ends with a fatal report; it starts afresh for each run.
  StopFileIoThread();
}

// Brings the engine up as far as the script system, writes the game and runs the valid game once.
void SetUp(Game& game) {
  auto backend = std::make_unique<PlayerBackend>();
  game.backend = backend.get();
  plat::InstallBackend(std::move(backend));
  plat::SetDialogEcho(false);
  InstallEngineEntries();
  GameFiles files;
  std::string error;
  if (!AssembleGame({{"main.qvs", kMain}, {"sub.qvs", kSub}}, AssembleOptions{}, files, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  for (const auto& f : files.files) game.dir.Write(f.first, f.second);
  game.dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  game.plainSub = *files.Find(kFuzzedFile);
  ScrambleSections(game.plainSub, Key());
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
  RunGame(game, game.plainSub, true);
}

Game& TheGame() {
  static Game game;
  static const bool ready = (SetUp(game), true);
  (void)ready;
  return game;
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() { return {TheGame().plainSub}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Game& game = TheGame();
  RunGame(game, std::vector<uint8_t>(data, data + size), false);
  return 0;
}
