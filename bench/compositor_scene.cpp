// The CPU compositor on a 1280x720 screen of 8 full-screen layers: an opaque background, then source-alpha layers
// at opacity 256 and 128, one of them masked. Full redraws with 1, 2 and 4 pixel workers, against the same 8 layers
// composed source-over by pixman (PIXMAN_OP_OVER on premultiplied a8r8g8b8; opacity 128 as a solid mask, the masked
// layer with an a8 mask) in the same run; and a frame in which one 200x200 layer on top moved, against a full redraw
// of that scene.
//
// Targets: with one worker the scene takes no longer than pixman (ratio_to_pixman <= 1.0); 4 workers are at least
// 2.5 times faster than 1; the moved-layer frame costs under a tenth of a full redraw (ratio_to_full < 0.1).
//
// Two kinds of layer pictures: "random" (every pixel's colour and alpha independent) and "sprite" (large fully
// transparent and fully opaque areas with smooth edges between them, as in drawn characters and frames; pixman skips
// or copies whole groups of such pixels). The moved layer moves by (10, 5) and back, so each such frame redraws the
// 210x205 rectangle of both its places.
//
// The Google Benchmark runs give each configuration's mean; the summary printed at the end takes, for each one, the
// best of several rounds in which all configurations take turns, which is what a busy machine still measures fairly.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "bench/bench_support.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "graphics/system_objects.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_workers.h"
#include "platform/headless/headless.h"
#include "render/compositor.h"

namespace {

constexpr int kW = 1280, kH = 720, kLayers = 8, kSprite = 200;
enum Content { kRandom = 0, kSpriteLike = 1 };
const char* const kContentNames[] = {"random", "sprite"};

using Clock = std::chrono::steady_clock;

double g_pixmanMs[2] = {0, 0};  // the reference of each content kind, measured before the runs
double g_fullMs[2] = {0, 0};    // a full redraw of the scene with the moving layer, 1 and 4 workers

// Layer i's picture, straight (not premultiplied) B, G, R, A.
std::vector<uint8_t> LayerPicture(int i, Content content) {
  std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
  std::mt19937 rng(static_cast<uint32_t>(i * 7 + 1));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * kW + x) * 4];
      const uint32_t r = rng();
      q[0] = static_cast<uint8_t>(r);
      q[1] = static_cast<uint8_t>(r >> 8);
      q[2] = static_cast<uint8_t>(r >> 16);
      if (i == 0) {
        q[3] = 255;
      } else if (content == kRandom) {
        q[3] = static_cast<uint8_t>(r >> 24);
      } else {
        const double v = (std::sin(x / 37.0 + i) + std::cos(y / 29.0 - i)) * 300.0;
        q[3] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return p;
}

// The mask of the masked layer: a slow diagonal ramp (B, G, R the same).
std::vector<uint8_t> MaskPicture() {
  std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) std::memset(&p[(static_cast<size_t>(y) * kW + x) * 4], (x + y) / 8 & 255, 4);
  return p;
}

constexpr int kMaskedLayer = 5;
int32_t OpacityOf(int i) { return i % 2 == 1 ? 256 : 128; }

// ---- the engine's scene ----

struct EngineScene {
  LayerRecord* scene = nullptr;
  ObjectNode* sprite = nullptr;

