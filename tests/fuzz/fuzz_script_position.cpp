// Fuzz entry: a script position token, as a thread is given one back (scripts keep tokens in text variables, and
// so in save data). A small valid game runs a few frames; then the worker thread is put at the token's position and
// the game runs on (tests/fuzz/script_game_fuzz.h), so that the stacks, loops and return addresses a token makes
// are used, not only read. The seeds are the tokens of the game's own threads, deep inside a call, a block and a
// loop in the second file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_position.h"
#include "script/script_task.h"
#include "tests/fuzz/script_game_fuzz.h"

namespace {

const char kMain[] =
    "global int n = 0\n"
    "SYSTEM_START:\n"
    "thread name=\"worker\", label=\"WORK\"\n"
    "loop\n"
    "  call SUB i1=n\n"
    "  n += $result(0)\n"
    "  wait frames=1\n"
    "endloop\n"
    "WORK:\n"
    "loop 1000\n"
    "  n -= 1\n"
    "  wait ms=25\n"
    "endloop\n"
    "endthread\n";

const char kSub[] =
    "local int k = 0\n"
    "SUB:\n"
    "block\n"
    "  loop 3\n"
    "    k += $param(0) % 7\n"
    "    if k > 5\n"
    "      exitblock\n"
    "    endif\n"
    "    wait frames=1\n"
    "  endloop\n"
    "endblock\n"
    "return i1=k\n";

constexpr int kWarmUp = 3;
constexpr int kFrames = 20;

fuzzgame::ScriptGame& TheGame() {
  static fuzzgame::ScriptGame game;
  static const bool ready = (fuzzgame::SetUp(game, {{"main.qvs", kMain}, {"sub.qvs", kSub}}), true);
  (void)ready;
  return game;
}

ScriptTask* Task(const char* name) { return TaskOf(FindObjectNode(TaskRoot(), name, 0)); }

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (int warmUp = 1; warmUp <= kWarmUp + 1; ++warmUp) {
    fuzzgame::RunGame(
        TheGame(), warmUp, 0,
        [&seeds] {
          for (const char* name : {"SYSTEM", "worker"}) {
            if (const ScriptTask* t = Task(name)) {
              const std::string token = EncodeScriptPosition(*t);
              seeds.emplace_back(token.begin(), token.end());
            }
          }
          return false;
        },
        nullptr);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  fuzzgame::RunGame(
      TheGame(), kWarmUp, kFrames,
      [token] {
        ScriptTask* worker = Task("worker");
        // A refused token leaves the task as it was: the game runs on without it.
        return worker && DecodeScriptPosition(token, worker, "thread") > 0;
      },
      nullptr);
  return 0;
}
