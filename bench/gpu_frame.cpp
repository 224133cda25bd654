// The GPU drawing path's engine-side cost: a 1280x720 scene of 8 full-screen layers, all tiled, one layer moving
// each frame, drawn on the recording device (the walk, the quads and the state sets; the device draws nothing),
// against the CPU compositor's full redraw of the same scene (untiled) in the same run. Target: a GPU frame costs at
// most 1/50 of the full redraw (ratio_to_cpu <= 0.02).
//
// It also prints the bytes uploaded per frame (0: a layer that only moves keeps its textures) and, for information,
// Mesa llvmpipe's frame and read-back time against memcpy of the same bytes: a software rasteriser's speed says
// nothing of a GPU's.
//
// Each figure is the min and the median over interleaved rounds (all configurations take turns in each round).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/settings_values.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "graphics/system_objects.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "platform/headless/headless.h"
#include "platform/sdl/gl_device.h"
#include "render/compositor.h"

namespace {

constexpr int kW = 1280, kH = 720, kLayers = 8;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> LayerPicture(int i) {
  std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
  std::mt19937 rng(static_cast<uint32_t>(i * 7 + 1));
  for (size_t k = 0; k < p.size(); k += 4) {
    const uint32_t r = rng();
    std::memcpy(&p[k], &r, 4);
    if (i == 0) p[k + 3] = 255;
  }
  return p;
}

struct Scene {
  LayerRecord* scene = nullptr;
  LayerRecord* gpu[kLayers] = {};
  LayerRecord* readBack = nullptr;

  Scene() {
    plat::InstallHeadlessForTests();
    InitPixelKernels();
    BuildBlendTables();
    CreateWindowRecords();
    g_Windows[0]->mWidth = kW;
    g_Windows[0]->mHeight = kH;
    g_Windows[0]->mShowAtStart = 1;
    CreateSystemObjects();
    scene = LayerOf(g_Windows[0]->mSceneNode);
    // The CPU's layers and the GPU's twins, which the CPU skips.
    for (int i = 0; i < kLayers; ++i) {
      const std::vector<uint8_t> pic = LayerPicture(i);
      LayerRecord* c = Add("W0/c" + std::to_string(i), pic, 2 * i);
      gpu[i] = Add("W0/g" + std::to_string(i), pic, 2 * i + 1);
      gpu[i]->mSkipDirty = 1;
      for (LayerRecord* r : {c, gpu[i]}) {
        r->mTransparent = i > 0 ? 1 : 0;
        r->mOpacity = static_cast<int16_t>(i % 2 == 1 ? 256 : 128);
      }
    }
    readBack = Add("RB", std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4), 0);
  }
  ~Scene() {
    ReleaseDirect3D();
    FreeObjectTreesForTests();
    FreeWindowRecords();
  }
  LayerRecord* Add(const std::string& path, const std::vector<uint8_t>& pic, DrawOrderKey key) {
    LayerRecord* r = GetLayerRecord(CreateObjectNode(CgRoot(), path, 0, key));
    uint8_t* block = AllocPixelBlock(kW, kH);
    std::memcpy(block, pic.data(), pic.size());
    AttachCgPixels(r, block, kW, kH);
    return r;
  }
  // A device from `factory`, with every GPU layer tiled; false when there is none.
  bool StartDevice(plat::GpuDeviceFactory factory) {
    ReleaseDirect3D();
    plat::SetGpuDeviceFactory(factory);
    if (InitDirect3D() != kDeviceReady) return false;
    for (LayerRecord* r : gpu)
      if (PasteLayerSprite(*r, 0, 512, 256) != 0) return false;
    g_OffscreenLayerNode = FindObjectNode(CgRoot(), "RB", 0);
    return true;
  }
  void CpuFullRedraw() {
    scene->mChangedThisFrame = scene->mDirtyPresent = 1;
    scene->mDirtyRect = Rect64{0, 0, kW - 1, kH - 1};
    RenderWindowFrame(0);
    ResetDirtyRegions(CgRoot()->mFirstChild);
    ++g_FrameCounter;
    benchmark::DoNotOptimize(scene->mPixels);
  }
  void GpuFrameMoving() {
    LayerRecord* l = gpu[kLayers - 1];
    l->mX100 = l->mX100 == 0 ? 1000 : 0;
    DrawFrameD3D();
    benchmark::DoNotOptimize(readBack->mPixels);
  }
};

Scene* g_scene = nullptr;

template <typename F>
double MsPerCall(F&& f, int n) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / n;
}

struct Figures {
  std::vector<double> v;
  double Min() const { return *std::min_element(v.begin(), v.end()); }
  double Median() const {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

void BM_CpuFullRedraw(benchmark::State& state) {
  g_UseD3D = 0;
  for (auto _ : state) g_scene->CpuFullRedraw();
}
BENCHMARK(BM_CpuFullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpuFrameRecording(benchmark::State& state) {
  g_UseD3D = 1;
  for (auto _ : state) g_scene->GpuFrameMoving();
}
BENCHMARK(BM_GpuFrameRecording)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  benchmark::Initialize(&argc, argv);
  Scene scene;
  g_scene = &scene;
  if (!scene.StartDevice(&plat::MakeRecordingGpuDevice)) {
    std::fprintf(stderr, "the recording device did not start\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();

  constexpr int kRounds = 7;
  Figures cpu, gpu, ratio;
  int64_t uploadedPerFrame = -1;
  for (int round = 0; round < kRounds; ++round) {
    g_UseD3D = 0;
    const double c = MsPerCall([] { g_scene->CpuFullRedraw(); }, 5);
    g_UseD3D = 1;
    const int64_t before = plat::g_GpuCounters.uploadedBytes;
    const double g = MsPerCall([] { g_scene->GpuFrameMoving(); }, 2000);
    uploadedPerFrame = std::max<int64_t>(uploadedPerFrame, (plat::g_GpuCounters.uploadedBytes - before) / 2000);
    cpu.v.push_back(c);
    gpu.v.push_back(g);
    ratio.v.push_back(g / c);
  }
  std::printf("\nsummary (ms per frame, %d interleaved rounds: min / median)\n", kRounds);
  std::printf("  cpu full redraw          %9.4f / %9.4f\n", cpu.Min(), cpu.Median());
  std::printf("  gpu frame (recording)    %9.4f / %9.4f\n", gpu.Min(), gpu.Median());
  std::printf("  ratio_to_cpu             %9.5f / %9.5f  (target <= 0.02)\n", ratio.Min(), ratio.Median());
  std::printf("  bytes uploaded per frame %lld\n", static_cast<long long>(uploadedPerFrame));

  // For information only: Mesa's software rasteriser.
  if (scene.StartDevice(&plat::MakeEglGpuDevice)) {
    std::vector<uint8_t> a(static_cast<size_t>(kW) * kH * 4, 1), b(a.size());
    Figures frame, copy;
    for (int round = 0; round < kRounds; ++round) {
      frame.v.push_back(MsPerCall([] { g_scene->GpuFrameMoving(); }, 3));
      copy.v.push_back(MsPerCall(
          [&] {
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
          },
          20));
    }
    std::printf("  llvmpipe frame + read-back %9.3f / %9.3f   memcpy of the frame %7.3f / %7.3f  (information)\n",
                frame.Min(), frame.Median(), copy.Min(), copy.Median());
  } else {
    std::printf("  llvmpipe: no OpenGL 3.3 core context here\n");
  }
  g_scene = nullptr;
  return 0;
}
