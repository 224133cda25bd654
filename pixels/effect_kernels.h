// The image effects' pixel kernels. A kernel of the first kind reads the rectangle (x1, y1)-(x2, y2) of a source
// picture with rows of srcWidth pixels and writes a picture of the rectangle's size (w = x2 - x1 + 1 pixels a
// row); a kernel of the second kind changes a picture of width x height in place. Pixels are B, G, R, A; the
// rectangle lies inside the source.
#pragma once

#include <cstdint>

struct EffectRect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t Width() const { return x2 - x1 + 1; }
  int32_t Height() const { return y2 - y1 + 1; }
};

// The rectangle's pixels as they are.
void CopyRectPixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r);
// B, G, R + (level - 128), clamped; alpha kept.
void AdjustBrightness(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int32_t level);
// The rectangle's columns reversed (x2 - x for output column x).
void MirrorHorizontal(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r);
// The rectangle's rows reversed.
void FlipVertical(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r);
// B, G, R = 255 - value; alpha kept.
void InvertColours(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r);
// Sepia from the luma Y = (601 G + 117 B + 306 R) << 10: B = (Y - 46,347,025) >> 20 and G = (Y - 287,585) >> 20,
// at least 0; R = (Y + 18,748,416) >> 20, at most 255; alpha kept.
void SepiaTone(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r);
// Mosaic of n x n blocks (n = level, at least 1) on a grid aligned on the rectangle's centre; each block takes the
// integer mean of its B, G, R; alpha kept.
void MosaicPixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int32_t level);

// The blurs work in place on a picture of w x h (the rectangle's copy); `channels` has bit c set for each byte c
// (0 B .. 3 A) that is blurred.
// Box blur: the integer mean within radius (at least 1), clipped to the picture, along rows and/or columns.
void BoxBlur(uint8_t* pixels, int32_t w, int32_t h, int32_t radius, uint32_t channels, bool rows, bool columns);
// The falloff weights of the weighted blur: 2r + 1 entries, 512 up to r / 4 from the centre, then halving.
void WeightedBlurWeights(int32_t radius, int32_t* weights);
// Weighted blur along rows, then columns; positions outside are clamped to the edge.
void WeightedBlur(uint8_t* pixels, int32_t w, int32_t h, int32_t radius, uint32_t channels);

// In place on a whole picture: B, G, R all 255 where B + G + R >= 3 * level, else all 0.
void ThresholdPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t level);
// In place: the rectangle filled by variant 1 (colour, alpha 255), 2 (alpha byte) or 3 (whole pixel).
void FillLayerRect(uint8_t* pixels, int32_t width, EffectRect r, int variant, uint32_t value);
// In place: rows y1..y2 get an alpha ramp between positions p and q, along columns (direction 1) or rows (2).
void AlphaGradient(uint8_t* pixels, int32_t width, int32_t height, EffectRect r, int direction, int32_t p, int32_t q);

// Scatter: n = level / 2 passes over 2 x 2 blocks (forward from the rectangle's corner (x1 + p, y1 + p), then
// backward from (x2 - 1, y2 - 1)); each block's four colours are dealt out again in one of 24 orders drawn from
// the engine's generator; alpha stays. `out` holds the rectangle's copy and is changed in place.
void ScatterPixels(uint8_t* out, EffectRect r, int32_t level);
// Waves: rows shift sideways by trunc(level * sin((row + phase) degrees)) (effect 21), columns up and down by
// trunc(level * cos((column + phase) degrees)) (22), or both (23); reads stay inside the rectangle.
void WavePixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int effect, int32_t level,
                int32_t phase);
// Swirl: each pixel at distance d from the centre is turned by level / 10 degrees at the centre, falling to 0 at
// the outer radius; the source position is clamped into the rectangle.
void SwirlPixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int32_t level);
