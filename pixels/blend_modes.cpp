/*
 * Builds a 64 KB lookup table for each blend mode and fills the four span dispatch tables from one
 * span set. BuildBlendTables does both only once, on x86-64 choosing AVX2 spans, then SSE2, then
 * scalar. The dispatch tables and InstalledBlendSpans rely on that build having run. Normal, Add
 * and Subtract also get tables, so every mode's span reads the same layout.
 */
#include "pixels/blend_modes.h"

#include <cmath>
#include <mutex>

#include "pixels/cpu_features.h"
#include "pixels/pixel_tables.h"

uint8_t g_TabMultiply[65536];
uint8_t g_TabDivide[65536];
uint8_t g_TabScreen[65536];
uint8_t g_TabLighten[65536];
uint8_t g_TabDarken[65536];
uint8_t g_TabDifference[65536];
uint8_t g_TabExclusion[65536];
uint8_t g_TabOverlay[65536];
uint8_t g_TabColorDodge[65536];
uint8_t g_TabColorBurn[65536];
uint8_t g_TabLinearBurn[65536];
uint8_t g_TabHardLight[65536];
uint8_t g_TabSoftLight[65536];
uint8_t g_TabVividLight[65536];
uint8_t g_TabLinearLight[65536];
uint8_t g_TabPinLight[65536];

BlendSpanFn g_BlendSpansOpaque[kBlendSpanEntries];
MaskedBlendSpanFn g_BlendSpansMasked[kBlendSpanEntries];
BlendSpanFn g_BlendSpansSrcAlpha[kBlendSpanEntries];
MaskedBlendSpanFn g_BlendSpansMaskedSrcAlpha[kBlendSpanEntries];

namespace {

// Normal, Add and Subtract as 64 KB tables too, so that every mode's span can read one table the same way.
uint8_t g_tabNormal[65536];
uint8_t g_tabAdd[65536];
uint8_t g_tabSubtract[65536];

// This array is indexed by mode number in BuildModeTables and BlendModeTable, so its order must
// follow the mode constants; the same holds for kModeNames.
uint8_t* const kModeTables[kBlendModeCount] = {
    g_tabNormal,    g_tabAdd,        g_tabSubtract,    g_TabMultiply,   g_TabDivide,
    g_TabScreen,    g_TabLighten,    g_TabDarken,      g_TabDifference, g_TabExclusion,
    g_TabOverlay,   g_TabColorDodge, g_TabColorBurn,   g_TabLinearBurn, g_TabHardLight,
    g_TabSoftLight, g_TabVividLight, g_TabLinearLight, g_TabPinLight,
};

const char* const kModeNames[kBlendModeCount] = {
    "Normal",    "Add",        "Subtract",   "Multiply",    "Divide",     "Screen",    "Lighten",
    "Darken",    "Difference", "Exclusion",  "Overlay",     "ColorDodge", "ColorBurn", "LinearBurn",
    "HardLight", "SoftLight",  "VividLight", "LinearLight", "PinLight",
};

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// f(d, s) of a mode with a table of its own, in integers exactly as the table says.
int ModeValue(int mode, int d, int s) {
  // d and s run from 0 to 255, and in every case below the divisor stays nonzero across that
  // range.
  switch (mode) {
    case kBlendMultiply: return d * s / 255;
    // When d is 0, the result is 255 for any nonzero s and 0 for s = 0. Otherwise it is 255·s/d
    // capped at 255: d 100, s 50 gives 127.
    case kBlendDivide: return d == 0 ? (s == 0 ? 0 : 255) : (255 * s / d > 255 ? 255 : 255 * s / d);
    case kBlendScreen: return d + s - d * s / 255;
    case kBlendLighten: return d > s ? d : s;
    case kBlendDarken: return d < s ? d : s;
    case kBlendDifference: return d > s ? d - s : s - d;
    case kBlendExclusion: return d + s - 2 * (d * s / 255);
    case kBlendOverlay:
      if (d < 128) return 2 * s * d / 255;
      if (d == 128) return s;
      return s * (512 - 2 * d) / 255 + 2 * d - 257;
    case kBlendColorDodge: {
      // s is at most 255, so the divisor 256 - s is at least 1.
      int v = 256 * d / (256 - s);
      return v > 255 ? 255 : v;
    }
    case kBlendColorBurn: {
      int v = 255 - 256 * (255 - d) / (s + 1);
      return v < 0 ? 0 : v;
    }
    case kBlendLinearBurn: return Clamp255(d + s - 255);
    case kBlendHardLight:
      if (s < 128) return 2 * d * s / 255;
      if (s == 128) return d;
      return d * (512 - 2 * s) / 255 + 2 * s - 257;
    case kBlendSoftLight: {
      // The square roots in double precision, truncated toward zero; the products shifted arithmetically.
      const double root = std::sqrt(256.0 - d);
      const int t1 = static_cast<int>(16384.0 - root);
      const int t2 = static_cast<int>(16384.0 - root * (768 - 8 * d));
      int v;
      if (s < 128)
        v = d + (((s - 128) * t1) >> 15);
      else if (d <= 32)
        v = d + (((s - 128) * t2) >> 15);
      else
        v = d + (((s - 128) * t1) >> 16);
      return Clamp255(v);
    }
    case kBlendVividLight:
      // Returning early at s = 0 and s = 255 keeps the divisors 2·s and 510 - 2·s away from zero.
      if (s == 0) return 0;
      if (s < 128) {
        int v = 255 * (d + 2 * s - 255) / (2 * s);  // C++ division truncates toward zero
        return v < 0 ? 0 : v;
      }
      if (s == 255) return 255;
      return Clamp255(255 * d / (510 - 2 * s));
    case kBlendLinearLight: return Clamp255(d + 2 * s - 256);
    case kBlendPinLight:
      if (s < 128) return d < 2 * s ? d : 2 * s;
      return d > 2 * s - 255 ? d : 2 * s - 255;
    default: return s;
  }
}

void BuildModeTables() {
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      // The destination is the low byte of the index and the source the high byte, so f(d, s) is
      // stored at d + 256·s.
      const int i = d + 256 * s;
      g_tabNormal[i] = static_cast<uint8_t>(s);
      // Both d + s and s - d + 255 run from 0 to 510. For example, s 10 and d 30 read entry 235 of
      // the subtract table.
      g_tabAdd[i] = g_TabClampAdd[d + s];
      g_tabSubtract[i] = g_TabClampSub[s - d + 255];
      for (int mode = kBlendMultiply; mode < kBlendModeCount; ++mode)
        kModeTables[mode][i] = static_cast<uint8_t>(ModeValue(mode, d, s));
    }
  }
}

