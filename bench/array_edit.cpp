// Insert and delete at element 0 of a script array, as the array edit command does them: a 4,000,000-element
// integer array and a 1,000,000-element string array. The reference is memmove of the same element storage (the
// 8-byte elements, or the text handles) up and back by one element in the same run. Targets: integers within 1.5x
// of the reference, strings within 3x (texts move as handles; none is copied).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_interleave.h"
#include "script/compiled_format.h"
#include "script/variables.h"

namespace {

constexpr uint32_t kIntId = qbn::kFirstOrdinaryVariable;
constexpr uint32_t kTextId = qbn::kFirstOrdinaryVariable + 1;

void MakeArrays() {
  static bool made = false;
  if (made) return;
  made = true;
  AllocVariableTable(kTextId + 1);
  ScriptVariable& ints = g_VariableTable[kIntId];
  ints.mDimCount = 1;
  ints.mDims[0] = 4000000;
  MakeIntArray(kIntId, 7);
  ScriptVariable& texts = g_VariableTable[kTextId];
  texts.mDimCount = 1;
  texts.mDims[0] = 1000000;
  MakeStringArray(kTextId, "a text of some length", 21);
}

void InsertDeleteAtZero(benchmark::State& state, uint32_t id, size_t elementBytes) {
  MakeArrays();
  const ScriptVariable& v = g_VariableTable[id];
  const size_t count = static_cast<size_t>(v.mCount);
  std::vector<char> reference(count * elementBytes, 1);
  bench::Interleave(
      state,
      [&] {
        InsertVariableElement(id, 0);
        DeleteVariableElement(id, 0);
        benchmark::ClobberMemory();
        return true;
      },
      [&] {
        std::memmove(reference.data() + elementBytes, reference.data(), (count - 1) * elementBytes);
        std::memmove(reference.data(), reference.data() + elementBytes, (count - 1) * elementBytes);
        benchmark::ClobberMemory();
        return true;
      });
}

void BM_IntArrayInsertDelete(benchmark::State& state) { InsertDeleteAtZero(state, kIntId, sizeof(int64_t)); }
void BM_StringArrayInsertDelete(benchmark::State& state) { InsertDeleteAtZero(state, kTextId, sizeof(char*)); }

BENCHMARK(BM_IntArrayInsertDelete)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringArrayInsertDelete)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
