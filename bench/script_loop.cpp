// The script engine's speed on an assembled script that loops 10 million times over integer additions, an array
// element store and a comparison (six commands per pass: three assignments, the comparison's block, its end and
// the loop's end), run by the real scheduler in one turn. Counters: ns_per_command over every executed command,
// ns_per_pass per loop pass, x_ref that pass's time over the same work written as a plain C++ loop in the same run,
// and allocs_per_pass, the heap allocations made while the script ran (a good evaluator needs none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/system_objects.h"
#include "objects/object_tree.h"
#include "platform/headless/headless.h"
#include "script/command_list.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_system.h"
#include "script/script_task.h"
#include "script/variables.h"
#include "tools/qvmake/assembler.h"

// Every heap allocation of the process is counted: the script's turn must make none.
std::atomic<uint64_t> g_allocations{0};
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, n);
}
}

namespace {

constexpr int64_t kPasses = 10000000;
constexpr int64_t kCommandsPerPass = 6;
// Besides the passes: the loop's begin, "done = 1", the idle loop's begin and its wait.
constexpr int64_t kCommandsOutside = 4;

const char kScript[] =
    "global int sum = 0\nglobal int i = 0\nglobal int arr(100) = 0\nglobal int done = 0\n"
    "SYSTEM_START:\nwait frames=1\n"
    "RUN:\nloop 10000000\n  sum += i\n  arr(i % 100) = sum\n  i += 1\n  if i < 0\n    break\n  endif\nendloop\n"
    "done = 1\nloop\n  wait frames=1\nendloop\n";

double NowNs() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct Game {
  ScriptTask* task = nullptr;
  uint32_t runPc = 0;
  uint32_t sum = 0, i = 0, done = 0;
};

Game& Setup() {
  static Game g = [] {
    Game x;
    plat::InstallHeadlessForTests();
    CreateWindowRecords();
    g_Windows[0]->mWidth = 64;
    g_Windows[0]->mHeight = 64;
    CreateSystemObjects();
    InitScriptSystemTables();
    AssembledGame game;
    std::string error;
    if (!AssembleScripts({{"loop.qvs", kScript}}, game, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    GameFiles files = WriteGameFiles(game, {});
    auto span = [&](const std::string& name) {
      const std::vector<uint8_t>* f = files.Find(name);
      return std::span<const uint8_t>(f->data(), f->size());
    };
    SetScriptKeyWord(0);
    AssembleOptions o;
    SetScriptKeyWord(o.keyWord ? o.keyWord : 0x6B3D9A27);
    ParseErrorTextTable(span("qvbin/qve.qbn"));
    ParseCommandList(span("qvbin/qvc.qbn"));
    ParseScriptTableHeader(span("qvbin/qvt.qbn"));
    ParseScriptFileList(span("qvbin/qvt_list.qbn"));
    SetVariableList(span("qvbin/qvv.qbn"));
    InitScriptVariables(-1);
    ParseLabelList(span("qvbin/qvl.qbn"));
    if (LoadScriptFileFromBytes(0, span("qvbin/qvt00000.qbn")) != 0) std::exit(1);
    ObjectNode* node = CreateObjectNode(TaskRoot(), "SYSTEM", 0, 0);
    x.task = NewScriptTask(node);
    x.task->mRootFlag = 1;
    MoveTaskToFile(*x.task, 0);
    x.runPc = g_LabelTable[FindLabel("RUN", 3)].command;
    x.sum = game.variableIds.at("sum");
    x.i = game.variableIds.at("i");
    x.done = game.variableIds.at("done");
    return x;
  }();
  return g;
}

double g_refNsPerPass = 0;

// The same work as a plain C++ loop.
double ReferencePass() {
  int64_t sum = 0, i = 0;
  int64_t arr[100] = {};
  double t0 = NowNs();
  for (int64_t n = 0; n < kPasses; ++n) {
    sum += i;
    arr[i % 100] = sum;
    ++i;
    benchmark::DoNotOptimize(arr);
    if (i < 0) break;
  }
  benchmark::DoNotOptimize(sum);
  return (NowNs() - t0) / static_cast<double>(kPasses);
}

void BM_ReferencePlainLoop(benchmark::State& state) {
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    total += ReferencePass();
    ++runs;
  }
  g_refNsPerPass = total / static_cast<double>(runs);
  state.counters["ns_per_pass"] = g_refNsPerPass;
}

void BM_ScriptLoop(benchmark::State& state) {
  Game& g = Setup();
  if (g_refNsPerPass == 0) g_refNsPerPass = ReferencePass();
  double total = 0;
  int64_t runs = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StoreVariableNumber(g.sum, 0, 0);
    StoreVariableNumber(g.i, 0, 0);
    StoreVariableNumber(g.done, 0, 0);
    g.task->mPc = g.runPc;
    g.task->mLoopDepth = g.task->mBlockDepth = 0;
    g.task->mFrameWait = 0;
    ++g_StepCounter;
    state.ResumeTiming();
    uint64_t before = g_allocations.load();
    double t0 = NowNs();
    StepAllScriptTasks();
    total += NowNs() - t0;
    allocations += g_allocations.load() - before;
    ++runs;
    if (ReadElementAsInt(g.done, 0) != 1 || ReadElementAsInt(g.i, 0) != kPasses) {
      state.SkipWithError(g_ErrorReportText.empty() ? "the script did not finish" : g_ErrorReportText.c_str());
      return;
    }
  }
  double perRun = total / static_cast<double>(runs);
  double perPass = perRun / static_cast<double>(kPasses);
  state.counters["ns_per_command"] = perRun / static_cast<double>(kPasses * kCommandsPerPass + kCommandsOutside);
  state.counters["ns_per_pass"] = perPass;
  state.counters["x_ref"] = perPass / g_refNsPerPass;
  state.counters["allocs_per_pass"] = static_cast<double>(allocations) / static_cast<double>(runs * kPasses);
}

BENCHMARK(BM_ReferencePlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
