// The CG resizes and rotations of a 1280x720 picture against pixman doing the same kind of work in the same run:
// nearest for methods 10 and the rotation kernels, bilinear for 21, 41 and job 51, separable cubic and Lanczos-2
// for 31 and 51. Rounds are interleaved; each line gives the min and median milliseconds of both and their ratio.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pixels/cg_band_jobs.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_workers.h"
#include "pixels/present_scale.h"
#include "pixels/resample_filters.h"
#include "pixels/rotate_kernels.h"

namespace {

using Clock = std::chrono::steady_clock;
// The source size of every case; the pixman scales divide it by the destination size.
constexpr int kW = 1280, kH = 720;

// A fixed-seed linear congruential generator, so every run gets the same pixels; each byte is bits
// 16-23 of the state.
std::vector<uint8_t> RandomPicture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  uint32_t s = 7;
  for (auto& b : p) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
  return p;
}

// Wall time of a single call in milliseconds, on the steady clock.
double TimeMs(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// pixman drawing src (kW x kH) into a dw x dh destination through `t`, with a filter.
struct PixmanJob {
  pixman_image_t* src = nullptr;
  pixman_image_t* dst = nullptr;
  int dw = 0, dh = 0;
  // PIXMAN_OP_SRC overwrites the dw x dh destination area with the transformed, filtered source,
  // so no blending cost is included.
  void Run() const { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, dw, dh); }
};

// Pixman transforms map destination to source coordinates, so the factor is source over
// destination: 1280 / 1920 = 0.667 for the 1920x1080 upscale.
void Scale(pixman_image_t* src, int dw, int dh) {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kW) / dw), pixman_double_to_fixed(double(kH) / dh));
  pixman_image_set_transform(src, &t);
}

// The same kernel serves as reconstruction and sampling filter on both axes, with 4 subsample bits
// each; the parameter array is freed once it is set on the image.
void Separable(pixman_image_t* src, int dw, int dh, pixman_kernel_t kernel) {
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(&n, pixman_double_to_fixed(double(kW) / dw),
                                                                      pixman_double_to_fixed(double(kH) / dh), kernel,
                                                                      kernel, kernel, kernel, 4, 4);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  free(params);
}

struct Row {
  Row(std::string n, std::function<void()> o, std::function<void()> r, int t = 1)
      : name(std::move(n)), ours(std::move(o)), reference(std::move(r)), threads(t) {}
  std::string name;
  std::function<void()> ours;
  std::function<void()> reference;
  int threads = 1;  // the calling thread plus threads - 1 pixel workers
  // Times of each timed run: a for ours, b for the pixman reference.
  std::vector<double> a, b;
};

