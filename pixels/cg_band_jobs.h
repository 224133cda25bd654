// The pixel-worker jobs of the CG resize and rotation (kinds 41 and 51): each worker writes one band of destination
// rows, [firstRow, endRow) of its PixelJob. The posters belong to the CG processing command.
#pragma once

#include <cstdint>

#include "pixels/pixel_workers.h"

// The byte that rotated pixels outside the source get in all four bytes. Nothing assigns it: 0, transparent black.
extern uint8_t g_RotateFillByte;

struct ResizeColumnTables;  // the column tables of one resize, built once and read by all its bands

// Job 41, a resize band. Each destination row r of the band is zeroed left of firstColumn and from endColumn on;
// every pixel j in between is the average of four bilinear samples of the source: two rows (positions 256*r and
// 256*r + 128, each scaled by (srcBottom100 - srcY100) / (dstHeight100 - 100), or / 100 when dstHeight100 is
// exactly 100, in 1/256 pixel from source row srcY100 / 100; the second taken as the first when it falls beyond the
// last source row) times two columns (columnPairs[2j] and columnPairs[2j + 1], in 1/256 pixel from source column
// srcX100 / 100). Each sample is the two-step bilinear interpolation with 8-bit weights; the samples are combined
// with rounded-up byte averages (x + y + 1) >> 1, first the two rows, then the two columns. A neighbour beyond the
// last source row or column is read from the last one, so nothing outside the source is read.
struct ResizeJobParams : PixelJobParams {
  uint8_t* dst = nullptr;  // rows of dstWidth100 / 100 pixels
  const uint8_t* src = nullptr;
  int32_t firstColumn = 0, endColumn = 0;
  int32_t srcX100 = 0, srcY100 = 0, srcRight100 = 0, srcBottom100 = 0;  // the source rectangle, 1/100 pixel
  int32_t srcRowLength = 0, srcHeight = 0;                              // the source picture, pixels
  int32_t dstWidth100 = 0, dstHeight100 = 0;                            // the destination, 1/100 pixel
  const int32_t* columnPairs = nullptr;  // two entries per destination column, up to endColumn
  // Set by PostResizeJob for the length of the post; when null, each band builds the tables for itself.
  const ResizeColumnTables* columnTables = nullptr;
};

// Posts job 41 over the destination rows [0, rowCount) with the column tables built once for every band, which
// spares each worker that work. Returns what PostPixelJobs returns.
int PostResizeJob(ResizeJobParams& p, int32_t rowCount);

// Job 51, a rotation band. Destination pixel (j, r) maps to the 16.16 source position
//   x = 65536*cx + c*(j - cx) - s*(r - cy) + (c - s)/2,   y = 65536*cy + s*(j - cx) + c*(r - cy) + (s + c)/2
// with s and c the sine and cosine of the angle (1/100 degree, taken modulo 36,000) times 65536, rounded to
// nearest; the terms without j and r are computed once in single precision and rounded. A pixel whose integer
// position (x >> 16, y >> 16) lies outside [0, width - 1) x [0, height - 1) gets g_RotateFillByte in all four
// bytes; every other one is the bilinear sample of its four neighbours with fx = (x >> 8) & 255 and
// fy = (y >> 8) & 255.
struct RotateJobParams : PixelJobParams {
  uint8_t* dst = nullptr;  // rows of dstWidth pixels
  const uint8_t* src = nullptr;
  int32_t srcWidth = 0, srcHeight = 0;  // the source's row length and rows
  int32_t centerX = 0, centerY = 0;
  int32_t angle = 0;  // 1/100 degree
  int32_t dstWidth = 0;
};

void RunResizeJob(const PixelJob& job);
void RunRotateJob(const PixelJob& job);
