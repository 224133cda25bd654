// qdg: a 1920x1080 picture in 16 QOI strips, decoded on the strip workers, against the same picture as one QOI
// file decoded on one thread, interleaved in the same run. Target: the strips at least 4x faster on 8 cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "core/runtime_state.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/codecs/qdg_workers.h"
#include "platform/sync.h"
#include "tools/qvmake/qdg_writer.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A picture like a game's: gradients, hard-edged shapes and some noise.
RgbaImage Picture() {
  // Noise comes from a linear congruential step; only bits 24 to 26 are used, giving 0 to 7, and
  // it is XORed into red alone.
  RgbaImage img(kWidth, kHeight);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Tiles of 160 by 120 pixels form diagonal bands, one in three being a shape: tile (0,0) is
      // a shape, and tiles (1,0) and (0,1) are not.
      const bool shape = ((x / 160) + (y / 120)) % 3 == 0;
      const uint8_t n = uint8_t((noise >> 24) & 7);
      img.Set(x, y, uint8_t(shape ? 220 : x * 255 / kWidth) ^ n, uint8_t(y * 255 / kHeight),
              uint8_t(shape ? 40 : (x + y) / 12), 255);
    }
  return img;
}

// Takes its argument by value because nth_element reorders it. With an even count it takes the
// upper middle, e.g. index 2 of 4.
double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_QdgStripsAgainstOneQoi(benchmark::State& state) {
  // Statics build the picture and both files once, on the first call, so the benchmark's repeated
  // calls do not re-encode them.
  static const RgbaImage picture = Picture();
  std::string error;
  // 1080 / 16 = 67 rows per strip; 15 strips hold 1005 rows, so the last strip gets the remaining
  // 75.
  std::vector<QdgStripSpec> strips(16, {kHeight / 16, QdgStripCodec::kQoi});
  strips.back().rows = kHeight - (kHeight / 16) * 15;
  static const std::vector<uint8_t> qdg = BuildQdg(picture, strips, error);
  static const std::vector<uint8_t> qoi = BuildQoi(picture);
  using Clock = std::chrono::steady_clock;
  std::vector<double> strip, single;
  bool stripsFirst = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      // The order swaps every iteration (strips then QOI, then QOI then strips), so neither
      // decoder always runs second with warmer caches.
      const bool takeStrips = (k == 0) == stripsFirst;
      const auto t0 = Clock::now();
      DecodedImage image = takeStrips ? DecodeQdg(qdg) : DecodeQoi(qoi);
      const auto t1 = Clock::now();
      benchmark::DoNotOptimize(image.pixels.get());
      if (!image.decoded()) state.SkipWithError("decode failed");
      (takeStrips ? strip : single).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    stripsFirst = !stripsFirst;
  }
  state.counters["strips_ms"] = Median(strip);
  state.counters["strips_min_ms"] = *std::min_element(strip.begin(), strip.end());
  state.counters["qoi_ms"] = Median(single);
  state.counters["qoi_min_ms"] = *std::min_element(single.begin(), single.end());
  // Above 1 means the strips are faster, e.g. 20 ms for one QOI against 4 ms for the strips gives
  // 5.
  state.counters["speedup"] = Median(single) / Median(strip);
}

BENCHMARK(BM_QdgStripsAgainstOneQoi)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The strip workers run for the whole benchmark run and stop only after the results are printed.
  InitLocks();
  StartQdgWorkers();
  // The reporter keeps each run's counters by name, so main can read them back after the run.
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto it = reporter.results.find("BM_QdgStripsAgainstOneQoi");
  if (it != reporter.results.end()) {
    auto& c = it->second.counters;
    std::printf(
        "qdg 1920x1080: 16 QOI strips %.2f ms (min %.2f), one QOI %.2f ms (min %.2f), medians; speedup %.2f "
        "(target >= 4 on 8 cores)\n",
        double(c["strips_ms"]), double(c["strips_min_ms"]), double(c["qoi_ms"]), double(c["qoi_min_ms"]),
        double(c["speedup"]));
  }
  StopQdgWorkers();
  benchmark::Shutdown();
  return 0;
}