  explicit EngineScene(Content content, bool withSprite, int spriteSide = kSprite) {
    plat::InstallHeadlessForTests();
    CreateWindowRecords();
    g_Windows[0]->mWidth = kW;
    g_Windows[0]->mHeight = kH;
    g_Windows[0]->mShowAtStart = 1;
    CreateSystemObjects();
    scene = LayerOf(g_Windows[0]->mSceneNode);
    Add("W0/mask", MaskPicture(), -1)->mVisible = 0;
    for (int i = 0; i < kLayers; ++i) {
      LayerRecord* l = Add("W0/l" + std::to_string(i), LayerPicture(i, content), i);
      if (i == 0) continue;
      l->mTransparent = 1;
      l->mOpacity = static_cast<int16_t>(OpacityOf(i));
      if (i == kMaskedLayer) {
        std::strcpy(l->mMaskName, "mask");
        l->mMaskThreshold = 128;
        l->mMaskSoftness = 2;
      }
    }
    if (withSprite) {
      std::vector<uint8_t> pic(static_cast<size_t>(spriteSide) * spriteSide * 4);
      std::mt19937 rng(99);
      for (uint8_t& b : pic) b = static_cast<uint8_t>(rng());
      LayerRecord* l = Add("W0/sprite", pic, kLayers, spriteSide, spriteSide);
      l->mTransparent = 1;
      l->mX = 400;
      l->mY = 300;
      sprite = FindObjectNode(CgRoot(), "W0/sprite", 0);
    }
  }
  ~EngineScene() {
    FreeObjectTreesForTests();
    FreeWindowRecords();
  }
  LayerRecord* Add(const std::string& path, const std::vector<uint8_t>& pic, DrawOrderKey key, int w = kW, int h = kH) {
    LayerRecord* r = GetLayerRecord(CreateObjectNode(CgRoot(), path, 0, key));
    uint8_t* block = AllocPixelBlock(w, h);
    std::memcpy(block, pic.data(), pic.size());
    AttachCgPixels(r, block, w, h);
    return r;
  }
  void FullRedraw() {
    scene->mChangedThisFrame = scene->mDirtyPresent = 1;
    scene->mDirtyRect = Rect64{0, 0, kW - 1, kH - 1};
    Render();
  }
  // The sprite moves by (10, 5) and back, every other frame.
  void MoveSprite() {
    LayerRecord* l = LayerOf(sprite);
    MarkNodeDirty(sprite);
    l->mX = l->mX == 400 ? 410 : 400;
    l->mY = l->mY == 300 ? 305 : 300;
    MarkNodeDirty(sprite);
    Render();
  }
  void Render() {
    RenderWindowFrame(0);
    ResetDirtyRegions(CgRoot()->mFirstChild);
    ++g_FrameCounter;
    benchmark::DoNotOptimize(scene->mPixels);
  }
};

// ---- pixman's scene ----

struct PixmanScene {
  std::vector<std::vector<uint32_t>> pixels;
  std::vector<pixman_image_t*> layers;
  std::vector<uint32_t> maskBits, destBits;
  pixman_image_t *mask = nullptr, *half = nullptr, *dest = nullptr;

  explicit PixmanScene(Content content) {
    for (int i = 0; i < kLayers; ++i) {
      const std::vector<uint8_t> p = LayerPicture(i, content);
      std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
      for (size_t k = 0; k < px.size(); ++k) {
        const uint32_t a = p[k * 4 + 3];
        auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
        px[k] = a << 24 | pre(p[k * 4 + 2]) << 16 | pre(p[k * 4 + 1]) << 8 | pre(p[k * 4]);
      }
      pixels.push_back(std::move(px));
    }
    for (auto& px : pixels) layers.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, px.data(), kW * 4));
    const std::vector<uint8_t> m = MaskPicture();
    maskBits.resize(static_cast<size_t>(kW) * kH / 4);
    auto* bytes = reinterpret_cast<uint8_t*>(maskBits.data());
    for (size_t k = 0; k < static_cast<size_t>(kW) * kH; ++k) bytes[k] = m[k * 4];
    mask = pixman_image_create_bits(PIXMAN_a8, kW, kH, maskBits.data(), kW);
    const pixman_color_t halfAlpha = {0, 0, 0, 0x8080};
    half = pixman_image_create_solid_fill(&halfAlpha);
    destBits.assign(static_cast<size_t>(kW) * kH, 0);
    dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, destBits.data(), kW * 4);
  }
  ~PixmanScene() {
    for (pixman_image_t* l : layers) pixman_image_unref(l);
    pixman_image_unref(mask);
    pixman_image_unref(half);
    pixman_image_unref(dest);
  }
  void Frame() {
    for (int i = 0; i < kLayers; ++i) {
      pixman_image_t* m = i == kMaskedLayer ? mask : (i > 0 && OpacityOf(i) == 128 ? half : nullptr);
      pixman_image_composite32(PIXMAN_OP_OVER, layers[static_cast<size_t>(i)], m, dest, 0, 0, 0, 0, 0, 0, kW, kH);
    }
    benchmark::DoNotOptimize(destBits.data());
  }
};

