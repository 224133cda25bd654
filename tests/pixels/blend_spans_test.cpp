/*
 * Checks the blend span sets against the floating-point reference and against one another. The
 * scalar set's non-kernel spans are compared with bref::Span, and the kernel variants with the
 * installed kernel table. Every runnable vector set is compared with the scalar set on random rows
 * at several lengths and offsets, and the hot modes also over every (d, s) pair. SpanOf picks a
 * function out of a set by variant, and Call invokes it through the masked or the plain signature.
 * Masked spans and the reference read the global g_AlphaRamp, so each ramp case is built with
 * BuildAlphaRamp before any span runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixels/alpha_ramp.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "tests/pixels/blend_reference.h"
#include "tests/pixels/kernel_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Index vi into this array is the same index as into kVariantNames; loops run vi up to
// kBlendVariantCount.
constexpr BlendVariant kVariants[] = {BlendVariant::kOpaque,   BlendVariant::kFaded,
                                      BlendVariant::kSrcAlpha, BlendVariant::kSrcAlphaFaded,
                                      BlendVariant::kMasked,   BlendVariant::kMaskedSrcAlpha};
const char* const kVariantNames[] = {"opaque", "faded", "srcAlpha", "srcAlphaFaded", "masked", "maskedSrcAlpha"};

bool Masked(BlendVariant v) { return v == BlendVariant::kMasked || v == BlendVariant::kMaskedSrcAlpha; }
// Per-pixel variants work on four-byte pixels; the other two work on every byte.
bool PerPixel(BlendVariant v) { return v != BlendVariant::kOpaque && v != BlendVariant::kFaded; }

Bytes Random(size_t n, std::mt19937& rng) {
  Bytes b(n);
  // Each byte is the low 8 bits of one generator draw, so a seed fixes the whole row.
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// A span of a set, or Normal's masked span below opacity 256 (maskedPlain).
struct SpanRef {
  // SpanOf fills exactly one of the two for a listed variant, and Call uses masked whenever it is
  // non-null.
  BlendSpanFn plain = nullptr;
  MaskedBlendSpanFn masked = nullptr;
};

SpanRef SpanOf(const BlendSpanSet& set, int mode, BlendVariant v, bool normalPlain = false) {
  switch (v) {
    case BlendVariant::kOpaque: return {set.opaque[mode], nullptr};
    case BlendVariant::kFaded: return {set.faded[mode], nullptr};
    case BlendVariant::kSrcAlpha: return {set.srcAlpha[mode], nullptr};
    case BlendVariant::kSrcAlphaFaded: return {set.srcAlphaFaded[mode], nullptr};
    case BlendVariant::kMasked:
      // normalPlain only matters for Normal; every other mode gets its masked slot whatever the
      // flag is.
      return {nullptr, mode == kBlendNormal && normalPlain ? set.normalMaskedPlain : set.masked[mode]};
    case BlendVariant::kMaskedSrcAlpha: return {nullptr, set.maskedSrcAlpha[mode]};
  }
  return {};
}

// Masked spans take the threshold and softness instead of f, and read their weights from
// g_AlphaRamp; plain spans take f.
void Call(const SpanRef& span, uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t f, int16_t t, int16_t k,
          int32_t n) {
  if (span.masked)
    span.masked(d, s, m, t, k, n);
  else
    span.plain(d, s, f, n);
}

// The ramps the masked spans see: a hard step, several slopes, opacity inside.
struct RampCase {
  int16_t opacity, threshold, softness;
};
// The cases include thresholds outside 0..256 (300, -20), zero, negative and large softness, and
// opacities below 256 (180, 77).
const RampCase kRamps[] = {{256, 256, 256}, {256, 128, 256}, {256, 128, 2},  {180, 100, 3},
                           {256, 300, -5},  {77, 0, 0},      {256, 40, 600}, {256, -20, 40}};

class BlendSpansTest : public ::testing::Test {
 protected:
  // Kernels and blend tables are set up before every test, so each test can pick span sets
  // straight away.
  void SetUp() override {
    InitPixelKernels();
    BuildBlendTables();
  }
};

// Every span that is not a kernel follows the rule of its variant, for every mode.
TEST_F(BlendSpansTest, PlainSpansFollowTheRuleOfTheirVariant) {
  std::mt19937 rng(11);
  const BlendSpanSet& set = ScalarBlendSpans();
  for (int mode = 0; mode < kBlendModeCount; ++mode) {
    for (int vi = 0; vi < kBlendVariantCount; ++vi) {
      const BlendVariant v = kVariants[vi];
      // Normal's masked span at opacity 256 is the kernel; below it, its own plain span.
      const bool normalPlain = mode == kBlendNormal && v == BlendVariant::kMasked;
      // Kernel variants are covered by the next test; Normal's masked span is kept here through
      // normalPlain.
      if (BlendVariantIsKernel(mode, v) && !normalPlain) continue;
      const SpanRef span = SpanOf(set, mode, v, normalPlain);
      for (const RampCase& rc : kRamps) {
        BuildAlphaRamp(rc.opacity, rc.threshold, rc.softness);
        // The lengths 0, 3, 13 and 257 are not whole pixels, so per-pixel spans must leave their
        // trailing bytes alone.
        for (int32_t n : {0, 3, 4, 8, 13, 28, 64 * 4 + 1}) {
          // f is drawn from 0..256.
          const int32_t f = static_cast<int32_t>(rng() % 257);
          Bytes d = Random(static_cast<size_t>(n), rng), s = Random(static_cast<size_t>(n), rng);
          Bytes m = Random(static_cast<size_t>(n), rng);
          Bytes want = d;
          // The reference gets n rounded down to whole pixels (13 becomes 12), so want keeps the
          // original trailing bytes and d must match them.
          bref::Span(mode, v, want.data(), s.data(), m.data(), f, g_AlphaRamp, PerPixel(v) ? n & ~3 : n);
          // The span gets the same threshold and softness that built g_AlphaRamp, so both sides
          // see the same ramp.
          Call(span, d.data(), s.data(), m.data(), f, rc.threshold, rc.softness, n);
          ASSERT_EQ(d, want) << BlendModeName(mode) << " " << kVariantNames[vi] << " n=" << n << " f=" << f;
        }
        // Non-masked variants run only for the first ramp, since the ramp cannot change their
        // output.
        if (!Masked(v)) break;  // the ramp matters to the masked variants only
      }
    }
  }
}

// Where a variant is a kernel, the span is that kernel of the installed set, with its own rounding.
TEST_F(BlendSpansTest, KernelVariantsAreTheInstalledKernels) {
  // The expected output comes from the reference kernel table of whichever kernel set is
  // installed.
  const PixelKernelTable& k = ReferenceKernels(InstalledKernelSet());
  const BlendSpanSet& set = InstalledBlendSpans();
  using KernelCall =
      void (*)(const PixelKernelTable&, uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t);
  const struct {
    int mode;
    BlendVariant v;
    KernelCall call;
  } rows[] = {
      {kBlendNormal, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.copyBytes(d, s, n); }},
      {kBlendNormal, BlendVariant::kFaded,
       [](auto& t, auto d, auto s, auto, auto f, auto, auto, auto n) { t.lerpConst(d, s, f, n); }},
      {kBlendNormal, BlendVariant::kSrcAlpha,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.alphaOver(d, s, n); }},
      {kBlendNormal, BlendVariant::kSrcAlphaFaded,
       [](auto& t, auto d, auto s, auto, auto f, auto, auto, auto n) { t.alphaOverFaded(d, s, f, n); }},
      {kBlendNormal, BlendVariant::kMasked,
       [](auto& t, auto d, auto s, auto m, auto, auto th, auto so, auto n) { t.alphaOverMasked(d, s, m, th, so, n); }},
      {kBlendAdd, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.addSat(d, s, n); }},
      {kBlendAdd, BlendVariant::kFaded,
       [](auto& t, auto d, auto s, auto, auto f, auto, auto, auto n) { t.addSatFaded(d, s, f, n); }},
      {kBlendAdd, BlendVariant::kSrcAlpha,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.addSrcAlpha(d, s, n); }},
      {kBlendAdd, BlendVariant::kSrcAlphaFaded,
       [](auto& t, auto d, auto s, auto, auto f, auto, auto, auto n) { t.addSrcAlphaFaded(d, s, f, n); }},
      {kBlendSubtract, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.subtractSat(d, s, n); }},
      {kBlendMultiply, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.multiply(d, s, n); }},
      {kBlendScreen, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.screen(d, s, n); }},
      {kBlendScreen, BlendVariant::kFaded,
       [](auto& t, auto d, auto s, auto, auto f, auto, auto, auto n) { t.screenFaded(d, s, f, n); }},
      {kBlendLighten, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.lighten(d, s, n); }},
      {kBlendDarken, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.darken(d, s, n); }},
      {kBlendLinearBurn, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.linearBurn(d, s, n); }},
      {kBlendLinearLight, BlendVariant::kOpaque,
       [](auto& t, auto d, auto s, auto, auto, auto, auto, auto n) { t.linearLight(d, s, n); }},
  };
  int kernelVariants = 0;
  for (int mode = 0; mode < kBlendModeCount; ++mode)
    for (BlendVariant v : kVariants) kernelVariants += BlendVariantIsKernel(mode, v) ? 1 : 0;
  // Every kernel variant of every mode must have a row here, so adding a kernel variant without a
  // row fails.
  EXPECT_EQ(kernelVariants, static_cast<int>(std::size(rows)));

  std::mt19937 rng(12);
  // The masked kernel row is called with threshold 100 and softness 3, the same values used to
  // build this ramp.
  BuildAlphaRamp(256, 100, 3);
  for (const auto& row : rows) {
    ASSERT_TRUE(BlendVariantIsKernel(row.mode, row.v));
    const SpanRef span = SpanOf(set, row.mode, row.v);
    // The offset shifts where the row starts inside PlacedRow, so kernels see different
    // alignments; each n is a whole number of pixels.
    for (int32_t offset : {0, 4, 8, 12}) {
      for (int32_t n : {4, 8, 12, 36, 1028}) {
        const int32_t f = static_cast<int32_t>(rng() % 256);
        Bytes d0 = Random(static_cast<size_t>(n), rng), s = Random(static_cast<size_t>(n), rng);
        Bytes m = Random(static_cast<size_t>(n), rng);
        // got and want are separate rows at the same offset, filled with identical bytes.
        kt::PlacedRow got(n, offset), want(n, offset);
        got.Fill(d0);
        want.Fill(d0);
        Call(span, got.row(), s.data(), m.data(), f, 100, 3, n);
        row.call(k, want.row(), s.data(), m.data(), f, 100, 3, n);
        ASSERT_EQ(got.Bytes(), want.Bytes())
            << BlendModeName(row.mode) << " variant " << static_cast<int>(row.v) << " offset " << offset << " n " << n;
      }
    }
  }
}

TEST_F(BlendSpansTest, SpanEdgeCases) {
  const BlendSpanSet& set = InstalledBlendSpans();
  // Normal at opacity 256 without transparency copies every byte, alpha included.
  Bytes d = {1, 2, 3, 4, 5, 6, 7, 8}, s = {9, 10, 11, 12, 13, 14, 15, 16};
  // BlendSpanIndex(kBlendNormal, 256) selects the opacity-256 entry of the opaque job table.
  g_BlendSpansOpaque[BlendSpanIndex(kBlendNormal, 256)](d.data(), s.data(), 256, 8);
  EXPECT_EQ(d, s);
  // Multiply at 256 is the kernel's d*(s + 1) >> 8 in whole pixels: 2 with 127 gives 1; the faded span uses the
  // table (2*127/255 = 0): 2 + ((0 - 2)*255 >> 8) = 0.
  d.assign(8, 2);
  s.assign(8, 127);
  // The kernel gives 2 * (127 + 1) >> 8 = 256 >> 8 = 1 for every byte.
  g_BlendSpansOpaque[BlendSpanIndex(kBlendMultiply, 256)](d.data(), s.data(), 256, 8);
  EXPECT_EQ(d, Bytes(8, 1));
  d.assign(8, 2);
  // Opacity 255 selects the faded entry, which rounds through the mode table rather than the
  // kernel.
  g_BlendSpansOpaque[BlendSpanIndex(kBlendMultiply, 255)](d.data(), s.data(), 255, 8);
  EXPECT_EQ(d, Bytes(8, 0));
  // Subtract: a black source gives 0 whatever the destination.
  d = {0, 50, 200, 255, 1, 2, 3, 4};
  s.assign(8, 0);
  g_BlendSpansOpaque[BlendSpanIndex(kBlendSubtract, 256)](d.data(), s.data(), 256, 8);
  EXPECT_EQ(d, Bytes(8, 0));
  // Difference faded rounds toward zero: d = 10, s = 13 gives f(d, s) = 3, and (3 - 10)*1/256 truncates to 0 where
  // the shift of the other modes gives -1.
  d.assign(4, 10);
  s.assign(4, 13);
  // f = 1 is the smallest fade, so a small negative move is the case where truncation and flooring
  // differ.
  set.faded[kBlendDifference](d.data(), s.data(), 1, 4);
  EXPECT_EQ(d, Bytes(4, 10));
  set.faded[kBlendDarken](d.data(), s.data(), 1, 4);  // darken: min(10, 13) = 10, no move either way
  EXPECT_EQ(d, Bytes(4, 10));
  // d is still 10 here after the two spans above.
  set.faded[kBlendSubtract](d.data(), s.data(), 1, 4);  // 13 - 10 = 3: (3 - 10)*1 >> 8 = -1
  EXPECT_EQ(d, Bytes(4, 9));
  // A masked pixel whose ramp weight is 0 or 1 is left exactly as it was, in every masked span.
  for (int32_t w : {0, 1}) {
    // Every mask value now maps to w, so every pixel of the row gets that weight.
    for (int32_t& e : g_AlphaRamp) e = w;
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (MaskedBlendSpanFn span : {set.masked[mode], set.maskedSrcAlpha[mode], set.normalMaskedPlain}) {
        Bytes row(64, 77), src(64, 200), mask(64, 9);
        if (span == set.masked[kBlendNormal]) continue;  // slot 7 with the SSE set weighs by T and K, not the ramp
        // Threshold 256 and softness 256 are passed, but the other masked spans take the weight
        // from the ramp filled above.
        span(row.data(), src.data(), mask.data(), 256, 256, 64);
        EXPECT_EQ(row, Bytes(64, 77)) << BlendModeName(mode) << " weight " << w;
      }
    }
  }
}

// The vector spans give exactly what the plain spans give, whatever the row's length and alignment.
TEST_F(BlendSpansTest, VectorSpansMatchThePlainSpans) {
  // There is one set per runnable vector implementation: AVX2 maps to Avx2BlendSpans and any other
  // to Sse2BlendSpans.
  std::vector<std::pair<std::string, const BlendSpanSet*>> sets;
  for (const kt::Impl& impl : kt::RunnableVectorImpls())
    sets.emplace_back(impl.name, impl.impl == PixelKernelImpl::kAvx2 ? Avx2BlendSpans() : Sse2BlendSpans());
  // This test needs at least one runnable vector implementation.
  ASSERT_FALSE(sets.empty());
  const BlendSpanSet& plain = ScalarBlendSpans();
  std::mt19937 rng(13);
  for (const auto& [name, set] : sets) {
    ASSERT_NE(set, nullptr) << name;
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int vi = 0; vi < kBlendVariantCount; ++vi) {
        const BlendVariant v = kVariants[vi];
        // The normalPlain pass runs only for Normal's masked variant, comparing both of its masked
        // spans.
        for (bool normalPlain : {false, true}) {
          if (normalPlain && !(mode == kBlendNormal && v == BlendVariant::kMasked)) continue;
          const SpanRef fast = SpanOf(*set, mode, v, normalPlain), ref = SpanOf(plain, mode, v, normalPlain);
          for (const RampCase& rc : kRamps) {
            BuildAlphaRamp(rc.opacity, rc.threshold, rc.softness);
            // An offset of 9 misaligns the row by a number of bytes that is not a whole pixel.
            for (int32_t offset : {0, 4, 9}) {
              for (int32_t n : {4, 8, 12, 20, 36, 60, 64, 100, 5120}) {
                // f runs over 0..257, so 257, above the opacity range, is also passed to both
                // sides.
                const int32_t f = static_cast<int32_t>(rng() % 258);
                Bytes d0 = Random(static_cast<size_t>(n), rng), s = Random(static_cast<size_t>(n), rng);
                Bytes m = Random(static_cast<size_t>(n), rng);
                // Some fully opaque source pixels: with a weight of 256 they reach the largest product.
                for (int32_t i = 3; i < n; i += 12) s[static_cast<size_t>(i)] = 255;
                kt::PlacedRow got(n, offset), want(n, offset);
                got.Fill(d0);
                want.Fill(d0);
                Call(fast, got.row(), s.data(), m.data(), f, rc.threshold, rc.softness, n);
                Call(ref, want.row(), s.data(), m.data(), f, rc.threshold, rc.softness, n);
                ASSERT_EQ(got.Bytes(), want.Bytes()) << name << " " << BlendModeName(mode) << " " << kVariantNames[vi]
                                                     << " offset " << offset << " n " << n << " f " << f;
              }
            }
            if (!Masked(v)) break;
          }
        }
      }
    }
  }
}

// Every (d, s) pair through the vector spans of the hot modes, at a few weights.
TEST_F(BlendSpansTest, VectorSpansMatchOnEveryPair) {
  // AVX2 is used when it is runnable, otherwise SSE2.
  const BlendSpanSet* fastest = Avx2BlendSpans();
  bool avx2 = false;
  for (const kt::Impl& impl : kt::RunnableVectorImpls()) avx2 |= impl.impl == PixelKernelImpl::kAvx2;
  if (!avx2) fastest = Sse2BlendSpans();
  ASSERT_NE(fastest, nullptr);
  const BlendSpanSet& plain = ScalarBlendSpans();
  std::mt19937 rng(14);
  // Pixel p: destination bytes p & 255, source bytes p >> 8, the alpha bytes random; mask B bytes random.
  const int32_t n = 65536 * 4;
  Bytes d0(static_cast<size_t>(n)), s(static_cast<size_t>(n)), m = Random(static_cast<size_t>(n), rng);
  for (int32_t p = 0; p < 65536; ++p) {
    for (int c = 0; c < 4; ++c) {
      d0[static_cast<size_t>(p * 4 + c)] = static_cast<uint8_t>(p);
      s[static_cast<size_t>(p * 4 + c)] = static_cast<uint8_t>(p >> 8);
    }
    // The source alpha is then overwritten with a random byte; the destination alpha stays at p &
    // 255.
    s[static_cast<size_t>(p * 4 + 3)] = static_cast<uint8_t>(rng());
  }
  // With threshold 128 and softness 2 the ramp entry is m + 1, so the random mask bytes cover
  // weights 1..256.
  BuildAlphaRamp(256, 128, 2);  // every weight from 1 to 256
  for (int mode : {kBlendNormal, kBlendAdd, kBlendMultiply, kBlendScreen}) {
    for (int vi = 0; vi < kBlendVariantCount; ++vi) {
      for (int32_t f : {1, 128, 255}) {
        for (bool normalPlain : {false, true}) {
          const BlendVariant v = kVariants[vi];
          if (normalPlain && !(mode == kBlendNormal && v == BlendVariant::kMasked)) continue;
          Bytes got = d0, want = d0;
          Call(SpanOf(*fastest, mode, v, normalPlain), got.data(), s.data(), m.data(), f, 128, 2, n);
          Call(SpanOf(plain, mode, v, normalPlain), want.data(), s.data(), m.data(), f, 128, 2, n);
          // ASSERT_TRUE on the comparison keeps gtest from printing two 262144-byte vectors on
          // failure.
          ASSERT_TRUE(got == want) << BlendModeName(mode) << " " << kVariantNames[vi] << " f " << f;
        }
      }
    }
  }
}

}  // namespace
