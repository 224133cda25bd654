/*
 * Computes the blend reference without the engine's tables. Mode gives f(d, s) for one channel
 * pair with plain integer and double arithmetic, flooring or truncating as each mode needs. Span
 * moves a row of destination bytes toward f by a weight. The opaque and faded variants treat every
 * byte alike; the other variants step over whole four-byte pixels, weigh each by the source alpha
 * at byte 3 and/or the ramp entry of the mask byte, and write only the first three channels. The
 * tests compare the engine's mode tables with Mode and its non-kernel spans with Span.
 */
#include "tests/pixels/blend_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bref {

namespace {

// Floor rounds toward minus infinity, while Third truncates toward zero; only Vivid Light's lower
// half uses Third.
int Floor(double v) { return static_cast<int>(std::floor(v)); }
int Clamp(int v) { return std::clamp(v, 0, 255); }
int Third(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

int Mode(int mode, int d, int s) {
  switch (mode) {
    case kBlendNormal: return s;
    case kBlendAdd: return std::min(255, d + s);
    case kBlendSubtract: return std::max(0, s - d);
    // For example, d = s = 128 gives 16384 / 255 = 64.25, so 64.
    case kBlendMultiply: return Floor(d * s / 255.0);
    case kBlendDivide:
      if (d == 0) return s == 0 ? 0 : 255;
      return std::min(255, Floor(255.0 * s / d));
    case kBlendScreen: return d + s - Floor(d * s / 255.0);
    case kBlendLighten: return std::max(d, s);
    case kBlendDarken: return std::min(d, s);
    case kBlendDifference: return std::abs(d - s);
    case kBlendExclusion: return d + s - 2 * Floor(d * s / 255.0);
    case kBlendOverlay:
      if (d < 128) return Floor(2.0 * s * d / 255.0);
      if (d == 128) return s;
      // For d = 200 and s = 100: floor(100 * 112 / 255) = 43, and 43 + 400 - 257 = 186.
      return Floor(s * (512.0 - 2 * d) / 255.0) + 2 * d - 257;
    // The divisor 256 - s is at least 1 because s is at most 255; d = 0 gives 0 even at s = 255.
    case kBlendColorDodge: return std::min(255, Floor(256.0 * d / (256 - s)));
    // For d = 200 and s = 100: floor(256 * 55 / 101) = 139, giving 255 - 139 = 116.
    case kBlendColorBurn: return std::max(0, 255 - Floor(256.0 * (255 - d) / (s + 1)));
    case kBlendLinearBurn: return std::max(0, d + s - 255);
    case kBlendHardLight:
      if (s < 128) return Floor(2.0 * d * s / 255.0);
      if (s == 128) return d;
      return Floor(d * (512.0 - 2 * s) / 255.0) + 2 * s - 257;
    case kBlendSoftLight: {
      const double root = std::sqrt(256.0 - d);
      const double t1 = std::trunc(16384.0 - root);
      const double t2 = std::trunc(16384.0 - root * (768 - 8 * d));
      double v;
      // The branches choose the t1 slope for a dark source, the t2 slope for a light source over a
      // dark destination (d <= 32), and half the t1 slope otherwise.
      if (s < 128)
        v = d + std::floor((s - 128) * t1 / 32768.0);
      else if (d <= 32)
        v = d + std::floor((s - 128) * t2 / 32768.0);
      else
        v = d + std::floor((s - 128) * t1 / 65536.0);
      return Clamp(static_cast<int>(v));
    }
    case kBlendVividLight:
      if (s == 0) return 0;
      // For d = 100 and s = 50: 255 * -55 / 100 = -140.25, which truncates to -140 and is then
      // raised to 0.
      if (s < 128) return std::max(0, Third(255.0 * (d + 2 * s - 255) / (2.0 * s)));
      if (s == 255) return 255;
      // Here s is in 128..254, so the divisor is at least 2.
      return std::min(255, Floor(255.0 * d / (510.0 - 2 * s)));
    case kBlendLinearLight: return Clamp(d + 2 * s - 256);
    case kBlendPinLight:
      if (s < 128) return std::min(d, 2 * s);
      return std::max(d, 2 * s - 255);
    default: return s;
  }
}

void Span(int mode, BlendVariant variant, uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t f,
          const int32_t* ramp, int32_t n) {
  f = std::clamp(f, 0, 256);
  if (variant == BlendVariant::kOpaque || variant == BlendVariant::kFaded) {
    for (int32_t i = 0; i < n; ++i) {
      // x is the full move from d to f(d, s); the weight scales it.
      const int d = dst[i], x = Mode(mode, d, src[i]) - d;
      int v;
      if (variant == BlendVariant::kOpaque)
        v = d + x;
      else if (mode == kBlendDifference)
        v = d + static_cast<int>(std::trunc(x * f / 256.0));
      else
        v = d + Floor(x * f / 256.0);
      dst[i] = static_cast<uint8_t>(v);
    }
    return;
  }
  // Any trailing bytes beyond a whole pixel are never touched, and neither is the alpha byte,
  // since c stops at 2.
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    const int a = src[i + 3];
    double weight;  // of the pixel, as a fraction
    switch (variant) {
      case BlendVariant::kSrcAlpha: weight = (a + 1) / 256.0; break;
      // The fade is applied in integers first: f = 128 and a = 255 give (128 * 256) >> 8 = 128, a
      // weight of 0.5.
      case BlendVariant::kSrcAlphaFaded: weight = ((f * (a + 1)) >> 8) / 256.0; break;
      case BlendVariant::kMasked: {
        const int w = ramp[mask[i]];
        // A weight of 0 or 1 leaves the whole pixel as it was.
        if (w <= 1) continue;
        weight = w / 256.0;
        break;
      }
      default: {
        const int w = ramp[mask[i]];
        if (w <= 1) continue;
        // Normal weighs by w * a, every other mode by w * (a + 1), over 65536.
        weight = static_cast<double>(w) * (mode == kBlendNormal ? a : a + 1) / 65536.0;
        break;
      }
    }
    for (int c = 0; c < 3; ++c) {
      const int d = dst[i + c];
      dst[i + c] = static_cast<uint8_t>(d + Floor((Mode(mode, d, src[i + c]) - d) * weight));
    }
  }
}

}  // namespace bref
