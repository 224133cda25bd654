// Fuzz entry: a script file that runs. A small valid game's SYSTEM thread calls into a second script file, which
// loops, opens blocks, stores a position token and starts threads from it, and runs a worker thread that waits in
// milliseconds and jumps to computed labels. The input is the plain image of that second file (the entry scrambles
// it with the game's key, as the compiler does, so that a mutation changes one byte of the code); the game then
// runs some frames on a fake clock (tests/fuzz/script_game_fuzz.h), so that the evaluator, the flow, call and thread
// commands and the position tokens meet damaged code as it runs, not only as it loads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/script_game_fuzz.h"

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

struct Game {
  fuzzgame::ScriptGame game;
  std::vector<uint8_t> plainSub;  // the valid file, unscrambled
};

// Runs the game with `plain` as the second script file. With `check` the run must be the valid game's: no report,
// and the thread started from the position token exists.
void RunWith(Game& g, const std::vector<uint8_t>& plain, bool check) {
  std::vector<uint8_t> file = plain;
  fuzzgame::ScrambleSections(file);
  g.game.dir.Write(kFuzzedFile, file);
  fuzzgame::RunGame(g.game, 0, kFrames, nullptr, [check] {
    if (!check) return;
    const bool again = FindObjectNode(TaskRoot(), "again", 0) != nullptr;
    if (!g_ErrorReportText.empty() || AbortRequested() || !again) {
      std::fprintf(stderr, "the valid game does not run as it should (thread \"again\" %s): %s\n",
                   again ? "made" : "missing", g_ErrorReportText.c_str());
      std::abort();
    }
  });
}

Game& TheGame() {
  static Game g;
  static const bool ready = [] {
    fuzzgame::SetUp(g.game, {{"main.qvs", kMain}, {"sub.qvs", kSub}});
    g.plainSub = *g.game.files.Find(kFuzzedFile);
    fuzzgame::ScrambleSections(g.plainSub);
    RunWith(g, g.plainSub, true);
    return true;
  }();
  (void)ready;
  return g;
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() { return {TheGame().plainSub}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunWith(TheGame(), std::vector<uint8_t>(data, data + size), false);
  return 0;
}
