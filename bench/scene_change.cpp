// Scene change in a running game: a headless game whose script, on a click, shows ten different 1280x720 pictures
// (5 PNG, 5 qdg of 16 QOI strips, from a pack) with CG commands. Timed from the frame that runs the commands to the
// end of the first presented frame that shows all ten, once with nothing prepared and once with the ten queued for
// read-ahead a second earlier, interleaved. Target: with read-ahead at most a quarter of the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_entries.h"
#include "app/entry.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "app/startup.h"
#include "bench/scene_pictures.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "files/read_ahead.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "script/variables.h"
#include "tools/qvmake/game_builder.h"
#include "tools/qvmake/image_writers.h"
#include "tools/qvmake/qdg_writer.h"

namespace {

constexpr int kWidth = bench::kSceneWidth, kHeight = bench::kSceneHeight, kPictures = bench::kScenePictures;
constexpr int kRounds = 8;
constexpr uint32_t kGoVariable = 1000;

RgbaImage Picture(int seed) { return bench::ScenePicture(seed); }

std::string PictureName(int i) { return "cg\\scene" + std::to_string(i); }

// Round r waits for its signal and shows the ten pictures in layers of its own (so that every round loads them anew),
// then waits for another signal and hides them, so that the window is black again before the next round.
std::string Script() {
  // The benchmark sets `go` (the first global variable, id 1000) in place of a click.
  const std::string click = "loop\n  if go == 1\n    go = 0\n    break\n  endif\n  wait frames=1\nendloop\n";
  std::string s = "global int go = 0\nSYSTEM_START:\n";
  for (int r = 0; r < kRounds * 2; ++r) {
    s += click;
    for (int i = 0; i < kPictures; ++i)
      s += "cg name=\"r" + std::to_string(r) + "_" + std::to_string(i) + "\", num=" + std::to_string(10 + i) +
           ", file=\"cg/scene" + std::to_string(i) + "\"\n";
    s += "wait frames=1\n" + click;
    for (int i = 0; i < kPictures; ++i)
      s += "cg name=\"r" + std::to_string(r) + "_" + std::to_string(i) + "\", num=" + std::to_string(10 + i) +
           ", show=0\n";
    s += "wait frames=1\n";
  }
  s += "loop\n  wait frames=1\nendloop\n";
  return s;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bool(f);
}

struct Game {
  std::string root;
  plat::HeadlessBackend* backend = nullptr;
  plat::WindowHandle window = 0;
};

Game& TheGame() {
  static Game* g = [] {
    auto* game = new Game;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    game->root = std::string(mkdtemp(tmpl.data())) + "/";
    const std::string src = game->root + "src/", out = game->root + "game/";
    std::filesystem::create_directories(src + "cg");
    std::filesystem::create_directories(out);
    std::string error;
    std::vector<QdgStripSpec> strips(16, {kHeight / 16, QdgStripCodec::kQoi});
    for (int i = 0; i < kPictures; ++i) {
      const std::vector<uint8_t> bytes =
          i % 2 ? BuildQdg(Picture(i), strips, error) : EncodePng(Picture(i), PngColour::kRgba, error);
      if (bytes.empty() || !WriteFile(src + "cg/scene" + std::to_string(i) + (i % 2 ? ".qdg" : ".png"), bytes))
        std::abort();
    }
    std::ofstream(src + "game.cfg") << "width = " << kWidth << "\nheight = " << kHeight << "\ntitle = scene\n";
    std::ofstream(src + "main.qvs") << Script();
    GameBuildOptions options;
    options.pack = true;
    if (!BuildGameFolder(src, out, options, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    game->backend = &plat::InstallHeadlessForTests();
    // The game's clock moves only as the engine sleeps on it: pacing costs no time in the figures.
    static plat::FakeClock clock(50000);
    clock.Install();
    plat::SetDialogEcho(true);
    InstallEngineEntries();
    GameLocation location;
    std::vector<std::string> rest;
    if (!LocateGame({out}, location, rest, error) || !BuildProgramPaths(location) ||
        g_InstanceMutex.TryAcquire(g_InstanceName) != plat::InstanceLock::kAcquired)
      std::abort();
    CopyCommandLine("game", rest);
    InitLocks();
    if (FindAttachedData(location) != 0 || RunStartUp() != 0) std::abort();
    game->window = g_Windows[0]->mWindow;
    // Pacing is left out: the frame that loads is late anyway, and no render may be skipped.
    g_FrameSkipOn = 0;
    return game;
  }();
  return *g;
}

void Frame() {
  SampleInput();
  if (RunFrameTick() == 1) RequestQuit();
  DrainMessages();
}

// The window shows the last picture's colour at its middle (every round's layers are opaque and cover the window).
bool ShowsScene(Game& game, uint32_t want) {
  uint32_t argb = 0;
  return game.backend->ReadPixel(game.window, kWidth / 2, kHeight / 2, argb) && (argb & 0xFFFFFF) == want;
}

void BM_SceneChangeInTheGame(benchmark::State& state) {
  Game& game = TheGame();
  const RgbaImage last = Picture(kPictures - 1);
  const uint8_t* px = last.At(kWidth / 2, kHeight / 2);
  const uint32_t want = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
  using Clock = std::chrono::steady_clock;
  std::vector<double> cold, warm;
  bool coldFirst = true;
  int late = 0, missing = 0;
  for (int i = 0; i < 20; ++i) Frame();  // the window is shown and active
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool prepared = (pass == 0) != coldFirst;
      FreeReadAheadCache();
      if (prepared) {
        for (int i = 0; i < kPictures; ++i) PushReadAheadRequest(0, PictureName(i), 0);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        late += PendingReadAheadRequests() > 0;
      }
      if (ShowsScene(game, want)) ++missing;  // the window must be black before the click
      StoreVariableNumber(kGoVariable, 0, 1);
      const auto t0 = Clock::now();
      Frame();
      int frames = 1;
      while (!ShowsScene(game, want) && frames < 10) Frame(), ++frames;
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (frames >= 10) ++missing;
      (prepared ? warm : cold).push_back(ms);
      // A second signal hides the scene again.
      for (int i = 0; i < 2; ++i) Frame();
      StoreVariableNumber(kGoVariable, 0, 1);
      for (int i = 0; i < 4; ++i) Frame();
    }
    coldFirst = !coldFirst;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["cold_ms"] = median(cold);
  state.counters["cold_min_ms"] = *std::min_element(cold.begin(), cold.end());
  state.counters["warm_ms"] = median(warm);
  state.counters["warm_min_ms"] = *std::min_element(warm.begin(), warm.end());
  state.counters["ratio"] = median(warm) / median(cold);
  state.counters["late"] = late;
  state.counters["missing"] = missing;
  std::printf(
      "\nscene of 10 1280x720 pictures in a headless game, from the frame that runs the CG commands to the end of "
      "the first presented frame showing them: without read-ahead %.2f ms (min %.2f), queued 1 s earlier %.2f ms "
      "(min %.2f), medians; ratio %.3f (target <= 0.25); queues not done in time: %d; scenes not shown: %d\n",
      median(cold), *std::min_element(cold.begin(), cold.end()), median(warm),
      *std::min_element(warm.begin(), warm.end()), median(warm) / median(cold), late, missing);
}

BENCHMARK(BM_SceneChangeInTheGame)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  RequestQuit();
  for (int i = 0; i < 10 && g_Running; ++i) DrainMessages();
  ShutDownEngine();
  DeleteLocks();
  ReleaseInstanceHandles();
  std::filesystem::remove_all(TheGame().root);
  benchmark::Shutdown();
  return 0;
}
