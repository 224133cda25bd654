// The hot pixel kernels on a 1280-pixel row (block:0, 64 passes per iteration) and a 1280x720 block (block:1),
// each timed against memcpy of the same bytes in the same iterations. The counter x_memcpy is the kernel's time
// over memcpy's (1.0 = as fast as memcpy); the alpha-over family should stay below 2 on the block.
//
// Each kernel runs in the implementation the start-up would install on this machine ("installed"), in SSE2, and as
// the plain loop, all in the SSE set (the settings' default).
#include "pixels/pixel_kernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/pixel_alloc.h"
#include "bench/bench_support.h"
#include "pixels/alpha_ramp.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int32_t kRowBytes = kWidth * 4;

// Three pixel blocks (destination, source, mask) of `rows` rows, with random bytes.
struct Blocks {
  explicit Blocks(int32_t rows) : bytes(static_cast<size_t>(rows) * kRowBytes), rows(rows) {
    dst = static_cast<uint8_t*>(AllocZeroed(bytes));
    src = static_cast<uint8_t*>(AllocZeroed(bytes));
    mask = static_cast<uint8_t*>(AllocZeroed(bytes));
    std::mt19937 rng(1234);
    for (uint8_t* p : {dst, src, mask})
      for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(rng());
  }
  ~Blocks() {
    FreeZeroed(dst);
    FreeZeroed(src);
    FreeZeroed(mask);
  }
  size_t bytes;
  int32_t rows;
  uint8_t* dst;
  uint8_t* src;
  uint8_t* mask;
};

double NowNs() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int32_t RowsOf(const benchmark::State& state) { return state.range(0) ? kHeight : 1; }

// A row is too short to time alone: each iteration makes this many passes over it.
constexpr int kRowPasses = 64;

void BM_Memcpy(benchmark::State& state) {
  Blocks b(RowsOf(state));
  std::vector<uint8_t> scratch(b.bytes);
  int passes = b.rows > 1 ? 1 : kRowPasses;
  for (auto _ : state) {
    for (int p = 0; p < passes; ++p) {
      std::memcpy(scratch.data(), b.src, b.bytes);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * passes * b.bytes));
}

enum Which { kInstalled = 0, kSse2 = 1, kPlain = 2 };

const PixelKernelTable* TableFor(int which) {
  static bool ready = false;
  if (!ready) {
    InitPixelKernels();
    ready = true;
  }
  if (which == kInstalled) return &g_PixelKernels;
  if (which == kSse2) return Sse2Kernels(PixelKernelSet::kSse);
  return &ReferenceKernels(PixelKernelSet::kSse);
}

// Runs one kernel over every row of the block per iteration (or kRowPasses times over the one row), and just before
// it memcpy of the same bytes into a scratch block; both are timed in every iteration, so a busy machine slows both
// alike. The reported time is the kernel's; x_memcpy is the kernel's total time over memcpy's.
template <class RowFn>
void RunRows(benchmark::State& state, RowFn rowFn) {
  const PixelKernelTable* table = TableFor(static_cast<int>(state.range(1)));
  if (!table) {
    state.SkipWithError("no such implementation in this build");
    return;
  }
  Blocks b(RowsOf(state));
  std::vector<uint8_t> scratch(b.bytes);
  int passes = b.rows > 1 ? 1 : kRowPasses;
  double memcpyNs = 0, kernelNs = 0;
  for (auto _ : state) {
    double t0 = NowNs();
    for (int p = 0; p < passes; ++p) {
      std::memcpy(scratch.data(), b.src, b.bytes);
      benchmark::ClobberMemory();
    }
    double t1 = NowNs();
    for (int p = 0; p < passes; ++p) {
      for (int32_t y = 0; y < b.rows; ++y) {
        size_t at = static_cast<size_t>(y) * kRowBytes;
        rowFn(*table, b.dst + at, b.src + at, b.mask + at);
      }
      benchmark::ClobberMemory();
    }
    double t2 = NowNs();
    memcpyNs += t1 - t0;
    kernelNs += t2 - t1;
    state.SetIterationTime((t2 - t1) * 1e-9);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * passes * b.bytes));
  state.counters["x_memcpy"] = kernelNs / memcpyNs;
}

using T = PixelKernelTable;

