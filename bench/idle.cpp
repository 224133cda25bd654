// What a still scene costs: the sample game's title screen (only a small prompt blinks) runs for a while, headless
// (also in threaded frame mode) and, when a display is given, on it; its CPU time as a fraction of one core is compared
// with a bare loop that sleeps to a 60 Hz deadline, run in the same rounds. Target: at most 1.5 times the bare loop.
// The time counts from QV_IDLE_WARMUP seconds (2) after the start, so that loading the program and the game is left
// out.
//
// QV_IDLE_SECONDS (10) sets the length of a run, QV_IDLE_ROUNDS (2) the number of interleaved rounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_process.h"

namespace {

// Sleeps to each 60 Hz deadline, as a frame loop with nothing to do.
void BareLoop(double seconds) {
  const int64_t period = 1000000000LL / 60;
  int64_t next = bench::MonotonicNs();
  const int64_t end = next + static_cast<int64_t>(seconds * 1e9);
  while (next < end) {
    next += period;
    timespec t{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }
}

struct Kind {
  std::string name;
  std::vector<std::string> env;
  bool bare = false;
  const char* game = QV_DEMO_GAME;
};

void BM_Idle(benchmark::State& state) {
  const double seconds = bench::EnvNumber("QV_IDLE_SECONDS", 10);
  const int rounds = static_cast<int>(bench::EnvNumber("QV_IDLE_ROUNDS", 2));
  const double warmup = bench::EnvNumber("QV_IDLE_WARMUP", 2);  // start-up left out: the title is reached by then
  const char* display = std::getenv("DISPLAY");
  // SDL's dummy sound driver: a machine without a sound device would otherwise stop the game at its message box.
  std::vector<Kind> kinds = {
      {"bare_loop", {}, true},
      {"headless", {"QVRUN_BACKEND=headless", "DISPLAY=", "SDL_AUDIODRIVER=dummy"}},
      {"threaded", {"QVRUN_BACKEND=headless", "DISPLAY=", "SDL_AUDIODRIVER=dummy"}, false, QV_DEMO_THREADED_GAME}};
  if (display && *display) kinds.push_back({"display", {"QVRUN_BACKEND=sdl", "SDL_AUDIODRIVER=dummy"}});
  const char* other = std::getenv("QV_QVRUN");  // another build of the engine, to compare
  const std::string qvrun = other && *other ? other : QV_QVRUN_BINARY;
  std::map<std::string, std::vector<double>> share;  // CPU time / wall time, per kind
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      for (const Kind& k : kinds) {
        const bench::ChildRun run =
            bench::RunChild({qvrun, k.game}, k.env, seconds, "", k.bare ? BareLoop : nullptr, warmup);
        if (!run.started || run.wallSeconds <= 0) {
          state.SkipWithError("a run did not start");
          return;
        }
        share[k.name].push_back(run.cpuSeconds / run.wallSeconds);
      }
    }
  }
  const double bare = bench::Median(share["bare_loop"]);
  for (const Kind& k : kinds) {
    const std::vector<double>& v = share[k.name];
    state.counters[k.name + "_pct_min"] = 100 * bench::Min(v);
    state.counters[k.name + "_pct_median"] = 100 * bench::Median(v);
    if (!k.bare && bare > 0) state.counters[k.name + "_ratio"] = bench::Median(v) / bare;
  }
  std::printf("\nIdle: CPU time as %% of one core over %.0f s after %.0f s, %d rounds (min / median)\n", seconds,
              warmup, rounds);
  for (const Kind& k : kinds) {
    const std::vector<double>& v = share[k.name];
    std::printf("  %-10s %6.3f %% / %6.3f %%", k.name.c_str(), 100 * bench::Min(v), 100 * bench::Median(v));
    if (!k.bare && bare > 0)
      std::printf("   %.2f x the bare loop (mins: %.2f x; target <= 1.5)", bench::Median(v) / bare,
                  bench::Min(v) / bench::Min(share["bare_loop"]));
    std::printf("\n");
  }
}
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
