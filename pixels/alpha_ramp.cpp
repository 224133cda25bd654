#include "pixels/alpha_ramp.h"

int32_t g_AlphaRamp[256];

void BuildAlphaRamp(int16_t opacity, int16_t threshold, int16_t softness) {
  const int32_t t = threshold;
  const int32_t k = softness;
  // An opacity outside 0..256 would turn "not drawn" entries into drawn ones or push weights past 256.
  const int64_t o = opacity < 0 ? 0 : (opacity > 256 ? 256 : opacity);
  int32_t entry[256];
  if (k != 256) {
    // No lower bound: a negative entry means the pixel is not drawn. The terms stay within 32 bits for any 16-bit
    // T and K.
    const int32_t c = (k >> 1) * t - 128 * k + t;
    for (int32_t m = 0; m < 256; ++m) {
      int32_t v = ((m * k) >> 1) + c;
      entry[m] = (v < 255 ? v : 255) + 1;
    }
  } else {
    // A hard step; T outside 0..256 puts the step outside the table (all 0 below 0, all 256 above 256).
    for (int32_t m = 0; m < 256; ++m) entry[m] = m < 256 - t ? 0 : 256;
  }
  // In 64 bits: a very negative entry times the opacity does not fit 32 bits, and must stay negative.
  for (int m = 0; m < 256; ++m) g_AlphaRamp[m] = static_cast<int32_t>((entry[m] * o) >> 8);
}