// Both need a non-empty vector; every row gets one time per round, and rounds is at least 1.
// Median takes the upper middle of an even count.
double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  InitPixelKernels();  // as the engine does at start-up: the processor's vector kernels
  int rounds = 7;
  std::string only;  // --only=TEXT: just the cases whose name holds TEXT (for profiling one case)
  for (int i = 1; i < argc; ++i) {
    // Values below 1 are raised to 1, so every row gets at least one time.
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
  }
  std::vector<uint8_t> src = RandomPicture(kW, kH);
  // Our kernels write dst and pixman writes ref, so the two never share output memory; both are
  // sized for the largest destination.
  std::vector<uint8_t> dst(static_cast<size_t>(1920) * 1081 * 4), ref(dst.size());
  // psrc uses src's memory in place and is shared by every pixman case, so each reference closure
  // sets its transform and filter again before drawing.
  pixman_image_t* psrc =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(src.data()), kW * 4);
  std::vector<Row> rows;

  for (auto [dw, dh] : {std::pair{1920, 1080}, std::pair{640, 360}}) {
    const std::string size = std::to_string(dw) + "x" + std::to_string(dh);
    auto pdst = pixman_image_create_bits(PIXMAN_a8r8g8b8, dw, dh, reinterpret_cast<uint32_t*>(ref.data()), dw * 4);
    // A kernel below 0 selects the plain filter; otherwise a separable convolution with that
    // kernel replaces it, and filter is unused.
    auto pix = [=](pixman_filter_t filter, int kernel) {
      return [=] {
        Scale(psrc, dw, dh);
        if (kernel >= 0)
          Separable(psrc, dw, dh, static_cast<pixman_kernel_t>(kernel));
        else
          pixman_image_set_filter(psrc, filter, nullptr, 0);
        PixmanJob{psrc, pdst, dw, dh}.Run();
      };
    };
    uint8_t* d = dst.data();
    const uint8_t* s = src.data();
    // The nearest, bilinear and area cases run with 1 and 4 threads; bicubic and Lanczos-2 below
    // run only on the calling thread.
    for (int workers : {1, 4}) {
      const std::string w = " threads=" + std::to_string(workers);
      rows.push_back({"10 nearest " + size + w,
                      [=] { StretchNearestThreaded(d, s, 0, 0, kW - 1, kH - 1, kW, kH, dw, dh); },
                      pix(PIXMAN_FILTER_NEAREST, -1), workers});
      // Our bilinear call takes the source edges and destination sizes multiplied by 100.
      rows.push_back(
          {"21 bilinear " + size + w,
           [=] { StretchBilinearThreaded(d, s, 0, 0, (kW - 1) * 100, (kH - 1) * 100, kW, kH, dw * 100, dh * 100); },
           pix(PIXMAN_FILTER_BILINEAR, -1), workers});
      rows.push_back({"41 area " + size + w,
                      [=] {
                        // Two values per destination column, scaled by 256: column c's source
                        // position, and that of c plus half a column. Example, dw 640 and c 1: 256
                        // x 127900 / 63900 gives 512, and 384 x 127900 / 63900 gives 768. They are
                        // rebuilt inside the timed call, so that cost counts.
                        std::vector<int32_t> cols(static_cast<size_t>(dw) * 2);
                        for (int c = 0; c < dw; ++c) {
                          cols[2 * c] = static_cast<int32_t>(int64_t{256} * c * (kW - 1) * 100 / ((dw - 1) * 100));
                          cols[2 * c + 1] =
                              static_cast<int32_t>((int64_t{256} * c + 128) * (kW - 1) * 100 / ((dw - 1) * 100));
                        }
                        ResizeJobParams p;
                        p.dst = d;
                        p.src = s;
                        p.endColumn = dw;
                        p.srcRight100 = (kW - 1) * 100;
                        p.srcBottom100 = (kH - 1) * 100;
                        p.srcRowLength = kW;
                        p.srcHeight = kH;
                        p.dstWidth100 = dw * 100;
                        p.dstHeight100 = dh * 100;
                        p.columnPairs = cols.data();
                        PostResizeJob(p, dh);
                      },
                      pix(PIXMAN_FILTER_BILINEAR, -1), workers});
    }
    // Compared with pixman's separable cubic convolution; the nearest filter passed in is unused
    // because a kernel is given.
    rows.push_back({"31 bicubic " + size, [=] { ResizeRows(d, dw, dh, s, kW, 0, 0, kW, kH); },
                    pix(PIXMAN_FILTER_NEAREST, PIXMAN_KERNEL_CUBIC)});
    rows.push_back({"51 lanczos2 " + size, [=] { ResizeFiltered(d, dw, dh, s, kW, 0, 0, kW, kH); },
                    pix(PIXMAN_FILTER_NEAREST, PIXMAN_KERNEL_LANCZOS2)});
  }
  // Rotation by 30 degrees about the centre, same size.
  auto protDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(ref.data()), kW * 4);
  // The transform moves the centre to the origin, rotates by the cosine and sine of pi / 6, and
  // moves it back, giving a turn about the picture's centre.
  auto rotate = [=](pixman_filter_t filter) {
    return [=] {
      pixman_transform_t t;
      pixman_transform_init_translate(&t, pixman_int_to_fixed(-kW / 2), pixman_int_to_fixed(-kH / 2));
      pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(M_PI / 6)),
                              pixman_double_to_fixed(std::sin(M_PI / 6)));
      pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(kW / 2), pixman_int_to_fixed(kH / 2));
      pixman_image_set_transform(psrc, &t);
      pixman_image_set_filter(psrc, filter, nullptr, 0);
      PixmanJob{psrc, protDst, kW, kH}.Run();
    };
  };
  // Raw pointers into the vectors are captured by value; the vectors live until main returns,
  // after every row has run.
  uint8_t* d = dst.data();
  const uint8_t* s = src.data();
  rows.push_back(
      {"rotate 3000 kernel 11", [=] { RotatePixelsKernel11(d, s, kW, kH, 3000); }, rotate(PIXMAN_FILTER_NEAREST)});
  rows.push_back(
      {"rotate 3000 kernel 12", [=] { RotatePixelsKernel12(d, s, kW, kH, 3000); }, rotate(PIXMAN_FILTER_NEAREST)});
  // Only the rotation job gets 1 and 4 threads; the two kernel cases run on the calling thread.
  for (int workers : {1, 4})
    rows.push_back({"rotate 3000 job 51 threads=" + std::to_string(workers),
                    [=] {
                      RotateJobParams p;
                      p.dst = d;
                      p.src = s;
                      p.srcWidth = kW;
                      p.srcHeight = kH;
                      p.centerX = kW / 2;
                      p.centerY = kH / 2;
                      p.angle = 3000;
                      p.dstWidth = kW;
                      // Posts the rotation job for destination rows 0 to kH with these parameters.
                      PostPixelJobs(kJobRotate, 0, kH, &p);
                    },
                    rotate(PIXMAN_FILTER_BILINEAR), workers});

  // --only keeps just the rows whose name contains the text; if none is left, the program returns
  // 1.
  if (!only.empty())
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name.find(only) == std::string::npos; }),
        rows.end());
  if (rows.empty()) return 1;
  // Worker start-up is not part of a measurement: the pool is set up first, and each case runs once untimed.
  for (int round = 0; round < rounds; ++round)
    for (Row& r : rows) {
      // The pool is rebuilt only when the row's thread count differs from the running workers;
      // threads 1 stops them and starts none.
      if (PixelWorkerCount() != r.threads - 1) {
        StopPixelWorkers();
        if (r.threads > 1) StartPixelWorkers(r.threads - 1);
      }
      // Which of the two goes first alternates from round to round, so that neither always follows the previous
      // case's work (caches, clock speed) while the other finds the state it left itself.
      if (round % 2 == 0) {
        r.ours();
        r.a.push_back(TimeMs(r.ours));
      }
      r.reference();
      r.b.push_back(TimeMs(r.reference));
      if (round % 2 == 1) {
        r.ours();
        r.a.push_back(TimeMs(r.ours));
      }
    }
  StopPixelWorkers();
  std::printf("%-40s %10s %10s %10s %10s %8s\n", "case", "ours min", "ours med", "pixman min", "pixman med", "ratio");
  for (const Row& r : rows)
    std::printf("%-40s %10.2f %10.2f %10.2f %10.2f %8.2f\n", r.name.c_str(), Min(r.a), Median(r.a), Min(r.b),
                Median(r.b), Median(r.a) / Median(r.b));
  benchmark::Shutdown();
  return 0;
}
