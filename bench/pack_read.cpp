// Pack reading: the index of a 10,000-entry pack (target: built in under 10 ms) and the throughput of reading
// every stored entry through the file-access entry and the I/O thread, against reading the same bytes from one
// plain file with read() in the same run (target: at least half of it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/startup.h"
#include "bench/bench_support.h"
#include "files/file_access.h"
#include "files/file_io_thread.h"
#include "files/pack_set.h"
#include "platform/backend.h"
#include "plugins/plugin_table.h"
#include "tools/qvmake/pack_writer.h"

namespace {

// main's summary and the check after LoadPackIndex both compare against this count.
constexpr int kEntries = 10000;

// names and sizes are in the order the entries were written, which is also the order of their
// bytes in plain.bin; totalBytes is their sum.
struct Fixture {
  std::string dir;
  std::vector<std::string> names;
  std::vector<uint32_t> sizes;
  uint64_t totalBytes = 0;
};

Fixture& Game() {
  // Built once and never freed: the temporary folder, plain.bin, the pack, and then the engine's
  // game setup, in that order, with the I/O thread started before the index is loaded.
  static Fixture* f = [] {
    auto* fx = new Fixture;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder.
    fx->dir = std::string(mkdtemp(tmpl.data())) + "/";
    // The fixed seed gives the same sizes and the same bytes on every run.
    std::mt19937 rng(42);
    std::vector<PackSourceFile> files(kEntries);
    std::ofstream plain(fx->dir + "plain.bin", std::ios::binary);
    for (int i = 0; i < kEntries; ++i) {
      PackSourceFile& e = files[i];
      char name[64];
      // Entries cycle through 40 chapter folders; entry 41 is cg/chapter01/image00041.png.
      std::snprintf(name, sizeof name, "cg/chapter%02d/image%05d.png", i % 40, i);
      e.name = name;
      // 4 KB to 28 KB, as small images and scripts are.
      e.data.resize(4096 + rng() % (24 * 1024));
      for (auto& b : e.data) b = static_cast<uint8_t>(rng());
      // plain.bin gets the same bytes, back to back and in entry order, so the reference reads
      // exactly what the pack stores.
      plain.write(reinterpret_cast<const char*>(e.data.data()), static_cast<std::streamsize>(e.data.size()));
      // The names are kept in the form PackLookupName returns, which is what LoadFile is given
      // below.
      fx->names.push_back(PackLookupName(name));
      fx->sizes.push_back(static_cast<uint32_t>(e.data.size()));
      fx->totalBytes += e.data.size();
    }
    plain.close();
    std::vector<uint8_t> pack;
    std::string error;
    if (!BuildPack(files, {}, pack, error)) std::abort();
    std::ofstream(fx->dir + "data.qpf", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));

    plat::SetDialogEcho(true);
    GameLocation game;
    std::vector<std::string> rest;
    std::string why;
    if (!LocateGame({fx->dir}, game, rest, why) || !BuildProgramPaths(game)) std::abort();
    InitLocks();
    LoadPluginDlls();
    StartFileIoThread();
    // No benchmark can run unless the index loads and holds all 10,000 entries.
    if (LoadPackIndex() != 0 || g_PackEntryTotal != kEntries) std::abort();
    return fx;
  }();
  return *f;
}

void BM_PackIndexBuild(benchmark::State& state) {
  // The one-time setup runs before timing starts, so each iteration times only the reset and the
  // rebuild of the index.
  Game();
  for (auto _ : state) {
    ResetPackSetForTests();
    if (LoadPackIndex() != 0) state.SkipWithError("index failed");
  }
  state.counters["entries"] = static_cast<double>(g_PackEntryTotal);
}

// The game folder of the benchmarks that read; the index benchmarks below switch to their own and back.
void UseGameFolder(const std::string& dir) {
  GameLocation game;
  std::vector<std::string> rest;
  std::string why;
  // Every later benchmark depends on these paths, so a failure here ends the process.
  if (!LocateGame({dir}, game, rest, why) || !BuildProgramPaths(game)) std::abort();
}

// A game of one pack with `entries` tiny entries: building its index is all the work, so the time per entry shows
// whether indexing grows faster than the entry count.
std::map<int, std::string>& IndexGameFolders() {
  // One folder per entry count, so each pack is built once and reused by repeated runs; main
  // deletes them at the end.
  static std::map<int, std::string> folders;
  return folders;
}

