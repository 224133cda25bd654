// The alpha ramp: the weight of every mask value for the masked blends, rebuilt for each masked layer.
#pragma once

#include <cstdint>

// Entry m is the weight of mask value m: 0 or 1 (or below) leaves a pixel alone, 256 at most replaces it.
// Written by BuildAlphaRamp on the frame-tick thread, read by the pixel workers while that layer's jobs run: only
// one masked layer may be in flight at a time.
extern int32_t g_AlphaRamp[256];

// Fills g_AlphaRamp from a layer's opacity o (0..256), mask threshold T and mask softness K (the layer record's
// three 16-bit fields). K = 256 is a hard step at 256 - T; any other K a slope of K/2 per mask value.
void BuildAlphaRamp(int16_t opacity, int16_t threshold, int16_t softness);
