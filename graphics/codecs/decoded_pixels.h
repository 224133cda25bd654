// What every image decoder shares: the block a decoded picture lives in, how it becomes the layer's picture, and
// the two whole-picture passes (the transparent colour and the red-blue swap).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "graphics/codecs/decoded_image.h"

struct LayerRecord;

// The pixel value written over every fully transparent pixel after a decode: B, G, R 0x80 and alpha 0 by default.
// The CG processing command changes it; the decode and read-ahead threads read it.
extern std::atomic<uint32_t> g_TransparentColor;
constexpr uint32_t kDefaultTransparentColor = 0x00808080;

// A zero-filled block for a decoded picture of width x height with one spare row: width * 4 * (height + 1) + 4
// bytes from the pixel-block allocator (free it with FreePixelBlock). A side outside 1..8192 shows "ＣＧサイズが
// 大きすぎます。X=%d, Y=%d" and reports 100010; no memory reports 104030 with the file name (100010 without one).
// Both are fatal; the result is then null.
uint8_t* AllocDecodedPixels(int64_t width, int64_t height, const char* fileName);

// The same block made a decoder's picture of width x height, for a decoder to fill. On failure `image` fails with
// -1 and the reports above (naming the file), and the result is false.
bool AllocDecodedImage(DecodedImage& image, int32_t width, int32_t height);
// The same block with only the spare row and the tail zeroed, for a decoder whose successful decode writes every
// byte of every row (JPEG, PNG rows in order). Such a decoder drops the block on any failure, so it is never shown
// with bytes the decoder did not write. Clearing it first would cost more than the decode's own writes: libjpeg
// stores its rows past the cache, and lines a clear had just made dirty must then be written back first.
bool AllocDecodedImageUncleared(DecodedImage& image, int32_t width, int32_t height);

// `block` (from AllocDecodedPixels) becomes the layer's picture of width x height; the earlier picture and its
// processed copy are freed. Width and height reach the layer only here, once the block exists.
void AttachDecodedPixels(LayerRecord& layer, uint8_t* block, int32_t width, int32_t height);

// Writes g_TransparentColor over every pixel of the layer's picture whose alpha byte is 0. A layer without pixels
// is left alone.
void FillTransparentPixels(LayerRecord& layer);
// The same over `count` pixels of a row (4 bytes each).
void FillTransparentRow(uint8_t* pixels, size_t count, uint32_t color);

// `count` R, G, B, A pixels turned into B, G, R, A (bytes 0 and 2 of each swapped), with `color` written over
// every pixel whose alpha is 0 when `fillTransparent` is set: the swap and the transparent colour in one pass
// while the row is in the cache. 16 bytes per step when SSE2 use is allowed.
void SwapRedBlueRow(uint8_t* pixels, size_t count, bool fillTransparent, uint32_t color);
