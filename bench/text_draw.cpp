// Text drawing with the installed IPA P Gothic: 2,000 different kana and kanji at size 24 into a 1280x720 layer
// (mode 1, without and with an outline of 2) against FreeType's bare 1-bit rendering of the same characters at
// the same em, and a message page (3 lines of 40 full-width characters at size 24 with a shadow, outline 12) into
// a 1280x200 layer. Targets: glyphs within 1.5x of the bare rendering, 2x with the outline; a page under 4 ms.
// Each is measured cold (every glyph rendered) and with the glyph cache holding the characters.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "bench/bench_support.h"
#include "graphics/font_list.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "graphics/text_draw.h"
#include "pixels/global_tables.h"
#include "pixels/pixel_kernels.h"
#include "platform/font.h"

namespace {

constexpr int32_t kSize = 24;

struct Fixture {
  std::vector<uint16_t> chars;  // Shift-JIS
  std::vector<uint32_t> codepoints;
  ObjectNode screen, page;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  bool ok = false;
};

ObjectNode MakeLayer(int32_t w, int32_t h) {
  ObjectNode node;
  LayerRecord* r = AllocLayerRecord();
  AttachCgPixels(r, AllocPixelBlock(w, h), w, h);
  node.mPayload = r;
  return node;
}

Fixture& Fx() {
  static Fixture fx = [] {
    Fixture f;
    InitPixelKernels();
    BuildFontList();
    // Hiragana, katakana, then the first-level kanji, every one a character the face has.
    for (int lead = 0x82; lead <= 0x9F && f.chars.size() < 2000; ++lead)
      for (int trail = 0x40; trail <= 0xFC && f.chars.size() < 2000; ++trail) {
        if (trail == 0x7F || (lead == 0x82 && trail < 0x9F)) continue;
        const uint16_t ch = static_cast<uint16_t>(lead << 8 | trail);
        const uint32_t cp = plat::SjisCharToUnicode(ch);
        if (!cp) continue;
        f.chars.push_back(ch);
        f.codepoints.push_back(cp);
      }
    f.screen = MakeLayer(1280, 720);
    f.page = MakeLayer(1280, 200);
    FcInit();
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("IPAPGothic"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    FcPattern* m = FcFontMatch(nullptr, p, &result);
    FcChar8* file = nullptr;
    if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && FT_Init_FreeType(&f.lib) == 0 &&
        FT_New_Face(f.lib, reinterpret_cast<const char*>(file), 0, &f.face) == 0) {
      FT_Set_Pixel_Sizes(f.face, 0, 4 * kSize);
      f.ok = f.chars.size() == 2000;
    }
    if (m) FcPatternDestroy(m);
    FcPatternDestroy(p);
    return f;
  }();
  return fx;
}

// Every character drawn once, the pen moving along lines of the layer.
void DrawAll(Fixture& fx, int32_t outline) {
  TextDrawStyle style = CurrentSlotStyle();
  style.size = style.height = kSize;
  style.colour2 = 0;
  int64_t x = 0, y = 0;
  for (uint16_t ch : fx.chars) {
    x += DrawTextToCg(&fx.screen, style, outline, x, y, ch);
    if (x > 1280 - 32) x = 0, y = (y + 30) % (720 - 32);
  }
}

void BareAll(Fixture& fx) {
  for (uint32_t cp : fx.codepoints) {
    FT_Load_Char(fx.face, cp,
                 FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    benchmark::DoNotOptimize(fx.face->glyph->bitmap.buffer);
  }
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Each iteration draws the 2,000 characters once and renders them bare once, in alternating order. Cold: the
// glyph cache is emptied before each drawing pass (outside the timing), so every glyph is rendered.
void GlyphsAgainstBare(benchmark::State& state, int32_t outline, bool cold) {
  Fixture& fx = Fx();
  if (!fx.ok) {
    state.SkipWithError("IPA P Gothic is not installed");
    return;
  }
  std::vector<double> drawn, bare;
  bool drawFirst = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool draw = (pass == 0) == drawFirst;
      if (draw && cold) ClearGlyphCache();
      const auto t0 = std::chrono::steady_clock::now();
      if (draw)
        DrawAll(fx, outline);
      else
        BareAll(fx);
      (draw ? drawn : bare)
          .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    drawFirst = !drawFirst;
  }
  state.counters["draw_ms_median"] = Median(drawn);
  state.counters["bare_ms_median"] = Median(bare);
  state.counters["draw_ms_min"] = *std::min_element(drawn.begin(), drawn.end());
  state.counters["bare_ms_min"] = *std::min_element(bare.begin(), bare.end());
  state.counters["ratio_median"] = Median(drawn) / Median(bare);
  state.counters["ratio_min"] = state.counters["draw_ms_min"] / state.counters["bare_ms_min"];
}

void BM_Glyphs(benchmark::State& state) { GlyphsAgainstBare(state, 0, true); }
void BM_GlyphsOutline2(benchmark::State& state) { GlyphsAgainstBare(state, 2, true); }
void BM_GlyphsCached(benchmark::State& state) { GlyphsAgainstBare(state, 0, false); }
void BM_GlyphsOutline2Cached(benchmark::State& state) { GlyphsAgainstBare(state, 2, false); }

// One page per iteration: 120 different characters (the next ones of the set each time), shadow at offset 2.
// Cold: the glyph cache is emptied before each page (outside the timing).
void MessagePage(benchmark::State& state, bool cold) {
  Fixture& fx = Fx();
  if (!fx.ok) {
    state.SkipWithError("IPA P Gothic is not installed");
    return;
  }
  TextDrawStyle style = CurrentSlotStyle();
  style.size = style.height = kSize;
  style.colour2 = 0;
  size_t next = 0;
  std::vector<double> pages;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      ClearGlyphCache();
      state.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int line = 0; line < 3; ++line) {
      int64_t x = 16;
      for (int k = 0; k < 40; ++k) {
        x += DrawTextToCg(&fx.page, style, 12, x, 16 + line * 56, fx.chars[next]);
        next = (next + 1) % fx.chars.size();
      }
    }
    pages.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["page_ms_median"] = Median(pages);
  state.counters["page_ms_min"] = *std::min_element(pages.begin(), pages.end());
}

void BM_MessagePage(benchmark::State& state) { MessagePage(state, true); }
void BM_MessagePageCached(benchmark::State& state) { MessagePage(state, false); }

BENCHMARK(BM_Glyphs)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GlyphsOutline2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GlyphsCached)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GlyphsOutline2Cached)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MessagePage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MessagePageCached)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_Glyphs", "BM_GlyphsOutline2", "BM_GlyphsCached", "BM_GlyphsOutline2Cached"}) {
    auto it = reporter.results.find(name);
    if (it == reporter.results.end()) continue;
    auto& c = it->second.counters;
    std::printf("%s: 2,000 glyphs drawn %.2f ms, bare %.2f ms (medians), ratio %.3f (min %.3f; target %s)\n", name,
                double(c["draw_ms_median"]), double(c["bare_ms_median"]), double(c["ratio_median"]),
                double(c["ratio_min"]), std::string(name).find("Outline") == std::string::npos ? "<= 1.5" : "<= 2.0");
  }
  for (const char* name : {"BM_MessagePage", "BM_MessagePageCached"}) {
    auto it = reporter.results.find(name);
    if (it == reporter.results.end()) continue;
    std::printf("%s (120 characters, shadow): %.3f ms median, %.3f ms min (target < 4 ms)\n", name,
                double(it->second.counters["page_ms_median"]), double(it->second.counters["page_ms_min"]));
  }
  FreeTextSlots();
  benchmark::Shutdown();
  return 0;
}
