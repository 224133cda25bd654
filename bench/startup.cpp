// Start-up time: from process start to the first presented frame of the sample game, headless and (when a display
// is given) on it, against a trivial program in the same rounds: its start to main (headless), and its start to
// its first frame in an SDL window of the same size (display). Target: the first frame under 100 ms on the display.
//
// The game's settings want GPU drawing, so its start makes a GL context (under Xvfb Mesa's llvmpipe, tens of ms);
// a copy of the game whose settings choose CPU drawing shows what the start costs without it.
//
// QV_STARTUP_ROUNDS (10) sets the number of interleaved rounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_process.h"

namespace {

struct Kind {
  std::string name;
  std::vector<std::string> argv, env;
  std::string until;
};

// A copy of the game whose settings file chooses CPU drawing (dword 8 = 2); empty when it cannot be made.
std::string CpuDrawingCopy(const std::string& game) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path copy = fs::temp_directory_path(ec) / "qvbench-startup-cpu";
  fs::remove_all(copy, ec);
  fs::copy(game, copy, fs::copy_options::recursive, ec);
  if (ec) return {};
  std::fstream cfg(copy / "qvcfg.dat", std::ios::in | std::ios::out | std::ios::binary);
  const char two[4] = {2, 0, 0, 0};
  if (!cfg.seekp(32) || !cfg.write(two, 4)) return {};
  return copy.string();
}

void BM_Startup(benchmark::State& state) {
  const int rounds = static_cast<int>(bench::EnvNumber("QV_STARTUP_ROUNDS", 10));
  const char* display = std::getenv("DISPLAY");
  const bool onDisplay = display && *display;
  const char* other = std::getenv("QV_QVRUN");  // another build of the engine, to compare
  const std::string qvrun = other && *other ? other : QV_QVRUN_BINARY;
  // SDL's dummy sound driver: a machine without a sound device would otherwise stop the game at its message box.
  std::vector<Kind> kinds = {
      {"reference_main", {QV_STARTUP_REFERENCE, "--main-only"}, {}, "main at"},
      {"qvrun_headless",
       {qvrun, QV_DEMO_GAME},
       {"QVRUN_BACKEND=headless", "DISPLAY=", "QVRUN_TRACE_FIRST_FRAME=1", "SDL_AUDIODRIVER=dummy"},
       "first frame at"},
  };
  if (onDisplay) {
    kinds.push_back({"reference_window", {QV_STARTUP_REFERENCE}, {}, "window at"});
    kinds.push_back({"qvrun_display",
                     {qvrun, QV_DEMO_GAME},
                     {"QVRUN_BACKEND=sdl", "QVRUN_TRACE_FIRST_FRAME=1", "SDL_AUDIODRIVER=dummy"},
                     "first frame at"});
    const std::string cpuGame = CpuDrawingCopy(QV_DEMO_GAME);
    if (!cpuGame.empty())
      kinds.push_back({"qvrun_display_cpu",
                       {qvrun, cpuGame},
                       {"QVRUN_BACKEND=sdl", "QVRUN_TRACE_FIRST_FRAME=1", "SDL_AUDIODRIVER=dummy"},
                       "first frame at"});
  }
  std::map<std::string, std::vector<double>> ms;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      for (const Kind& k : kinds) {
        const bench::ChildRun run = bench::RunChild(k.argv, k.env, 10.0, k.until);
        const int64_t at = bench::TimeInLine(run.line);
        if (!run.started || at < 0) {
          state.SkipWithError(("no first frame from " + k.name).c_str());
          return;
        }
        ms[k.name].push_back(static_cast<double>(at - run.startNs) / 1e6);
      }
    }
  }
  for (const Kind& k : kinds) {
    state.counters[k.name + "_ms_min"] = bench::Min(ms[k.name]);
    state.counters[k.name + "_ms_median"] = bench::Median(ms[k.name]);
  }
  std::printf("\nStart-up: process start to first frame, %d rounds (min / median ms)\n", rounds);
  for (const Kind& k : kinds)
    std::printf("  %-17s %7.1f / %7.1f\n", k.name.c_str(), bench::Min(ms[k.name]), bench::Median(ms[k.name]));
  auto ratio = [&](const char* a, const char* b) {
    std::printf("  %s / %s: %.2f (mins: %.2f)\n", a, b, bench::Median(ms[a]) / bench::Median(ms[b]),
                bench::Min(ms[a]) / bench::Min(ms[b]));
  };
  ratio("qvrun_headless", "reference_main");
  if (onDisplay) {
    ratio("qvrun_display", "reference_window");
    std::printf("  target: qvrun_display under 100 ms (median %.1f ms)\n", bench::Median(ms["qvrun_display"]));
    if (ms.count("qvrun_display_cpu"))
      std::printf("  with CPU drawing chosen in the settings (no GL context): median %.1f ms\n",
                  bench::Median(ms["qvrun_display_cpu"]));
  }
}
BENCHMARK(BM_Startup)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
