// The numbered image effects on a rectangle of a CG layer: most write a new picture of the rectangle's size into
// the source, or into the destination; the threshold, fills and alpha gradient change the whole picture in place.
#pragma once

#include <cstdint>

#include "graphics/layer_record.h"

// 0, also for a source without pixels (nothing happens); -1 after a size or memory report. Effects without a
// kernel, and those still missing one, give a copy of the rectangle.
int ApplyCgEffect(int effect, ObjectNode* source, ObjectNode* destination, int64_t x1, int64_t y1, int64_t x2,
                  int64_t y2, int32_t level, int32_t value2, bool toDestination, uint8_t variant);
