// Whole-picture transforms of CG layers: resizes by the five scalers and rotations about the centre. Each writes
// into a new block, or into the target's own block when that has the result's exact size, and marks the target.
#pragma once

#include <cstdint>

#include "graphics/layer_record.h"

// Resizes the source's picture, or its rectangle (x1, y1)-(x2, y2) in 1/100 pixel, to width100 / 100 x
// height100 / 100 pixels by `method` (10 nearest, 21 bilinear, 31 bicubic, 41 area on the pixel workers, 51
// Lanczos-2; any other leaves the new block zero) into the target, or into the source without intoOther. The sizes
// are checked by the caller. 0, or -1 after a size or memory report (the target unchanged).
int ResizeCg(ObjectNode* source, ObjectNode* target, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width100,
             int64_t height100, bool intoOther, int method);

// Rotates the source's picture by `angle` (1/100 degree) with kernel 11 or 12 (any other code runs 11) on the
// calling thread, or with the bilinear band job on the pixel workers. The result has the source's size. 0, or -1
// after a memory report.
int RotateCg(ObjectNode* source, ObjectNode* target, int32_t angle, bool intoOther, int kernel);
int RotateCgThreaded(ObjectNode* source, ObjectNode* target, int32_t angle, bool intoOther);