void BM_Copy(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.copyBytes(d, src, kRowBytes); });
}
void BM_FillPixels(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t*, uint8_t*) { t.fillPixels(d, kRowBytes, 0x80402010u); });
}
void BM_Lerp(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.lerpConst(d, src, 100, kRowBytes); });
}
void BM_AlphaOver(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.alphaOver(d, src, kRowBytes); });
}
void BM_AlphaOverFaded(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.alphaOverFaded(d, src, 200, kRowBytes); });
}
// Masked alpha-over at (T, K): the ramp path (K = 256, also the MMX set's only path), the SSE set's slope path
// (K = 2), and the slope's other loops: slope 1 clamped (T = 100, K = 2), a steeper slope in 16-bit lanes (K = 4) and
// a steep one clamped to its window first (K = 1000).
template <int kTone, int kSlope>
void MaskedAt(benchmark::State& s) {
  BuildAlphaRamp(256, kTone, kSlope);
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t* m) {
    t.alphaOverMasked(d, src, m, kTone, kSlope, kRowBytes);
  });
}
void BM_AlphaOverMaskedRamp(benchmark::State& s) { MaskedAt<128, 256>(s); }
void BM_AlphaOverMaskedSlope(benchmark::State& s) { MaskedAt<128, 2>(s); }
void BM_AlphaOverMaskedSlopeClamped(benchmark::State& s) { MaskedAt<100, 2>(s); }
void BM_AlphaOverMaskedSlopeScaled(benchmark::State& s) { MaskedAt<128, 4>(s); }
void BM_AlphaOverMaskedSlopeSteep(benchmark::State& s) { MaskedAt<128, 1000>(s); }
void BM_AddSat(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.addSat(d, src, kRowBytes); });
}
void BM_AddSrcAlpha(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.addSrcAlpha(d, src, kRowBytes); });
}
void BM_Multiply(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.multiply(d, src, kRowBytes); });
}
void BM_Screen(benchmark::State& s) {
  RunRows(s, [](const T& t, uint8_t* d, uint8_t* src, uint8_t*) { t.screen(d, src, kRowBytes); });
}

// Args: {0 = one row, 1 = 1280x720 block} x {installed, SSE2, plain}.
void KernelArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"block", "impl"})->UseManualTime();
  for (int block : {0, 1})
    for (int which : {kInstalled, kSse2, kPlain}) b->Args({block, which});
}

BENCHMARK(BM_Memcpy)->ArgName("block")->Arg(0)->Arg(1);
BENCHMARK(BM_Copy)->Apply(KernelArgs);
BENCHMARK(BM_FillPixels)->Apply(KernelArgs);
BENCHMARK(BM_Lerp)->Apply(KernelArgs);
BENCHMARK(BM_AlphaOver)->Apply(KernelArgs);
BENCHMARK(BM_AlphaOverFaded)->Apply(KernelArgs);
BENCHMARK(BM_AlphaOverMaskedRamp)->Apply(KernelArgs);
BENCHMARK(BM_AlphaOverMaskedSlope)->Apply(KernelArgs);
BENCHMARK(BM_AlphaOverMaskedSlopeClamped)->Apply(KernelArgs);
BENCHMARK(BM_AlphaOverMaskedSlopeScaled)->Apply(KernelArgs);
BENCHMARK(BM_AlphaOverMaskedSlopeSteep)->Apply(KernelArgs);
BENCHMARK(BM_AddSat)->Apply(KernelArgs);
BENCHMARK(BM_AddSrcAlpha)->Apply(KernelArgs);
BENCHMARK(BM_Multiply)->Apply(KernelArgs);
BENCHMARK(BM_Screen)->Apply(KernelArgs);

}  // namespace

// After the table: the alpha-over family on the block in SSE2 (what a processor without AVX2 runs) and as installed,
// beside the target.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nalpha-over family on the 1280x720 block, time over memcpy's (target < 2.0):\n");
  for (const char* name :
       {"BM_AlphaOver", "BM_AlphaOverFaded", "BM_AlphaOverMaskedRamp", "BM_AlphaOverMaskedSlope",
        "BM_AlphaOverMaskedSlopeClamped", "BM_AlphaOverMaskedSlopeScaled", "BM_AlphaOverMaskedSlopeSteep"}) {
    double x[2] = {0, 0};
    for (int which : {kInstalled, kSse2}) {
      auto it = reporter.byFullName.find(std::string(name) + "/block:1/impl:" + std::to_string(which) + "/manual_time");
      if (it != reporter.byFullName.end()) x[which] = it->second.counters["x_memcpy"];
    }
    std::printf("  %-30s SSE2 %.2f, installed %.2f\n", name + 3, x[1], x[0]);
  }
  benchmark::Shutdown();
  return 0;
}