const std::string& IndexGameFolder(int entries) {
  std::map<int, std::string>& folders = IndexGameFolders();
  auto it = folders.find(entries);
  if (it != folders.end()) return it->second;
  std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench-index-XXXXXX").string();
  const std::string dir = std::string(mkdtemp(tmpl.data())) + "/";
  std::vector<PackSourceFile> files(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    char name[64];
    // 500 part folders; each entry holds 8 copies of i's low byte, so entry 300 holds 44.
    std::snprintf(name, sizeof name, "script/part%03d/line%06d.txt", i % 500, i);
    files[static_cast<size_t>(i)].name = name;
    files[static_cast<size_t>(i)].data.assign(8, static_cast<uint8_t>(i));
  }
  std::vector<uint8_t> pack;
  std::string error;
  if (!BuildPack(files, {}, pack, error)) std::abort();
  std::ofstream(dir + "data.qpf", std::ios::binary)
      .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  // A reference into a std::map stays valid when other keys are inserted later.
  return folders[entries] = dir;
}

void BM_PackIndexOf(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  Game();
  // Switches to the small-entry game, then restores the main game and loads its index again, so
  // the read benchmarks still find the 10,000-entry pack.
  UseGameFolder(IndexGameFolder(entries));
  for (auto _ : state) {
    ResetPackSetForTests();
    // The count check makes sure the index really came from this folder's pack.
    if (LoadPackIndex() != 0 || g_PackEntryTotal != static_cast<uint32_t>(entries)) state.SkipWithError("index failed");
  }
  UseGameFolder(Game().dir);
  ResetPackSetForTests();
  if (LoadPackIndex() != 0) std::abort();
}

void BM_ReadPackEntries(benchmark::State& state) {
  Fixture& fx = Game();
  for (auto _ : state) {
    for (const std::string& name : fx.names) {
      LoadedFile f;
      // A nonzero status ends the benchmark, since later reads would time a broken state.
      if (LoadFile(f, name, 1, 1) != 0) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(f.data.get());
    }
  }
  // Each iteration reads every entry, so the bytes equal totalBytes per iteration, the same figure
  // the plain-file benchmark uses.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fx.totalBytes));
}

// The reference: the same bytes, entry by entry, from one plain file, each into its own fresh block.
void BM_ReadPlainFile(benchmark::State& state) {
  Fixture& fx = Game();
  for (auto _ : state) {
    // Reopened in each iteration; reading in the order of sizes follows the order the bytes were
    // written.
    int fd = open((fx.dir + "plain.bin").c_str(), O_RDONLY);
    for (uint32_t size : fx.sizes) {
      // A fresh block per entry, so the reference also pays for one allocation per entry.
      auto* block = static_cast<uint8_t*>(std::malloc(size));
      if (read(fd, block, size) != static_cast<ssize_t>(size)) state.SkipWithError("short read");
      benchmark::DoNotOptimize(block);
      std::free(block);
    }
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fx.totalBytes));
}

BENCHMARK(BM_PackIndexBuild)->Unit(benchmark::kMillisecond);
// Three sizes, each ten times the last, show whether the time per entry grows.
BENCHMARK(BM_PackIndexOf)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Wall-clock time, because the reading is done on the I/O thread, and CPU time on this thread
// would not include it.
BENCHMARK(BM_ReadPackEntries)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadPlainFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& r = reporter.results;
  if (r.count("BM_PackIndexBuild")) {
    const auto& run = r["BM_PackIndexBuild"];
    // The adjusted time is in the run's own unit; dividing by the unit's multiplier gives seconds,
    // and * 1e3 gives milliseconds.
    double ms = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    std::printf("index of %d entries: %.2f ms (target < 10 ms)\n", kEntries, ms);
  }
  auto msOf = [&](const std::string& name) {
    // Runs with an argument are found by their full name, such as BM_PackIndexOf/1000.
    const auto& run = reporter.byFullName[name];
    return run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
  };
  if (reporter.byFullName.count("BM_PackIndexOf/1000") && reporter.byFullName.count("BM_PackIndexOf/100000")) {
    const double small = msOf("BM_PackIndexOf/1000"), large = msOf("BM_PackIndexOf/100000");
    std::printf(
        "index of 1k entries: %.3f ms, 10k: %.2f ms, 100k: %.2f ms (target < 15 ms); per entry at 100k "
        "over 1k: %.2f (target <= 1.3)\n",
        small, msOf("BM_PackIndexOf/10000"), large, small > 0 ? (large / 100000) / (small / 1000) : 0.0);
  }
  if (r.count("BM_ReadPackEntries") && r.count("BM_ReadPlainFile")) {
    // bytes_per_second is the counter that SetBytesProcessed produces.
    double pack = r["BM_ReadPackEntries"].counters["bytes_per_second"];
    double plain = r["BM_ReadPlainFile"].counters["bytes_per_second"];
    std::printf("stored entries: %.0f MB/s, plain read(): %.0f MB/s, ratio %.2f (target >= 0.5)\n", pack / 1e6,
                plain / 1e6, plain > 0 ? pack / plain : 0.0);
  }
  // The I/O thread is stopped before the folders it reads from are deleted.
  StopFileIoThread();
  std::filesystem::remove_all(Game().dir);
  for (const auto& [entries, dir] : IndexGameFolders()) std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
