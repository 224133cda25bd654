// The object tree with 4,000 children under one group: creation, lookup by name and by path, re-keying and
// deletion, each in nanoseconds per operation (counter ns_per_op). The reference is std::unordered_map::find over
// the same 4,000 names in the same run; x_ref is an operation's time over that lookup's (1.0 = as fast). Lookups
// should stay well under a microsecond.
#include "objects/object_tree.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/window_record.h"
#include "graphics/layer_record.h"
#include "graphics/system_objects.h"
#include "objects/object_path.h"
#include "platform/headless/headless.h"

namespace {

constexpr int kChildren = 4000;

double NowNs() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct Fixture {
  std::vector<std::string> names;    // layer0000 ...
  std::vector<std::string> paths;    // W0/bench/layer0000 ...
  std::vector<std::string> dotted;   // :W0/bench/./layer0000 ...
  std::vector<ObjectNode*> nodes;
  ObjectNode* group = nullptr;
};

Fixture& Bench() {
  static Fixture f = [] {
    Fixture x;
    plat::InstallHeadlessForTests();
    CreateWindowRecords();
    g_Windows[0]->mWidth = 640;
    g_Windows[0]->mHeight = 480;
    CreateSystemObjects();
    x.group = CreateObjectNode(CgRoot(), "W0/bench", 1, 1);
    for (int i = 0; i < kChildren; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "layer%04d", i);
      x.names.emplace_back(name);
      x.paths.push_back("W0/bench/" + x.names.back());
      x.dotted.push_back(":W0/bench/./" + x.names.back());
    }
    return x;
  }();
  return f;
}

void Populate(Fixture& f, int group) {
  f.nodes.clear();
  for (int i = 0; i < kChildren; ++i) {
    ObjectNode* n = CreateObjectNode(CgRoot(), f.paths[i], group, i);
    GetLayerRecord(n);
    f.nodes.push_back(n);
  }
}

void Clear(Fixture& f) {
  for (ObjectNode* n : f.nodes) ReleaseObjectNode(n);
  f.nodes.clear();
}

// std::unordered_map::find over the same names: the reference of every counter.
double g_refNs = 0;

double MeasureReference() {
  Fixture& f = Bench();
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kChildren; ++i) map.emplace(f.names[i], i);
  double best = 1e300;
  for (int round = 0; round < 20; ++round) {
    double t0 = NowNs();
    for (const std::string& s : f.names) benchmark::DoNotOptimize(map.find(s));
    best = std::min(best, (NowNs() - t0) / kChildren);
  }
  return best;
}

double ReferenceNs() {
  if (g_refNs == 0) g_refNs = MeasureReference();
  return g_refNs;
}

void Report(benchmark::State& state, double totalNs, int64_t ops) {
  double ns = totalNs / static_cast<double>(ops);
  state.counters["ns_per_op"] = ns;
  state.counters["x_ref"] = ns / ReferenceNs();
}

void BM_ReferenceUnorderedMapFind(benchmark::State& state) {
  Fixture& f = Bench();
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kChildren; ++i) map.emplace(f.names[i], i);
  double total = 0;
  int64_t ops = 0;
  for (auto _ : state) {
    double t0 = NowNs();
    for (const std::string& s : f.names) benchmark::DoNotOptimize(map.find(s));
    total += NowNs() - t0;
    ops += kChildren;
  }
  g_refNs = total / static_cast<double>(ops);
  Report(state, total, ops);
}

void BM_Create(benchmark::State& state) {
  Fixture& f = Bench();
  double total = 0;
  int64_t ops = 0;
  for (auto _ : state) {
    double t0 = NowNs();
    for (int i = 0; i < kChildren; ++i) f.nodes.push_back(CreateObjectNode(CgRoot(), f.paths[i], 0, i));
    total += NowNs() - t0;
    ops += kChildren;
    state.PauseTiming();
    Clear(f);
    state.ResumeTiming();
  }
  Report(state, total, ops);
}

// Lookup of each child: 0 by its absolute path, 1 by its name resolved against the current path, 2 by a path
// that goes through the normalisation ("./"). state.range(1): the children are leaves (0) or groups (1).
void BM_Find(benchmark::State& state) {
  Fixture& f = Bench();
  int how = static_cast<int>(state.range(0));
  int group = static_cast<int>(state.range(1));
  Populate(f, group);
  std::string out;
  double total = 0;
  int64_t ops = 0;
  for (auto _ : state) {
    double t0 = NowNs();
    for (int i = 0; i < kChildren; ++i) {
      ObjectNode* n = nullptr;
      if (how == 0) {
        n = FindObjectNode(CgRoot(), f.paths[i], group);
      } else {
        int kind = ResolveObjectPath(out, how == 1 ? f.names[i] : f.dotted[i], "W0/bench", false);
        n = FindObjectNode(CgRoot(), out, group ? 1 : kind);
      }
      benchmark::DoNotOptimize(n);
    }
    total += NowNs() - t0;
    ops += kChildren;
  }
  Report(state, total, ops);
  Clear(f);
}

// Re-keying: every child moves to a random key among the others (the list is walked to its new place).
void BM_Rekey(benchmark::State& state) {
  Fixture& f = Bench();
  Populate(f, 0);
  std::mt19937 rng(7);
  double total = 0;
  int64_t ops = 0;
  for (auto _ : state) {
    double t0 = NowNs();
    for (ObjectNode* n : f.nodes) ChangeNodeSortKey(n, static_cast<DrawOrderKey>(rng() % kChildren));
    total += NowNs() - t0;
    ops += kChildren;
  }
  Report(state, total, ops);
  Clear(f);
}

// Deletion of each child with its record, in creation order.
void BM_Delete(benchmark::State& state) {
  Fixture& f = Bench();
  double total = 0;
  int64_t ops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Populate(f, 0);
    state.ResumeTiming();
    double t0 = NowNs();
    for (ObjectNode* n : f.nodes) ReleaseObjectNode(n);
    total += NowNs() - t0;
    ops += kChildren;
    f.nodes.clear();
  }
  Report(state, total, ops);
}

BENCHMARK(BM_ReferenceUnorderedMapFind);
BENCHMARK(BM_Create);
BENCHMARK(BM_Find)->ArgNames({"how", "group"})->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({1, 1});
BENCHMARK(BM_Rekey);
BENCHMARK(BM_Delete);

}  // namespace

BENCHMARK_MAIN();
