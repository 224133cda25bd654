// The presentation scalers: nearest-neighbour and bilinear stretching of 32-bit B, G, R, A pictures, used by
// presentation to fit the frame to the view and by the CG resize for layers. All four bytes of every destination
// pixel are written; destination pixels whose source position lies outside the picture are zero.
//
// Every call builds its own row and column tables, so calls on different threads never share them.
#pragma once

#include <array>
#include <cstdint>

#include "pixels/pixel_workers.h"

// The sharpening curve of the bilinear weights: c(f) = clamp(trunc(1.25 * (f - 128) + 128), 0, 255).
extern const std::array<uint8_t, 256> kSharpenCurve;

// Nearest neighbour. The source rectangle (x0, y0)-(x1, y1) is in whole pixels, inclusive; the source picture is
// srcWidth x srcHeight with rows of srcWidth pixels; the destination has rows of dstWidth pixels. Rows and columns
// that map outside the picture are zeroed; the other rows are split over the pixel workers (job kind 11).
// Returns 0, or -1 when nothing could be drawn (bad sizes, no memory, abort).
int StretchNearestThreaded(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);

// Bilinear with the sharpening curve. The source rectangle (x0, y0)-(x1, y1) and the destination size are in
// 1/100 pixel (a whole destination pixel is 100); the first and last destination pixels land on the first and last
// source pixels. The source picture has rows of srcRowLength pixels and srcHeight rows; the destination has
// dstWidth100 / 100 columns and dstHeight100 / 100 rows. A neighbour past the last row or column is read from the
// last one (its weight is 0 there), so nothing outside the picture is ever read.
// StretchBilinear draws on the calling thread; StretchBilinearThreaded splits the rows over the pixel workers (job
// kind 21); StretchBilinearPresent is the calling-thread form used by presentation, which never needs the workers.
// Each returns 0, or -1 when nothing could be drawn.
int StretchBilinear(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);
int StretchBilinearThreaded(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);
int StretchBilinearPresent(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t srcRowLength, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);

// The position of destination row (or column) j in 1/256 pixel, relative to source row y0 / 100, before the
// sharpening curve: the mapping of the bilinear scalers. `divisor` is dstSize100 - 100, or 100 when dstSize100 is
// exactly 100.
int64_t BilinearPosition(int64_t j, int32_t start100, int32_t end100, int32_t dstSize100);

// Job handlers (kinds 11 and 21) of the kind table.
void RunStretchNearestJob(const PixelJob& job);
void RunStretchBilinearJob(const PixelJob& job);
