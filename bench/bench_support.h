// Helpers the benchmark programs share: a reporter that keeps every run for the summary printed after the table,
// and the per-frame timing of the frame benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Prints the usual table and keeps the last run of each benchmark, by its name without arguments ("BM_Png") and
// by its whole name ("BM_PackIndexOf/1000").
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      results[name.substr(0, name.find('/'))] = r;
      byFullName[name] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Run> results;
  std::map<std::string, Run> byFullName;
};

// Runs `frame` once per iteration and sets the counter ms_per_frame to its mean wall time; returns that mean.
template <typename F>
double TimeFrames(benchmark::State& state, F&& frame) {
  using Clock = std::chrono::steady_clock;
  double totalMs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    frame();
    totalMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  const double ms = state.iterations() > 0 ? totalMs / static_cast<double>(state.iterations()) : 0;
  state.counters["ms_per_frame"] = ms;
  return ms;
}

}  // namespace bench
