// Image-data tables: showing 1280x720 entries with alpha in turn (both parts decoded, the alpha plane merged, the
// picture attached to the layer) against libjpeg decoding the same two parts into B, G, R, A buffers.
// Target: at most 1.15x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include "bench/bare_jpeg.h"
#include "bench/bench_interleave.h"
#include "bench/bench_support.h"
#include "graphics/commands/image_data.h"
#include "graphics/layer_record.h"
#include "objects/object_tree.h"
#include "pixels/pixel_kernels.h"
#include "tools/qvmake/image_data_writer.h"
#include "tools/qvmake/image_writers.h"

namespace {

// Times showing image-data entries through the engine against a bare libjpeg decode of the same
// colour and alpha JPEG parts. Game builds one fixture: four entries, each a colour JPEG and a
// grey JPEG carrying alpha, packed into a table that is checked, unscrambled and hung on a layer
// reached through a node. BM_ShowEntries lets bench::Interleave alternate the engine's show with
// the two bare decodes, each side cycling through the entries on its own. main prints the medians,
// minimums and ratios that the reporter kept.
constexpr int kWidth = 1280, kHeight = 720, kEntries = 4;

struct Fixture {
  std::vector<ImageDataEntryParts> parts;
  LayerRecord* layer = nullptr;
  ObjectNode node;
  int next = 0;
  // The bare side's last colour and alpha buffers, freed when the next pair replaces them.
  uint8_t* kept[2] = {};
};

// With alphaAsGreen the alpha ramp goes into green alone, for the grey part; alpha falls from 255
// at x = 640 to 0 at either edge, e.g. x = 0 gives 255 - 640 * 255 / 640 = 0 before noise and
// clamping.
RgbaImage Picture(int seed, bool alphaAsGreen) {
  RgbaImage image(kWidth, kHeight);
  std::mt19937 rng(static_cast<unsigned>(seed));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int n = static_cast<int>(rng() % 9) - 4;
      const int r = std::clamp(40 + x * 180 / kWidth + n + seed * 10, 0, 255),
                g = std::clamp(60 + y * 150 / kHeight + n, 0, 255);
      const int a = std::clamp(255 - std::abs(x - 640) * 255 / 640 + n, 0, 255);
      if (alphaAsGreen)
        image.Set(x, y, 0, static_cast<uint8_t>(a), 0);
      else
        image.Set(x, y, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                  static_cast<uint8_t>((x / 64 + y / 64) % 7 ? 180 : 40));
    }
  return image;
}

Fixture& Game() {
  // Built once on first use and kept for the whole run.
  static Fixture* f = [] {
    auto* fx = new Fixture;
    InitPixelKernels();
    std::string error;
    for (int i = 0; i < kEntries; ++i)
      fx->parts.push_back({EncodeJpeg(Picture(i, false), JpegColour::kRgb, 90, error),
                           EncodeJpeg(Picture(i, true), JpegColour::kGrey, 90, error)});
    std::vector<uint8_t> file = BuildImageDataTable(fx->parts);
    ImageDataHeader h;
    if (!CheckImageDataTable(file, h)) std::abort();
    fx->layer = AllocLayerRecord();
    auto* table = new ImageDataRecord();
    table->fileBlock = new uint8_t[file.size()];
    std::copy(file.begin(), file.end(), table->fileBlock);
    UnscrambleImageDataTable(table->fileBlock, file.size(), h);
    table->entryCount = static_cast<int32_t>(h.entryCount);
    table->alphaFlag = h.alphaFlag;
    table->fileSize = file.size();
    // A 32-byte header is followed by three arrays of entryCount 4-byte values; with 4 entries the
    // colour sizes start at byte 48 and the alpha sizes at byte 64.
    table->offsets = table->fileBlock + 32;
    table->colourSizes = table->offsets + 4 * h.entryCount;
    table->alphaSizes = table->colourSizes + 4 * h.entryCount;
    fx->layer->mImageData = table;
    fx->node.mPayload = fx->layer;
    return fx;
  }();
  return *f;
}

using bench::BareJpegDecode;

void BM_ShowEntries(benchmark::State& state) {
  Fixture& fx = Game();
  int engineEntry = 0, bareEntry = 0;
  bench::Interleave(
      state,
      [&] {
        // A zero return alone is not enough: the layer's width must also match, showing the
        // picture was attached.
        const bool ok = ShowImageDataEntry(&fx.node, engineEntry) == 0 && fx.layer->mWidth == kWidth;
        engineEntry = (engineEntry + 1) % kEntries;
        return ok;
      },
      [&] {
        // The previous pictures are freed once the new ones exist, as the layer's are.
        uint8_t* colour = BareJpegDecode(fx.parts[bareEntry].colour);
        uint8_t* alpha = BareJpegDecode(fx.parts[bareEntry].alpha);
        // Both are null on the first call, and freeing null does nothing.
        std::free(fx.kept[0]);
        std::free(fx.kept[1]);
        fx.kept[0] = colour, fx.kept[1] = alpha;
        bareEntry = (bareEntry + 1) % kEntries;
        return colour && alpha;
      });
}
BENCHMARK(BM_ShowEntries)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto it = reporter.results.find("BM_ShowEntries");
  // Nothing is printed when the benchmark was filtered out of this run.
  if (it != reporter.results.end()) {
    auto& c = it->second.counters;
    std::printf(
        "image-data entry 1280x720 with alpha: show %.2f ms, bare libjpeg %.2f ms (medians), ratio %.3f; "
        "minimums %.2f / %.2f, ratio %.3f (target <= 1.15)\n",
        double(c["engine_ms"]), double(c["ref_ms"]), double(c["ratio"]), double(c["engine_min_ms"]),
        double(c["ref_min_ms"]), double(c["min_ratio"]));
  }
  benchmark::Shutdown();
  return 0;
}
