// The blend jobs of the pixel workers (kinds 101 to 104): a layer drawn onto a target, one band of rows per worker.
// The posters live in render/compositor.h.
#pragma once

#include <cstdint>

#include "render/pixel_workers.h"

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

// Job handlers of the kind table. Each takes its span from the table of its kind by the source's blend mode and
// opacity (mode*2 + (opacity >> 8); kind 104 by mode*2 only) and calls it on each band row: 101 and 103 with the
// opacity, 102 and 104 with the mask row, the mask threshold and the mask softness.
void RunBlendJobOpaque(const PixelJob& job);
void RunBlendJobMasked(const PixelJob& job);
void RunBlendJobSrcAlpha(const PixelJob& job);
void RunBlendJobMaskedSrcAlpha(const PixelJob& job);