// Stays null until FillSpanTables runs inside the once block. InstalledBlendSpans builds first, so
// it never dereferences null.
const BlendSpanSet* g_installed = nullptr;

void FillSpanTables(const BlendSpanSet& set) {
  for (int m = 0; m < kBlendModeCount; ++m) {
    // For each mode, the even slot 2m holds the faded span and the odd slot 2m + 1 the
    // full-strength span; mode 1 fills slots 2 and 3.
    g_BlendSpansOpaque[2 * m] = set.faded[m];
    g_BlendSpansOpaque[2 * m + 1] = set.opaque[m];
    g_BlendSpansMasked[2 * m] = set.masked[m];
    g_BlendSpansMasked[2 * m + 1] = set.masked[m];
    g_BlendSpansSrcAlpha[2 * m] = set.srcAlphaFaded[m];
    g_BlendSpansSrcAlpha[2 * m + 1] = set.srcAlpha[m];
    // Only the even entry is ever indexed; the odd one holds the same span rather than nothing.
    g_BlendSpansMaskedSrcAlpha[2 * m] = set.maskedSrcAlpha[m];
    g_BlendSpansMaskedSrcAlpha[2 * m + 1] = set.maskedSrcAlpha[m];
  }
  // Set after the loop, because the loop would otherwise overwrite it. Only mode 0's even masked
  // slot takes the plain span; slot 1 keeps set.masked[0].
  g_BlendSpansMasked[0] = set.normalMaskedPlain;
  g_installed = &set;
}

std::once_flag g_buildOnce;

}  // namespace

// A mode out of range gives null here and "?" from BlendModeName, so callers of this function must
// test for null.
const uint8_t* BlendModeTable(int mode) { return mode >= 0 && mode < kBlendModeCount ? kModeTables[mode] : nullptr; }

const char* BlendModeName(int mode) { return mode >= 0 && mode < kBlendModeCount ? kModeNames[mode] : "?"; }

// call_once makes concurrent first callers wait for a single build; later calls return
// immediately.
void BuildBlendTables() {
  std::call_once(g_buildOnce, [] {
    // g_TabDivU16, g_TabClampAdd and g_TabClampSub are constant data (pixels/pixel_tables.h), ready already.
    BuildModeTables();
    const BlendSpanSet* set = &ScalarBlendSpans();
#if defined(__x86_64__)
    // AVX2 is chosen only when the CPU flag is set and its set is non-null. Otherwise SSE2 is used
    // if its set exists, and the scalar set if not; off x86-64 the scalar set is the only choice.
    if (g_CpuHasAvx2 && Avx2BlendSpans()) {
      set = Avx2BlendSpans();
    } else if (Sse2BlendSpans()) {
      set = Sse2BlendSpans();
    }
#endif
    FillSpanTables(*set);
  });
}

const BlendSpanSet& InstalledBlendSpans() {
  BuildBlendTables();
  return *g_installed;
}

// Answers from fixed lists: nine modes for opaque, three for faded, Normal and Add for both
// source-alpha variants, Normal alone for masked, and none for masked source-alpha.
bool BlendVariantIsKernel(int mode, BlendVariant variant) {
  switch (variant) {
    case BlendVariant::kOpaque:
      return mode == kBlendNormal || mode == kBlendAdd || mode == kBlendSubtract || mode == kBlendMultiply ||
             mode == kBlendScreen || mode == kBlendLighten || mode == kBlendDarken || mode == kBlendLinearBurn ||
             mode == kBlendLinearLight;
    case BlendVariant::kFaded: return mode == kBlendNormal || mode == kBlendAdd || mode == kBlendScreen;
    case BlendVariant::kSrcAlpha:
    case BlendVariant::kSrcAlphaFaded: return mode == kBlendNormal || mode == kBlendAdd;
    case BlendVariant::kMasked: return mode == kBlendNormal;  // at opacity 256
    case BlendVariant::kMaskedSrcAlpha: return false;
  }
  return false;
}
