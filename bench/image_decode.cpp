// Image decoding: a 1280x720 PNG, JPEG and lossless WebP loaded through the engine's road (the extension lookup,
// the file-access entry and the file I/O thread, the decode thread, the layer record) against decoding the same
// bytes, already in memory, with the library directly, as a plain program does it: into a newly allocated buffer
// of 32-bit pixels (B, G, R, A where the library offers it), the previous picture freed once the new one exists.
// Target: the road costs at most 10% more than the bare decode.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include "app/entry.h"
#include "app/startup.h"
#include "bench/bare_jpeg.h"
#include "bench/bench_support.h"
#include "files/file_access.h"
#include "files/file_io_thread.h"
#include "files/file_lookup.h"
#include "graphics/commands/cg_image.h"
#include "graphics/image_decode.h"
#include "graphics/image_decode_road.h"
#include "graphics/layer_record.h"
#include "pixels/pixel_kernels.h"
#include "platform/backend.h"
#include "plugins/plugin_table.h"
#include "tools/qvmake/image_writers.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Fixture {
  std::string dir;
  std::map<std::string, std::vector<uint8_t>> files;  // by extension
  LayerRecord* layer = nullptr;
  void* picture = nullptr;  // the bare decodes' last picture, and how it is freed
  void (*release)(void*) = nullptr;
};

// A bare decode's new picture replaces the previous one, as a layer's does.
void KeepPicture(Fixture& fx, void* picture, void (*release)(void*)) {
  if (fx.release) fx.release(fx.picture);
  fx.picture = picture;
  fx.release = release;
}

// A picture like a game's: smooth gradients, a few hard-edged shapes, some fine noise, and a transparent border.
RgbaImage Picture() {
  RgbaImage image(kWidth, kHeight);
  std::mt19937 rng(7);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int noise = static_cast<int>(rng() % 9) - 4;
      int r = 40 + x * 180 / kWidth + noise, g = 60 + y * 150 / kHeight + noise, b = 200 - (x + y) * 120 / 2000;
      const int dx = x - 640, dy = y - 360;
      if (dx * dx + dy * dy < 200 * 200) r = 230, g = 200 - (dy & 31), b = 180;
      if ((x / 64 + y / 64) % 7 == 0) b = 40;
      const bool edge = x < 16 || y < 16 || x >= kWidth - 16 || y >= kHeight - 16;
      image.Set(x, y, static_cast<uint8_t>(std::clamp(r, 0, 255)), static_cast<uint8_t>(std::clamp(g, 0, 255)),
                static_cast<uint8_t>(std::clamp(b, 0, 255)), edge ? 0 : 255);
    }
  return image;
}

Fixture& Game() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    fx->dir = std::string(mkdtemp(tmpl.data())) + "/";
    const RgbaImage picture = Picture();
    std::string error;
    fx->files["png"] = EncodePng(picture, PngColour::kRgba, error);
    fx->files["jpg"] = EncodeJpeg(picture, JpegColour::kRgb, 90, error);
    fx->files["webp"] = EncodeWebpLossless(picture, error);
    std::filesystem::create_directories(fx->dir + "cg");
    for (const auto& [ext, bytes] : fx->files) {
      if (bytes.empty()) std::abort();
      std::ofstream(fx->dir + "cg/picture." + ext, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    plat::SetDialogEcho(true);
    GameLocation game;
    std::vector<std::string> rest;
    std::string why;
    if (!LocateGame({fx->dir}, game, rest, why) || !BuildProgramPaths(game)) std::abort();
    InitLocks();
    InitPixelKernels();  // as start-up does: the vector kernels
    LoadPluginDlls();
    StartImageDecodeThread();
    StartFileIoThread();
    fx->layer = AllocLayerRecord();
    return fx;
  }();
  return *f;
}

