// The bilinear presentation scaler, 1280x720 -> 1920x1080, with 1 and 4 pixel workers, against a plain copy of
// the output size measured in the same run. Target: under 4 ms per frame with 4 workers.
#include "pixels/present_scale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "pixels/pixel_workers.h"

namespace {

// The output is 1.5 times the source in each direction: 1280 * 1.5 = 1920 and 720 * 1.5 = 1080.
constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 1920, kDstH = 1080;
// Stays 0 until main measures it before any benchmark runs; while it is 0, RunTimed reports a
// ratio of 0 rather than dividing by zero.
double g_copyMs = 0;  // the reference: one plain copy of the output size

// A fixed seed gives every benchmark and every run the same bytes. The width is widened to size_t
// before multiplying, so 1920 * 1080 * 4 is computed without int overflow.
std::vector<uint8_t> RandomPicture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(1);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

using Clock = std::chrono::steady_clock;

template <typename F>
void RunTimed(benchmark::State& state, F&& frame) {
  // The ratio is this figure over the copy time, e.g. 3.0 against 1.5 gives 2: the frame costs two
  // plain copies of the output.
  const double ms = bench::TimeFrames(state, frame);
  state.counters["ratio_to_copy"] = g_copyMs > 0 ? ms / g_copyMs : 0;
}

// Copies one output frame's worth of bytes through the same timing path, so its own ratio_to_copy
// should sit near 1 and shows how far the two measurements agree.
void BM_PlainCopy(benchmark::State& state) {
  std::vector<uint8_t> a = RandomPicture(kDstW, kDstH), b(a.size());
  RunTimed(state, [&] {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  });
}

void BM_BilinearThreaded(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  // Each Arg starts its own worker count here and stops it after timing, so the 1-worker and
  // 4-worker runs do not share workers.
  StartPixelWorkers(workers);
  std::vector<uint8_t> src = RandomPicture(kSrcW, kSrcH), dst(static_cast<size_t>(kDstW) * kDstH * 4);
  RunTimed(state, [&] {
    // The bilinear calls take the nearest call's arguments, each scaled by 100: 1279 becomes
    // 127900 and 1920 becomes 192000.
    StretchBilinearThreaded(dst.data(), src.data(), 0, 0, (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW, kSrcH,
                            kDstW * 100, kDstH * 100);
    benchmark::DoNotOptimize(dst.data());
  });
  StopPixelWorkers();
  state.counters["workers"] = workers;
}

void BM_BilinearPresent(benchmark::State& state) {
  std::vector<uint8_t> src = RandomPicture(kSrcW, kSrcH), dst(static_cast<size_t>(kDstW) * kDstH * 4);
  RunTimed(state, [&] {
    StretchBilinearPresent(dst.data(), src.data(), 0, 0, (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW, kSrcH,
                           kDstW * 100, kDstH * 100);
    benchmark::DoNotOptimize(dst.data());
  });
}

void BM_NearestThreaded(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  StartPixelWorkers(workers);
  std::vector<uint8_t> src = RandomPicture(kSrcW, kSrcH), dst(static_cast<size_t>(kDstW) * kDstH * 4);
  RunTimed(state, [&] {
    // Whole-pixel arguments: the last source column and row, then the output size.
    StretchNearestThreaded(dst.data(), src.data(), 0, 0, kSrcW - 1, kSrcH - 1, kSrcW, kSrcH, kDstW, kDstH);
    benchmark::DoNotOptimize(dst.data());
  });
  StopPixelWorkers();
}

// The reference copy time: the best of several rounds, so that the ratios rest on a steady figure.
double MeasureCopyMs() {
  std::vector<uint8_t> a = RandomPicture(kDstW, kDstH), b(a.size());
  // Any real round is below this starting value, so the first round always replaces it.
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    // Fifty copies per clock reading spread the clock's own cost; ClobberMemory stops the compiler
    // from merging or dropping the repeated copies.
    for (int i = 0; i < 50; ++i) {
      std::memcpy(b.data(), a.data(), a.size());
      benchmark::DoNotOptimize(b.data());
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 50);
  }
  return best;
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilinearThreaded)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilinearPresent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NearestThreaded)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Measured after the flags are checked and before any benchmark, so every ratio_to_copy divides
  // by the same figure.
  g_copyMs = MeasureCopyMs();
  std::printf("reference: plain copy of 1920x1080x4 bytes = %.3f ms\n", g_copyMs);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
