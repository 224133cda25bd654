// The two colour passes that a layer's colour values ask for: colour tone and grey (saturation). The compositor runs
// them on a per-frame copy of the layer's picture; the image effects use them too.
#pragma once

#include <cstdint>

// Both passes read the source pixels (x, y) of the inclusive rectangle x0..x1, y0..y1 and write the same
// positions of the destination; the source and destination pictures have their own row lengths (srcWidth,
// dstWidth) and heights. The rectangle is cut to both pictures. Destination and source may be the same picture.

// Colour tone, value 0xRRGGBB (0x808080 neutral): per channel with its tone t, lo = max(128 - t, 0) and
// hi = max(t - 128, 0), c becomes c + ((hi*(255 - c)) >> 7) - ((c*lo) >> 7). Alpha is copied.
void ApplyColorToneRows(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int32_t value);

// Saturation s (0..256, 128 neutral) around the grey g = (B + G + R)/3: s >= 128 pushes each channel away from g by
// k = s - 128 (in 1/128), lowered so that no channel leaves 0..255; s < 128 pulls it toward g by 128 - s (s = 0
// gives pure grey). Alpha is copied.
void ApplySaturationRows(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, int32_t value);
