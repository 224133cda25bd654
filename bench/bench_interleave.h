// Interleaved timing of an engine path against its reference: each iteration runs both once, in alternating order,
// so the machine's drifts touch both alike. The counters give the medians and minimums and their ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

template <typename E, typename R>
void Interleave(benchmark::State& state, E&& engine, R&& reference) {
  std::vector<double> a, b;
  bool engineFirst = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool takeEngine = (pass == 0) == engineFirst;
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = takeEngine ? engine() : reference();
      const auto t1 = std::chrono::steady_clock::now();
      if (!ok) {
        state.SkipWithError("a run failed");
        return;
      }
      (takeEngine ? a : b).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    engineFirst = !engineFirst;
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double ma = median(a), mb = median(b);
  const double na = *std::min_element(a.begin(), a.end()), nb = *std::min_element(b.begin(), b.end());
  state.counters["engine_ms"] = ma;
  state.counters["ref_ms"] = mb;
  state.counters["ratio"] = mb > 0 ? ma / mb : 0;
  state.counters["engine_min_ms"] = na;
  state.counters["ref_min_ms"] = nb;
  state.counters["min_ratio"] = nb > 0 ? na / nb : 0;
}

}  // namespace bench
