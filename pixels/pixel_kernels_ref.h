// The plain kernels: one loop per slot and set that follows each kernel's arithmetic to the bit, including where in
// the row the group formulas and the single-unit formulas apply (pixels/pixel_row_layout.h). They are the
// reference the vector kernels are tested against, and the kernels of machines without SSE2.
#pragma once

#include <cstdint>

// Slots with one kernel in each set.
void KernelFillBytesMmx(uint8_t* dst, int32_t n, int32_t byte);
void KernelFillBytesSse(uint8_t* dst, int32_t n, int32_t byte);
void KernelFillPixelsMmx(uint8_t* dst, int32_t n, uint32_t value);
void KernelFillPixelsSse(uint8_t* dst, int32_t n, uint32_t value);
void KernelLerpConstMmx(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelLerpConstSse(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelAlphaOverMmx(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelAlphaOverSse(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelAlphaOverFadedMmx(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelAlphaOverFadedSse(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
// The plain per-pixel masked loop; the MMX set's slot 7 forwards to it and ignores T and K.
void KernelAlphaOverMaskedC(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k, int32_t n);
void KernelAlphaOverMaskedMmx(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k, int32_t n);
void KernelAlphaOverMaskedSse(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k, int32_t n);
void KernelLerpRowsMmx(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t f, int32_t n);
void KernelLerpRowsSse(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t f, int32_t n);
void KernelAddSrcAlphaMmx(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelAddSrcAlphaSse(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelAddSrcAlphaFadedMmx(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelAddSrcAlphaFadedSse(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelMultiplyMmx(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelMultiplySse(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelScreenMmx(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelScreenSse(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelLightenMmx(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelLightenSse(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelDarkenMmx(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelDarkenSse(uint8_t* dst, const uint8_t* src, int32_t n);

// Slots shared by both sets.
void KernelAddSat(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelAddSatFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelSubtractSat(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelScreenFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelLinearBurn(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelLinearLight(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelAlphaOverBoth(uint8_t* dst, const uint8_t* src, int32_t n);
void KernelAlphaOverBothFaded(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelAlphaOverBothDstScaled(uint8_t* dst, const uint8_t* src, int32_t f, int32_t n);
void KernelAlphaOverBothTwoConst(uint8_t* dst, const uint8_t* src, int32_t f, int32_t g, int32_t n);
