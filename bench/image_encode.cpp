// Writing a layer: a 1280x720 B, G, R, A picture encoded into memory by the engine's encoders (PNG level 5, JPEG
// quality 90, WebP quality 90) against the bare libraries encoding the same picture with the same settings from
// the pixel order each takes best (libspng R, G, B, A; libjpeg and libwebp B, G, R, A).
// Target: at most 1.1x each.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <webp/encode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include "bench/bench_interleave.h"
#include "bench/bench_support.h"
#include "graphics/codecs/image_encoders.h"

namespace {

// Size of the one picture every encoder gets; rows are kWidth * 4 bytes with no padding between
// them.
constexpr int kWidth = 1280, kHeight = 720;

// The same picture in two channel orders, so neither bare library has to convert pixels inside its
// timed call.
struct Pictures {
  std::vector<uint8_t> bgra, rgba;
};

const Pictures& Picture() {
  // Built once, on the first call, and never freed, so it lives for the whole run; the fixed seed
  // 7 gives the same noise and so the same picture on every run.
  static Pictures* p = [] {
    auto* pics = new Pictures;
    pics->bgra.resize(size_t(kWidth) * kHeight * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* px = pics->bgra.data() + (size_t(y) * kWidth + x) * 4;
        // rng() % 9 is 0 to 8, so n is -4 to +4: a little noise on the red and green ramps.
        const int n = static_cast<int>(rng() % 9) - 4;
        // Red (byte 2 of B, G, R, A) rises with x: 40 + n at x = 0 and 40 + 1279 * 180 / 1280 =
        // 219 (plus n) at the last column; the clamp keeps the sum within a byte.
        px[2] = static_cast<uint8_t>(std::clamp(40 + x * 180 / kWidth + n, 0, 255));
        // Green rises with y in the same way, from 60 to 60 + 719 * 150 / 720 = 209 (plus n).
        px[1] = static_cast<uint8_t>(std::clamp(60 + y * 150 / kHeight + n, 0, 255));
        // Blue is flat over 64 x 64 tiles: 40 where the tile's column plus row is a multiple of 7
        // (tile 0,0 gives 0), 180 elsewhere.
        px[0] = static_cast<uint8_t>((x / 64 + y / 64) % 7 ? 180 : 40);
        // A transparent band 16 pixels wide along the top and left edges, so the alpha channel is
        // not constant.
        px[3] = (x < 16 || y < 16) ? 0 : 255;
      }
    pics->rgba = pics->bgra;
    // Swapping bytes 0 and 2 of each pixel turns B, G, R, A into R, G, B, A.
    for (size_t i = 0; i < pics->rgba.size(); i += 4) std::swap(pics->rgba[i], pics->rgba[i + 2]);
    return pics;
  }();
  return *p;
}

// Succeeds only on status 0 with non-empty output; the output is released inside the call, so both
// sides pay for freeing their buffer.
bool EnginePng() {
  EncodedFile out;
  bool ihdr = false;
  const bool ok = EncodePngFile(Picture().bgra.data(), kWidth, kHeight, 5, out, ihdr) == 0 && out.size > 0;
  FreeEncoded(out);
  return ok;
}
bool BarePng() {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 5);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
  spng_ihdr ihdr{};
  // 8 bits per channel with alpha, which matches the R, G, B, A layout of Picture().rgba.
  ihdr.width = kWidth, ihdr.height = kHeight, ihdr.bit_depth = 8, ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  const std::vector<uint8_t>& rgba = Picture().rgba;
  int r = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  // The buffer is requested only after a successful encode; libspng hands it to the caller, which
  // is why std::free releases it.
  void* buf = r == 0 ? spng_get_png_buffer(ctx, &size, &r) : nullptr;
  std::free(buf);
  spng_ctx_free(ctx);
  return buf != nullptr;
}

bool EngineJpeg() {
  EncodedFile out;
  const bool ok = EncodeJpegFile(Picture().bgra.data(), kWidth, kHeight, 90, out) == 0 && out.size > 0;
  FreeEncoded(out);
  return ok;
}
bool BareJpeg() {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // With the standard error manager, a libjpeg error ends the process rather than returning here.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // libjpeg allocates buf and sets size itself when compression finishes.
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = kWidth, cinfo.image_height = kHeight;
  // JCS_EXT_BGRA with 4 components lets libjpeg-turbo read B, G, R, A directly; jpeg_set_defaults
  // must come after this, because it derives its defaults from in_color_space.
  cinfo.input_components = 4, cinfo.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&cinfo);
  // TRUE keeps the quantisation tables within baseline limits.
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const uint8_t* px = Picture().bgra.data();
  // One row per call; jpeg_write_scanlines advances next_scanline, which ends the loop after row
  // 719.
  while (cinfo.next_scanline < cinfo.image_height) {
    // JSAMPROW is a non-const pointer type, hence the const_cast on the shared picture.
    JSAMPROW row = const_cast<JSAMPROW>(px + size_t(cinfo.next_scanline) * kWidth * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(buf);
  // size holds the byte count that jpeg_finish_compress produced.
  return size > 0;
}

bool EngineWebp() {
  EncodedFile out;
  // Here success is a positive return value, unlike the PNG and JPEG calls, which return 0.
  const bool ok = EncodeWebpFile(Picture().bgra.data(), kWidth, kHeight, 90, out) > 0;
  FreeEncoded(out);
  return ok;
}
bool BareWebp() {
  WebPConfig config;
  // Defaults first, then the effort method, the quality and the alpha quality are overridden.
  WebPConfigInit(&config);
  config.method = 6;
  config.quality = 90;
  config.alpha_quality = 100;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.width = kWidth, pic.height = kHeight;
  // Copies the pixels into the picture's own storage, which WebPPictureFree releases below.
  WebPPictureImportBGRA(&pic, Picture().bgra.data(), kWidth * 4);
  WebPMemoryWriter w;
  WebPMemoryWriterInit(&w);
  // WebPMemoryWrite appends each encoded chunk to w, which grows as needed.
  pic.writer = WebPMemoryWrite, pic.custom_ptr = &w;
  const bool ok = WebPEncode(&config, &pic) && w.size > 0;
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&w);
  return ok;
}

// Each benchmark alternates the engine call and the bare call; main later reads the engine_ms,
// ref_ms, ratio and min_ratio counters these leave.
void BM_Png(benchmark::State& state) { bench::Interleave(state, EnginePng, BarePng); }
void BM_Jpeg(benchmark::State& state) { bench::Interleave(state, EngineJpeg, BareJpeg); }
void BM_Webp(benchmark::State& state) { bench::Interleave(state, EngineWebp, BareWebp); }
// Wall-clock time, and at least 3 seconds per benchmark, so each side gets many runs.
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Webp)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The reporter keeps each run's results, so the summary lines can be printed after all runs have
  // finished.
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* format : {"Png", "Jpeg", "Webp"}) {
    auto it = reporter.results.find(std::string("BM_") + format);
    // A benchmark left out by a filter has no result and gets no summary line.
    if (it == reporter.results.end()) continue;
    auto& c = it->second.counters;
    std::printf(
        "%-4s encode 1280x720: engine %.2f ms, bare %.2f ms (medians), ratio %.3f; minimums ratio %.3f "
        "(target <= 1.10)\n",
        format, double(c["engine_ms"]), double(c["ref_ms"]), double(c["ratio"]), double(c["min_ratio"]));
  }
  benchmark::Shutdown();
  return 0;
}
