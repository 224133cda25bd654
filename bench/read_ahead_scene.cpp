// Scene change: ten different 1280x720 pictures (5 PNG, 5 qdg of 16 QOI strips) from a pack loaded into ten layers
// as the CG command loads them (extension lookup, file-access entry, decode), once with nothing prepared and once
// with the ten queued for read-ahead a second earlier, interleaved in the same run. Timed from the first lookup to
// the tenth picture in its layer; the presentation that follows is the same work in both. Target: with read-ahead
// at most a quarter of the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/entry.h"
#include "bench/bench_support.h"
#include "bench/scene_pictures.h"
#include "core/runtime_state.h"
#include "files/file_io_thread.h"
#include "files/file_lookup.h"
#include "files/pack_set.h"
#include "files/read_ahead.h"
#include "graphics/image_decode.h"
#include "graphics/image_decode_road.h"
#include "graphics/layer_record.h"
#include "graphics/read_ahead_thread.h"
#include "pixels/pixel_kernels.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "plugins/plugin_table.h"
#include "tools/qvmake/pack_writer.h"
#include "tools/qvmake/qdg_writer.h"

namespace {

constexpr int kWidth = bench::kSceneWidth, kHeight = bench::kSceneHeight, kPictures = bench::kScenePictures;

RgbaImage Picture(int seed) { return bench::ScenePicture(seed); }

// A backslash path with no extension: ResolveFileExtension has to find the .png or .qdg entry
// stored under "cg/".
std::string Name(int i) { return "cg\\scene" + std::to_string(i); }

struct Fixture {
  std::string dir;
  std::vector<LayerRecord*> layers;
};

// The lambda builds the fixture once, on the first call. main's later call for the directory gets
// the same fixture back.
Fixture& Game() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside tmpl's buffer and returns it. The added "/" lets file
    // names be appended directly.
    fx->dir = std::string(mkdtemp(tmpl.data())) + "/";
    std::vector<PackSourceFile> files;
    std::string error;
    // 720 / 16 = 45 rows exactly, so unlike a 1080-row picture no strip needs extra rows.
    std::vector<QdgStripSpec> strips(16, {kHeight / 16, QdgStripCodec::kQoi});
    for (int i = 0; i < kPictures; ++i) {
      PackSourceFile entry;
      // Odd indices become qdg and even ones PNG, five of each.
      entry.name = "cg/scene" + std::to_string(i) + (i % 2 ? ".qdg" : ".png");
      entry.data = i % 2 ? BuildQdg(Picture(i), strips, error) : EncodePng(Picture(i), PngColour::kRgba, error);
      if (entry.data.empty()) std::abort();
      files.push_back(std::move(entry));
    }
    std::vector<uint8_t> pack;
    if (!BuildPack(files, {}, pack, error)) std::abort();
    std::ofstream(fx->dir + "data.qpf", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    plat::SetDialogEcho(true);
    GameLocation game;
    std::vector<std::string> rest;
    std::string why;
    if (!LocateGame({fx->dir}, game, rest, why) || !BuildProgramPaths(game)) std::abort();
    // Start-up runs in this order; main stops the three threads started here in the reverse order.
    InitLocks();
    InitPixelKernels();
    LoadPluginDlls();
    if (LoadPackIndex() != 0) std::abort();
    StartImageDecodeThread();
    StartFileIoThread();
    StartReadAheadThread();
    // One layer per picture, reused by every pass, so each load replaces the previous pass's
    // picture in the same layer.
    for (int i = 0; i < kPictures; ++i) fx->layers.push_back(AllocLayerRecord());
    return fx;
  }();
  return *f;
}

// The CG commands of the scene: every picture into its layer.
bool LoadScene(Fixture& fx) {
  // Stops at the first picture that cannot be found or loaded, so a false result means the scene
  // is incomplete.
  for (int i = 0; i < kPictures; ++i) {
    LoadedFile located;
    std::string found, name = Name(i);
    if (ResolveFileExtension(located, found, name, kLookupImage) != kLookupFound) return false;
    if (ReadImageIntoLayer(*fx.layers[size_t(i)], located, found, "CG").result != 0) return false;
  }
  return true;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_SceneChange(benchmark::State& state) {
  Fixture& fx = Game();
  using Clock = std::chrono::steady_clock;
  std::vector<double> cold, warm;
  bool coldFirst = true;
  int late = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      // The pass with read-ahead comes first when coldFirst is false, so the two orders alternate
      // from one iteration to the next.
      const bool prepared = (pass == 0) != coldFirst;
      // Emptied before every pass: the cold pass finds nothing left from an earlier pass, and a
      // warm pass has only what this pass queued.
      FreeReadAheadCache();
      if (prepared) {
        for (int i = 0; i < kPictures; ++i) PushReadAheadRequest(0, Name(i), 0);
        // The one-second wait is before t0, so it is not counted in the timed load.
        plat::SleepMs(1000);
        // Counts warm passes whose queue was still not empty after the wait; those passes are
        // still recorded in warm.
        late += PendingReadAheadRequests() > 0;
      }
      const auto t0 = Clock::now();
      if (!LoadScene(fx)) {
        state.SkipWithError("load failed");
        return;
      }
      (prepared ? warm : cold).push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    coldFirst = !coldFirst;
  }
  state.counters["cold_ms"] = Median(cold);
  state.counters["cold_min_ms"] = *std::min_element(cold.begin(), cold.end());
  state.counters["warm_ms"] = Median(warm);
  state.counters["warm_min_ms"] = *std::min_element(warm.begin(), warm.end());
  // Below 1 means read-ahead helps, e.g. 30 ms warm against 150 ms cold gives 0.2, within the 0.25
  // target.
  state.counters["ratio"] = Median(warm) / Median(cold);
  state.counters["late"] = late;
}

// Eight iterations give eight cold and eight warm times; Median then takes index 4, the upper
// middle.
BENCHMARK(BM_SceneChange)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto it = reporter.results.find("BM_SceneChange");
  if (it != reporter.results.end()) {
    auto& c = it->second.counters;
    std::printf(
        "scene of 10 1280x720 pictures: without read-ahead %.2f ms (min %.2f), queued 1 s earlier %.2f ms (min %.2f), "
        "medians; ratio %.3f (target <= 0.25); queues not done in time: %d\n",
        double(c["cold_ms"]), double(c["cold_min_ms"]), double(c["warm_ms"]), double(c["warm_min_ms"]),
        double(c["ratio"]), int(c["late"]));
  }
  // SetAbortAll comes before the threads are stopped, and the temporary directory is removed only
  // after all three have stopped.
  SetAbortAll();
  StopReadAheadThread();
  StopFileIoThread();
  StopImageDecodeThread();
  std::filesystem::remove_all(Game().dir);
  benchmark::Shutdown();
  return 0;
}
