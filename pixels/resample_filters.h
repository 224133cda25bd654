// The two filtering scalers of the CG resize: a separable Lanczos-2 resampler (two passes through an intermediate
// picture) and a 4 x 4 bicubic one. Both map the source rectangle (x, y, w, h inside a picture of srcPitch pixels a
// row) onto a dstW x dstH destination; the rectangle's edges act as the picture's edges. Pixels are B, G, R, A.
#pragma once

#include <cstdint>
#include <vector>

double Sinc(double x);
double Lanczos2(double x);

// One axis of the Lanczos-2 resampler: for each destination index d, the source indices lo[d]..hi[d] and their
// 16.16 weights (weights[offset[d] + j - lo[d]]).
struct ResampleWeights {
  std::vector<int32_t> lo, hi, offset, weights;
};
// The table for srcSize -> dstSize (both at least 1). Enlargements sample the kernel at its own width; reductions
// widen it by the factor, so every source pixel counts.
void BuildResampleWeights(int32_t srcSize, int32_t dstSize, ResampleWeights& out);

// Lanczos-2: each channel is sum / (1 + weight sum) per pass; B, G and R are clamped to 0..255, alpha above 252
// becomes 255 and below 0 becomes 0. -1 when the intermediate picture cannot be had, else 0.
int ResizeFiltered(uint8_t* dst, int32_t dstW, int32_t dstH, const uint8_t* src, int32_t srcPitch, int32_t x, int32_t y,
                   int32_t w, int32_t h);

// The cubic kernel table: k[i] for t = i / 256, 0 <= t <= 2, times 256, cut toward zero.
const int32_t* CubicKernelTable();
// Bicubic: each destination pixel is the weighted mean of the 4 x 4 source pixels around its position (8.8 fixed
// point, i * span * 256 / destination size from the rectangle's corner), taps outside the rectangle skipped, each
// channel clamped to 0..255.
void ResizeRows(uint8_t* dst, int32_t dstW, int32_t dstH, const uint8_t* src, int32_t srcPitch, int32_t x, int32_t y,
                int32_t w, int32_t h);
