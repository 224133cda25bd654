/*
 * Checks the blend tables and job tables against the definitions. Each mode table is 256 by 256,
 * indexed d + 256 * s, and is compared with bref::Mode for every pair. The named g_Tab tables must
 * equal the mode tables, and the clamp tables must agree with Add and Subtract. Hand-worked values
 * and BlendSpanIndex clamping are tested next. Last, every entry of the four job tables is drawn
 * and compared with DrawVariant, which uses an installed kernel or the reference Span. The fixture
 * rebuilds the tables before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pixels/alpha_ramp.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_tables.h"
#include "tests/pixels/blend_reference.h"
#include "tests/pixels/kernel_rows.h"

namespace {

class BlendTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildBlendTables(); }
};

TEST_F(BlendTablesTest, EveryModeTableMatchesItsFormulaForAllPairs) {
  for (int mode = 0; mode < kBlendModeCount; ++mode) {
    const uint8_t* table = BlendModeTable(mode);
    ASSERT_NE(table, nullptr) << BlendModeName(mode);
    // Every mismatch is counted, but only the first three are reported in detail.
    int wrong = 0;
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        const int want = bref::Mode(mode, d, s);
        // The reference itself must stay inside the byte range for every pair, or the comparison
        // would mean nothing.
        ASSERT_GE(want, 0);
        ASSERT_LE(want, 255);
        if (table[d + 256 * s] != want && ++wrong <= 3)
          ADD_FAILURE() << BlendModeName(mode) << " d=" << d << " s=" << s << ": " << int{table[d + 256 * s]}
                        << ", expected " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << BlendModeName(mode);
  }
  // Modes outside 0..kBlendModeCount-1 have no table.
  EXPECT_EQ(BlendModeTable(-1), nullptr);
  EXPECT_EQ(BlendModeTable(kBlendModeCount), nullptr);
}

TEST_F(BlendTablesTest, NamedTablesAndClampTablesAgreeWithTheModeTables) {
  const struct {
    int mode;
    const uint8_t* table;
  } named[] = {
      {kBlendMultiply, g_TabMultiply},   {kBlendDivide, g_TabDivide},         {kBlendScreen, g_TabScreen},
      {kBlendLighten, g_TabLighten},     {kBlendDarken, g_TabDarken},         {kBlendDifference, g_TabDifference},
      {kBlendExclusion, g_TabExclusion}, {kBlendOverlay, g_TabOverlay},       {kBlendColorDodge, g_TabColorDodge},
      {kBlendColorBurn, g_TabColorBurn}, {kBlendLinearBurn, g_TabLinearBurn}, {kBlendHardLight, g_TabHardLight},
      {kBlendSoftLight, g_TabSoftLight}, {kBlendVividLight, g_TabVividLight}, {kBlendLinearLight, g_TabLinearLight},
      {kBlendPinLight, g_TabPinLight}};
  // Each named table is the full 65536-byte grid.
  for (const auto& n : named) EXPECT_EQ(std::memcmp(n.table, BlendModeTable(n.mode), 65536), 0) << n.mode;
  for (int d = 0; d < 256; ++d) {
    for (int s = 0; s < 256; ++s) {
      // The add clamp table is indexed by d + s in 0..510.
      ASSERT_EQ(g_TabClampAdd[d + s], BlendModeTable(kBlendAdd)[d + 256 * s]);
      // The subtract clamp table is indexed by s - d + 255: s - d = 1 gives index 256 and value 1,
      // and any s <= d gives 0.
      ASSERT_EQ(g_TabClampSub[s - d + 255], BlendModeTable(kBlendSubtract)[d + 256 * s]);
    }
  }
}

// Values worked out by hand from the definitions, edge values of the modes among them.
TEST_F(BlendTablesTest, HandComputedValues) {
  const struct {
    int mode, d, s, want;
  } cases[] = {
      {kBlendNormal, 10, 200, 200},      {kBlendAdd, 200, 100, 255},
      {kBlendAdd, 20, 30, 50},           {kBlendSubtract, 10, 50, 40},
      {kBlendSubtract, 200, 0, 0},       {kBlendSubtract, 255, 0, 0},
      {kBlendMultiply, 128, 128, 64},    {kBlendMultiply, 255, 255, 255},
      {kBlendMultiply, 2, 127, 0},       {kBlendDivide, 0, 0, 0},
      {kBlendDivide, 0, 1, 255},         {kBlendDivide, 200, 100, 127},
      {kBlendDivide, 50, 100, 255},      {kBlendScreen, 128, 128, 192},
      {kBlendScreen, 0, 77, 77},         {kBlendLighten, 10, 9, 10},
      {kBlendDarken, 10, 9, 9},          {kBlendDifference, 10, 200, 190},
      {kBlendExclusion, 128, 128, 128},  {kBlendExclusion, 255, 255, 0},
      {kBlendOverlay, 64, 200, 100},     {kBlendOverlay, 128, 77, 77},
      {kBlendOverlay, 200, 100, 186},    {kBlendOverlay, 255, 255, 255},
      {kBlendColorDodge, 100, 200, 255}, {kBlendColorDodge, 50, 100, 82},
      {kBlendColorDodge, 0, 255, 0},     {kBlendColorBurn, 200, 100, 116},
      {kBlendColorBurn, 0, 0, 0},        {kBlendColorBurn, 255, 0, 255},
      {kBlendLinearBurn, 100, 100, 0},   {kBlendLinearBurn, 200, 100, 45},
      {kBlendHardLight, 0, 255, 253},    {kBlendHardLight, 77, 128, 77},
      {kBlendHardLight, 100, 64, 50},    {kBlendSoftLight, 77, 128, 77},
      {kBlendSoftLight, 128, 0, 64},     {kBlendSoftLight, 100, 255, 131},
      {kBlendSoftLight, 0, 255, 15},     {kBlendVividLight, 255, 0, 0},
      {kBlendVividLight, 100, 50, 0},    {kBlendVividLight, 200, 100, 184},
      {kBlendVividLight, 100, 200, 231}, {kBlendVividLight, 0, 255, 255},
      {kBlendLinearLight, 100, 100, 44}, {kBlendLinearLight, 255, 255, 255},
      {kBlendLinearLight, 0, 0, 0},      {kBlendPinLight, 200, 50, 100},
      {kBlendPinLight, 50, 200, 145},    {kBlendPinLight, 100, 127, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BlendModeTable(c.mode)[c.d + 256 * c.s], c.want)
        << BlendModeName(c.mode) << "(d=" << c.d << ", s=" << c.s << ")";
}

TEST_F(BlendTablesTest, SoftLightLeavesTheMiddleAndReachesItsEnds) {
  const uint8_t* t = BlendModeTable(kBlendSoftLight);
  for (int d = 0; d < 256; ++d) {
    // s = 128 moves nothing in any branch of the soft light formula.
    EXPECT_EQ(t[d + 256 * 128], d);                       // s = 128 leaves d
    EXPECT_NEAR(t[d + 256 * 0], std::max(d - 64, 0), 1);  // s = 0: about d - 64
    // At s = 255, destinations up to 32 take the steeper t2 slope, so they are left out of this
    // check.
    if (d > 32) {
      EXPECT_NEAR(t[d + 256 * 255], std::min(d + 32, 255), 1);  // s = 255: about d + 32
    }
  }
}

TEST_F(BlendTablesTest, SpanIndexClampsModeAndOpacity) {
  const struct {
    int mode;
    int32_t opacity;
    int index;
  } cases[] = {{0, 256, 1},  {0, 255, 0},  {3, 256, 7}, {3, 0, 6},    {18, 128, 36},
               {19, 256, 1}, {-1, 256, 1}, {100, 7, 0}, {5, 300, 11}, {5, -20, 10}};
  // The index is 2 * mode, plus 1 when the clamped opacity is 256. A mode outside 0..18 counts as
  // 0 (19 and -1 give 1, 100 with opacity 7 gives 0). Opacity is clamped first, so 300 gives 11
  // and -20 gives 10.
  for (const auto& c : cases) EXPECT_EQ(BlendSpanIndex(c.mode, c.opacity), c.index) << c.mode << "/" << c.opacity;
  EXPECT_EQ(ClampOpacity(-1), 0);
  EXPECT_EQ(ClampOpacity(1000), 256);
}

// What a variant of a mode draws, from the definitions: where the variant is a kernel, that kernel of the installed
// set with its own rounding (Normal's masked variant only at opacity 256); otherwise the variant's rule.
void DrawVariant(int mode, BlendVariant v, int32_t opacity, uint8_t* d, const uint8_t* s, const uint8_t* m, int16_t t,
                 int16_t k, int32_t n) {
  const PixelKernelTable& kernels = ReferenceKernels(InstalledKernelSet());
  // Normal's masked variant is a kernel only at opacity 256; below that it follows the plain rule.
  const bool kernel = BlendVariantIsKernel(mode, v) && !(v == BlendVariant::kMasked && opacity < 256);
  const int32_t f = opacity;
  if (kernel) {
    // The key is mode * kBlendVariantCount + variant, and the macro builds the same key for each
    // case label.
    switch (mode * kBlendVariantCount + static_cast<int>(v)) {
#define QV_VARIANT(m, var) ((m)*kBlendVariantCount + static_cast<int>(BlendVariant::var))
      case QV_VARIANT(kBlendNormal, kOpaque): kernels.copyBytes(d, s, n); return;
      case QV_VARIANT(kBlendNormal, kFaded): kernels.lerpConst(d, s, f, n); return;
      case QV_VARIANT(kBlendNormal, kSrcAlpha): kernels.alphaOver(d, s, n); return;
      case QV_VARIANT(kBlendNormal, kSrcAlphaFaded): kernels.alphaOverFaded(d, s, f, n); return;
      case QV_VARIANT(kBlendNormal, kMasked): kernels.alphaOverMasked(d, s, m, t, k, n); return;
      case QV_VARIANT(kBlendAdd, kOpaque): kernels.addSat(d, s, n); return;
      case QV_VARIANT(kBlendAdd, kFaded): kernels.addSatFaded(d, s, f, n); return;
      case QV_VARIANT(kBlendAdd, kSrcAlpha): kernels.addSrcAlpha(d, s, n); return;
      case QV_VARIANT(kBlendAdd, kSrcAlphaFaded): kernels.addSrcAlphaFaded(d, s, f, n); return;
      case QV_VARIANT(kBlendSubtract, kOpaque): kernels.subtractSat(d, s, n); return;
      case QV_VARIANT(kBlendMultiply, kOpaque): kernels.multiply(d, s, n); return;
      case QV_VARIANT(kBlendScreen, kOpaque): kernels.screen(d, s, n); return;
      case QV_VARIANT(kBlendScreen, kFaded): kernels.screenFaded(d, s, f, n); return;
      case QV_VARIANT(kBlendLighten, kOpaque): kernels.lighten(d, s, n); return;
      case QV_VARIANT(kBlendDarken, kOpaque): kernels.darken(d, s, n); return;
      case QV_VARIANT(kBlendLinearBurn, kOpaque): kernels.linearBurn(d, s, n); return;
      case QV_VARIANT(kBlendLinearLight, kOpaque): kernels.linearLight(d, s, n); return;
#undef QV_VARIANT
    }
    // Reaching this line means BlendVariantIsKernel reported a kernel variant that no case covers.
    ADD_FAILURE() << BlendModeName(mode) << " variant " << static_cast<int>(v) << " is a kernel the test does not know";
    return;
  }
  const bool perPixel = v != BlendVariant::kOpaque && v != BlendVariant::kFaded;
  // Per-pixel variants draw only whole pixels, matching how the spans treat trailing bytes.
  bref::Span(mode, v, d, s, m, f, g_AlphaRamp, perPixel ? n & ~3 : n);
}

// The blend jobs index each table by BlendSpanIndex(mode, opacity) and pass the opacity as the span's constant; the
// entry found must draw that mode's variant for that opacity: job 101 opaque at 256 and faded below, job 103
// source alpha and source alpha faded, job 102 masked, job 104 masked source alpha (the ramp built from the
// opacity, as for a layer).
TEST_F(BlendTablesTest, EachJobTableDrawsTheVariantOfTheLayersModeAndOpacity) {
  // Unlike the fixture's setup, this test also initializes the kernels, since DrawVariant needs
  // the installed kernel set.
  InitPixelKernels();
  std::mt19937 rng(21);
  constexpr int16_t kThreshold = 100, kSoftness = 3;
  const struct {
    const char* job;
    BlendSpanFn* plain;
    MaskedBlendSpanFn* masked;
    BlendVariant at256, below;
  } jobs[] = {
      {"101", g_BlendSpansOpaque, nullptr, BlendVariant::kOpaque, BlendVariant::kFaded},
      {"102", nullptr, g_BlendSpansMasked, BlendVariant::kMasked, BlendVariant::kMasked},
      {"103", g_BlendSpansSrcAlpha, nullptr, BlendVariant::kSrcAlpha, BlendVariant::kSrcAlphaFaded},
      {"104", nullptr, g_BlendSpansMaskedSrcAlpha, BlendVariant::kMaskedSrcAlpha, BlendVariant::kMaskedSrcAlpha},
  };
  for (const auto& job : jobs) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int32_t opacity : {256, 255, 128, 1}) {
        // The masked job spans receive only threshold and softness, so the opacity reaches them
        // only through this ramp.
        BuildAlphaRamp(static_cast<int16_t>(opacity), kThreshold, kSoftness);
        // Jobs 102 and 104 use the same variant at every opacity, so at256 and below are equal for
        // them.
        const BlendVariant v = opacity == 256 ? job.at256 : job.below;
        const int index = BlendSpanIndex(mode, opacity);
        for (int32_t offset : {0, 4}) {
          // 36 bytes is nine whole pixels, so no trailing bytes are left over.
          constexpr int32_t n = 36;
          std::vector<uint8_t> d(n), s(n), m(n);
          for (size_t i = 0; i < d.size(); ++i) {
            d[i] = static_cast<uint8_t>(rng());
            s[i] = static_cast<uint8_t>(rng());
            m[i] = static_cast<uint8_t>(rng());
          }
          kt::PlacedRow got(n, offset), want(n, offset);
          got.Fill(d);
          want.Fill(d);
          // Plain job entries take the opacity as their constant; masked ones take threshold and
          // softness.
          if (job.plain)
            job.plain[index](got.row(), s.data(), opacity, n);
          else
            job.masked[index](got.row(), s.data(), m.data(), kThreshold, kSoftness, n);
          DrawVariant(mode, v, opacity, want.row(), s.data(), m.data(), kThreshold, kSoftness, n);
          ASSERT_EQ(got.Bytes(), want.Bytes())
              << "job " << job.job << " " << BlendModeName(mode) << " opacity " << opacity << " offset " << offset;
        }
      }
    }
  }
}

}  // namespace
