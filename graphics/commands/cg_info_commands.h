// The CG delete and info commands (slots 3 and 4), and the pixel read that the info command and the cursor tests
// share.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/layer_record.h"
#include "script/command_table.h"

// The pixel of the node's layer under the screen point (x, y): the layer's origin is the sum of the positions of
// the node and of each named ancestor. Mode 1 gives B + G * 256 + R * 65536, mode 2 the alpha, any other mode the
// whole pixel B + G * 256 + R * 65536 + A * 16777216 as a signed 32-bit value. -1 for a null node, a point outside
// the layer, or a layer without pixels.
int32_t GetLayerPixel(const ObjectNode* node, int64_t x, int64_t y, int mode);

// Releases a node with its whole subtree, deepest first.
void DeleteObjectSubtree(ObjectNode* node);

std::span<const CommandTableRow> CgInfoCommandRows();