// The best of a few rounds of frames, for a steady reference.
template <typename F>
double BestMs(F&& frame, int frames) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) frame();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
  }
  return best;
}

void BM_Pixman(benchmark::State& state) {
  const auto content = static_cast<Content>(state.range(0));
  PixmanScene scene(content);
  const double ms = bench::TimeFrames(state, [&] { scene.Frame(); });
  state.counters["ratio_to_pixman"] = g_pixmanMs[content] > 0 ? ms / g_pixmanMs[content] : 0;
  state.SetLabel(kContentNames[content]);
}

void BM_FullRedraw(benchmark::State& state) {
  const auto content = static_cast<Content>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  StartPixelWorkers(workers);
  {
    EngineScene scene(content, false);
    const double ms = bench::TimeFrames(state, [&] { scene.FullRedraw(); });
    state.counters["ratio_to_pixman"] = g_pixmanMs[content] > 0 ? ms / g_pixmanMs[content] : 0;
  }
  StopPixelWorkers();
  state.counters["workers"] = workers;
  state.SetLabel(kContentNames[content]);
}

// One 200x200 layer on top moves; only its old and new places are composed.
void BM_MovedLayer(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  StartPixelWorkers(workers);
  {
    EngineScene scene(kRandom, true);
    const double ms = bench::TimeFrames(state, [&] { scene.MoveSprite(); });
    const double full = g_fullMs[workers == 1 ? 0 : 1];
    state.counters["ratio_to_full"] = full > 0 ? ms / full : 0;
  }
  StopPixelWorkers();
  state.counters["workers"] = workers;
}

