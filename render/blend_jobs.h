// The blend jobs of the pixel workers (kinds 101 to 104): a layer drawn onto a target, one band of rows per worker.
// The posters live in render/compositor.h.
#pragma once

#include <cstdint>

#include "pixels/pixel_workers.h"

struct LayerRecord;

// One blend: `width` pixels of every band row r (relative to the blit) go from the source picture at
// (srcX, srcY + r) to the destination picture at (dstX, dstY + r); the masked kinds read the mask picture at the
// source's coordinates. Pitches are the pictures' widths in pixels.
struct BlendJobParams : PixelJobParams {
  uint8_t* dst = nullptr;
  int32_t dstWidth = 0;
  const uint8_t* src = nullptr;
  int32_t srcWidth = 0;
  const uint8_t* mask = nullptr;  // null for 101 and 103
  int32_t maskWidth = 0;
  int32_t width = 0;
  int32_t srcX = 0, srcY = 0;
  int32_t dstX = 0, dstY = 0;
  const LayerRecord* destination = nullptr;
  const LayerRecord* source = nullptr;  // its blend mode, opacity, mask threshold and softness choose the span
  const LayerRecord* maskRecord = nullptr;
};

// One row r (relative to the blit) of a blend of `kind` (101 to 104).
void RunBlendRow(int32_t kind, const BlendJobParams& p, int32_t r);

// The draws of one composition onto one target picture, as one job: each worker takes a band of the target's rows
// and gives every row each draw that covers it, in order (a few rows at a time, draw after draw). The spans and their
// arguments are those of the single blends, row for row, so the picture is the same; but a target row stays in the
// cache while all its layers are drawn into it, and a whole frame costs one post instead of one per layer.
constexpr int32_t kJobBlendList = 100;

struct BlendListEntry {
  int32_t kind = 0;  // 101 to 104, or 0: zero `width` pixels of each row (params.dst, dstX, dstY, dstWidth)
  int32_t height = 0;
  BlendJobParams params;
};

// The band rows of a list job are target rows (absolute).
struct BlendListParams : PixelJobParams {
  const BlendListEntry* entries = nullptr;
  int32_t count = 0;
};

// Job handlers of the kind table. Each takes its span from the table of its kind by the source's blend mode and
// opacity (mode*2 + (opacity >> 8); kind 104 by mode*2 only) and calls it on each band row: 101 and 103 with the
// opacity, 102 and 104 with the mask row, the mask threshold and the mask softness.
void RunBlendJobOpaque(const PixelJob& job);
void RunBlendJobMasked(const PixelJob& job);
void RunBlendJobSrcAlpha(const PixelJob& job);
void RunBlendJobMaskedSrcAlpha(const PixelJob& job);
void RunBlendListJob(const PixelJob& job);

// Gives the pixel workers the blend kinds above; the posters call it, and only the first call does anything.
void RegisterBlendJobKinds();
