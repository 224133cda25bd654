// The window side's per-event work: the caption-drag hit test (run for every click on the window) and building a
// menu model of 200 items (run for each bar and pop-up). References measured in the same run: a bare lookup of
// the drag layer's path in the object tree (the hit test's own lookup), and copying an already built model of the
// same size. Drawing an open pop-up of 20 items over a 1280 x 720 picture (each redraw of a menu loop: the picture
// put back, the menu drawn) against copying the picture alone. x_ref is the operation's time over its reference's
// (1.0 = as fast).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands/window_commands.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "graphics/layer_record.h"
#include "graphics/system_objects.h"
#include "objects/object_tree.h"
#include "platform/headless/headless.h"
#include "platform/menu_presenter.h"
#include "script/menus.h"

namespace {

struct Fixture {
  ObjectNode* menu = nullptr;
  MenuModel built;
};

Fixture& Bench() {
  static Fixture f = [] {
    Fixture x;
    plat::InstallHeadlessForTests();
    CreateWindowRecords();
    g_Windows[0]->mWidth = 640;
    g_Windows[0]->mHeight = 480;
    g_ViewWidth = 1280;
    g_ViewHeight = 960;
    CreateSystemObjects();
    LayerRecord* drag = MakeCgBuffer("W0/drag", 640, 32, 1);
    std::fill(drag->mPixels, drag->mPixels + 640 * 32 * 4, uint8_t{255});
    g_DragLayerPath = "W0/drag";
    g_DragLayerOn = 1;
    // 10 sub-menus of 19 items under one menu object.
    x.menu = CreateObjectNode(g_ObjectRoots[kKindMenu], "M0/bar", 1, 1);
    NewMenuPayload(x.menu, "bar");
    for (int m = 0; m < 10; ++m) {
      const std::string sub = "M0/bar/m" + std::to_string(m);
      NewMenuPayload(CreateObjectNode(g_ObjectRoots[kKindMenu], sub, 1, m + 1), "Menu");
      for (int i = 0; i < 19; ++i) {
        ObjectNode* item = CreateObjectNode(g_ObjectRoots[kKindMenu], sub + "/i" + std::to_string(i), 0, i + 1);
        MenuPayload* p = NewMenuPayload(item, "&Item text\tCtrl+X");
        p->itemId = m * 100 + i;
      }
    }
    BuildMenuModel(x.menu, x.built);
    return x;
  }();
  return f;
}

void BM_CaptionDragHit(benchmark::State& state) {
  Bench();
  const WindowRecord& w0 = *g_Windows[0];
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CaptionDragHit(w0, x, 20));
    x = (x + 7) & 1023;
  }
}
BENCHMARK(BM_CaptionDragHit);

void BM_DragLayerLookupReference(benchmark::State& state) {
  Bench();
  for (auto _ : state) benchmark::DoNotOptimize(FindObjectNode(CgRoot(), g_DragLayerPath, 0));
}
BENCHMARK(BM_DragLayerLookupReference);

void BM_BuildMenuModel(benchmark::State& state) {
  Fixture& f = Bench();
  for (auto _ : state) {
    MenuModel m;
    BuildMenuModel(f.menu, m);
    benchmark::DoNotOptimize(m.menus.data());
  }
}
BENCHMARK(BM_BuildMenuModel);

void BM_CopyMenuModelReference(benchmark::State& state) {
  Fixture& f = Bench();
  for (auto _ : state) {
    MenuModel m = f.built;
    benchmark::DoNotOptimize(m.menus.data());
  }
}
BENCHMARK(BM_CopyMenuModelReference);

constexpr int kPicW = 1280, kPicH = 720;

struct Pictures {
  std::vector<uint8_t> under = std::vector<uint8_t>(size_t{kPicW} * kPicH * 4, 0x40);
  std::vector<uint8_t> screen = std::vector<uint8_t>(size_t{kPicW} * kPicH * 4, 0);
};

void BM_DrawDropDown20(benchmark::State& state) {
  static Pictures p;
  MenuModel m;
  m.menus.resize(1);
  for (int i = 0; i < 20; ++i) {
    MenuModelItem it;
    it.textUtf8 = i == 7 ? "" : "&Item number " + std::to_string(i) + "\tCtrl+" + std::to_string(i);
    it.separator = i == 7;
    it.checked = i == 3;
    it.grayed = i == 5;
    it.id = i + 1;
    m.menus[0].push_back(it);
  }
  plat::MenuPresenter menu;
  menu.OpenPopup(m, 400, 100, kPicW, kPicH);
  menu.KeyDown(0x28);
  for (auto _ : state) {
    std::memcpy(p.screen.data(), p.under.data(), p.under.size());
    menu.DrawMenus(p.screen.data(), kPicW * 4, kPicW, kPicH);
    benchmark::DoNotOptimize(p.screen.data());
  }
}
BENCHMARK(BM_DrawDropDown20);

void BM_PictureCopyReference(benchmark::State& state) {
  static Pictures p;
  for (auto _ : state) {
    std::memcpy(p.screen.data(), p.under.data(), p.under.size());
    benchmark::DoNotOptimize(p.screen.data());
  }
}
BENCHMARK(BM_PictureCopyReference);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Keep : benchmark::ConsoleReporter {
    double ns[6] = {};
    void ReportRuns(const std::vector<Run>& runs) override {
      static const char* names[6] = {"BM_CaptionDragHit", "BM_DragLayerLookupReference",
                                     "BM_BuildMenuModel", "BM_CopyMenuModelReference",
                                     "BM_DrawDropDown20", "BM_PictureCopyReference"};
      for (const Run& r : runs)
        for (int i = 0; i < 6; ++i)
          if (r.benchmark_name() == names[i]) ns[i] = r.GetAdjustedRealTime();
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ns[1] > 0) std::printf("x_ref caption hit / path lookup: %.2f\n", reporter.ns[0] / reporter.ns[1]);
  if (reporter.ns[3] > 0) std::printf("x_ref build menu / copy model: %.2f\n", reporter.ns[2] / reporter.ns[3]);
  if (reporter.ns[5] > 0)
    std::printf("x_ref draw 20-item drop-down / copy 1280x720: %.2f\n", reporter.ns[4] / reporter.ns[5]);
  benchmark::Shutdown();
  return 0;
}