BENCHMARK(BM_Pixman)->Arg(kRandom)->Arg(kSpriteLike)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullRedraw)
    ->ArgsProduct({{kRandom, kSpriteLike}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MovedLayer)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The figures of the targets, robust against a busy machine: each configuration is timed in every one of several
// rounds, the configurations taking turns, and the best round of each counts.
void PrintSummary() {
  constexpr int kRounds = 7, kFrames = 6, kMovedFrames = 40;
  const int workerCounts[] = {1, 2, 4};
  double pixman[2] = {1e9, 1e9}, full[2][3] = {{1e9, 1e9, 1e9}, {1e9, 1e9, 1e9}};
  double withSprite[2] = {1e9, 1e9}, moved[2] = {1e9, 1e9};  // 1 and 4 workers
  for (Content c : {kRandom, kSpriteLike}) {
    PixmanScene ps(c);
    EngineScene es(c, true);
    LayerRecord* sprite = LayerOf(es.sprite);
    for (int round = 0; round < kRounds; ++round) {
      pixman[c] = std::min(pixman[c], BestMs([&] { ps.Frame(); }, kFrames));
      for (int k = 0; k < 3; ++k) {
        StartPixelWorkers(workerCounts[k]);
        sprite->mVisible = 0;
        full[c][k] = std::min(full[c][k], BestMs([&] { es.FullRedraw(); }, kFrames));
        if (c == kRandom && k != 1) {
          sprite->mVisible = 1;
          const int i = k == 0 ? 0 : 1;
          withSprite[i] = std::min(withSprite[i], BestMs([&] { es.FullRedraw(); }, kFrames));
          moved[i] = std::min(moved[i], BestMs([&] { es.MoveSprite(); }, kMovedFrames));
        }
        StopPixelWorkers();
      }
    }
  }
  std::printf("\nsummary (ms per frame, best of %d interleaved rounds)\n", kRounds);
  for (Content c : {kRandom, kSpriteLike}) {
    std::printf(
        "  %-6s pixman %.3f | 1 worker %.3f (ratio to pixman %.2f) | 2 workers %.3f | 4 workers %.3f "
        "(ratio to pixman %.2f, %.2fx faster than 1, target >= 2.5)\n",
        kContentNames[c], pixman[c], full[c][0], full[c][0] / pixman[c], full[c][1], full[c][2], full[c][2] / pixman[c],
        full[c][0] / full[c][2]);
  }
  for (int i = 0; i < 2; ++i) {
    std::printf("  moved 200x200 layer, %d worker(s): %.3f against a full redraw of %.3f (ratio %.3f, target < 0.1)\n",
                i == 0 ? 1 : 4, moved[i], withSprite[i], moved[i] / withSprite[i]);
  }
}

// How the inline threshold (g_InlineDrawPixels) was chosen: a square layer of side S on top of the 8 layers moves by
// (10, 5) and back, so each frame composes the (S + 10) x (S + 5) rectangle in 9 draws (8 layers and the sprite);
// each size is composed on the calling thread (threshold infinite) and on the workers (threshold 0), the two
// taking turns, best of several rounds. The threshold belongs where the workers start to win.
void PrintThresholdSweep() {
  constexpr int kRounds = 7, kFrames = 30;
  const int sides[] = {24, 48, 72, 96, 128, 160, 200, 256, 320};
  const int64_t saved = g_InlineDrawPixels;
  std::printf("\ninline threshold sweep (ms per frame, best of %d interleaved rounds)\n", kRounds);
  for (int workers : {2, 4}) {
    StartPixelWorkers(workers);
    for (int side : sides) {
      EngineScene es(kRandom, true, side);
      es.FullRedraw();
      double inlineMs = 1e9, postedMs = 1e9;
      for (int round = 0; round < kRounds; ++round) {
        g_InlineDrawPixels = INT64_MAX;
        inlineMs = std::min(inlineMs, BestMs([&] { es.MoveSprite(); }, kFrames));
        g_InlineDrawPixels = 0;
        postedMs = std::min(postedMs, BestMs([&] { es.MoveSprite(); }, kFrames));
      }
      const int64_t pixels = int64_t{8} * (side + 10) * (side + 5) + int64_t{side} * side;
      std::printf("  %d workers, side %3d, %7lld pixels drawn: calling thread %.3f, workers %.3f (%s)\n", workers, side,
                  static_cast<long long>(pixels), inlineMs, postedMs,
                  inlineMs <= postedMs ? "calling thread" : "workers");
    }
    StopPixelWorkers();
  }
  g_InlineDrawPixels = saved;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  InitPixelKernels();
  BuildBlendTables();
  for (Content c : {kRandom, kSpriteLike}) {
    PixmanScene scene(c);
    g_pixmanMs[c] = BestMs([&] { scene.Frame(); }, 10);
    std::printf("reference: pixman, 8 layers over %dx%d (%s) = %.3f ms per frame\n", kW, kH, kContentNames[c],
                g_pixmanMs[c]);
  }
  for (int i = 0; i < 2; ++i) {
    StartPixelWorkers(i == 0 ? 1 : 4);
    {
      EngineScene scene(kRandom, true);
      g_fullMs[i] = BestMs([&] { scene.FullRedraw(); }, 10);
    }
    StopPixelWorkers();
    std::printf("reference: full redraw of the scene with the 200x200 layer, %d worker(s) = %.3f ms per frame\n",
                i == 0 ? 1 : 4, g_fullMs[i]);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  PrintThresholdSweep();
  return 0;
}
