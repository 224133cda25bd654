// Composing one CG picture onto another, and cutting or growing a picture's canvas: the operations of the CG
// processing command that work on whole layers. Each gives 0, or -1 after a size or memory report.
#pragma once

#include <cstdint>

#include "graphics/layer_record.h"

// The source picture placed at (x, y) over the destination by alpha-over (slots 22 and 23 at the source's
// opacity); a source of opacity 0 changes nothing.
int BlendCgAlphaOver(LayerRecord* src, LayerRecord* dst, int64_t x, int64_t y);
// The same with the destination's alpha scaled by its own opacity (slots 24 and 25).
int BlendCgAlphaOverDstScaled(LayerRecord* src, LayerRecord* dst, int64_t x, int64_t y);
// The output becomes src + (dst - src) * f / 256 with f = min(level, 255) + 1 (level read unsigned), over the
// source placed at (x, y) and clipped against all three pictures.
int LerpCgRows(LayerRecord* src, LayerRecord* dst, LayerRecord* out, int64_t x, int64_t y, uint32_t level);
// Over the source placed at (x, y): keepEqual false zeroes the destination pixels equal to the source's and copies
// the others; keepEqual true zeroes those that differ.
int CompareCgPixels(LayerRecord* src, LayerRecord* dst, int64_t x, int64_t y, bool keepEqual);
// Cuts the sides flagged (8 top, 4 bottom, 2 left, 1 right) to the bounding box of the pixels whose alpha is above
// the signed threshold byte. With no such pixel the picture is kept.
int CropCg(ObjectNode* source, ObjectNode* target, bool intoOther, uint32_t sides, int8_t threshold);
// Grows (positive margins) or cuts (negative ones) the canvas; new pixels get the transparent colour.
int ResizeCanvas(ObjectNode* source, ObjectNode* target, bool intoOther, int64_t left, int64_t right, int64_t top,
                 int64_t bottom);
// Copies source pixel (x, y), x0 <= x <= x1 and y0 <= y <= y1 cut to the picture, to (x - x0, y - y0) of a block
// with rows of blockWidth pixels.
void CopyCanvasRows(uint8_t* block, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t srcW,
                    int32_t srcH, int32_t blockWidth);