// The road, as the CG command takes it (ReadCgImageFile): the base name is looked up with the image candidates,
// read through the file I/O thread and decoded on the decode thread into the layer.
bool Road(Fixture& fx, uint8_t code) {
  // Only the wanted extension is tried, so each run reads the file of its own format.
  std::fill(std::begin(g_ImageExtensionOrder), std::end(g_ImageExtensionOrder), 0);
  g_ImageExtensionOrder[0] = code;
  return ReadCgImageFile(fx.layer, "cg\\picture") == 0 && fx.layer->mWidth == kWidth;
}

bool BarePng(Fixture& fx) {
  const std::vector<uint8_t>& file = fx.files["png"];
  spng_ctx* ctx = spng_ctx_new(0);
  size_t size = 0;
  spng_set_png_buffer(ctx, file.data(), file.size());
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  void* out = std::malloc(size);
  const bool ok = out && spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  spng_ctx_free(ctx);
  KeepPicture(fx, out, std::free);
  return ok;
}

using bench::BareJpegDecode;

bool BareJpeg(Fixture& fx) {
  uint8_t* out = BareJpegDecode(fx.files["jpg"]);
  KeepPicture(fx, out, std::free);
  return out != nullptr;
}

void FreeWebp(void* p) { WebPFree(p); }

bool BareWebp(Fixture& fx) {
  const std::vector<uint8_t>& file = fx.files["webp"];
  int w = 0, h = 0;
  uint8_t* out = WebPDecodeBGRA(file.data(), file.size(), &w, &h);
  KeepPicture(fx, out, FreeWebp);
  return out != nullptr;
}

// Each iteration takes the road once and decodes bare once, in alternating order, and times both: the machine's
// drifts then touch both sides alike. The medians of both and their ratio are reported.
void RoadAgainstBare(benchmark::State& state, uint8_t code, bool (*bare)(Fixture&)) {
  Fixture& fx = Game();
  std::vector<double> road, plain;
  bool roadFirst = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool takeRoad = (pass == 0) == roadFirst;
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = takeRoad ? Road(fx, code) : bare(fx);
      const auto t1 = std::chrono::steady_clock::now();
      if (!ok) {
        state.SkipWithError("decode failed");
        return;
      }
      (takeRoad ? road : plain).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    roadFirst = !roadFirst;
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  // The ratio of each iteration's two times as well: a drift of the machine's speed between iterations (a virtual
  // processor slowed by its neighbours for a while) then cancels out, and the quartiles show the spread.
  std::vector<double> pairs;
  for (size_t i = 0; i < road.size() && i < plain.size(); ++i) pairs.push_back(road[i] / plain[i]);
  std::sort(pairs.begin(), pairs.end());
  const double r = median(road), b = median(plain);
  state.counters["road_ms"] = r;
  state.counters["bare_ms"] = b;
  state.counters["ratio"] = b > 0 ? r / b : 0;
  state.counters["pair_q1"] = pairs[pairs.size() / 4];
  state.counters["pair_median"] = pairs[pairs.size() / 2];
  state.counters["pair_q3"] = pairs[pairs.size() * 3 / 4];
}

void BM_Png(benchmark::State& state) { RoadAgainstBare(state, 2, BarePng); }
void BM_Jpeg(benchmark::State& state) { RoadAgainstBare(state, 3, BareJpeg); }
void BM_Webp(benchmark::State& state) { RoadAgainstBare(state, 6, BareWebp); }

BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Webp)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* format : {"Png", "Jpeg", "Webp"}) {
    auto it = reporter.results.find(std::string("BM_") + format);
    if (it == reporter.results.end()) continue;
    auto& c = it->second.counters;
    std::printf(
        "%-4s 1280x720: road %.2f ms, bare decode %.2f ms (medians), ratio %.3f; per iteration %.3f (quartiles %.3f, "
        "%.3f) (target <= 1.10)\n",
        format, double(c["road_ms"]), double(c["bare_ms"]), double(c["ratio"]), double(c["pair_median"]),
        double(c["pair_q1"]), double(c["pair_q3"]));
  }
  StopFileIoThread();
  StopImageDecodeThread();
  std::filesystem::remove_all(Game().dir);
  benchmark::Shutdown();
  return 0;
}
