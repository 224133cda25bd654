// An independent reference of the blend modes and of the span rules, written from their definitions without the
// engine's tables: the mode functions in floating point where that is exact, and one pixel at a time.
#pragma once

#include <cstdint>

#include "pixels/blend_modes.h"

namespace bref {

// f(d, s) of a mode (0..18).
int Mode(int mode, int d, int s);

// One span variant applied by the rule of its table row (not a kernel): n bytes (per-pixel variants: whole pixels),
// f the opacity, ramp the weight of each mask value. Normal's masked source-alpha span weighs by w*a; Difference's
// faded span rounds toward zero.
void Span(int mode, BlendVariant variant, uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t f,
          const int32_t* ramp, int32_t n);

}  // namespace bref
