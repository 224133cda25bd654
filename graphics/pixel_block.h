// The one allocator of pixel blocks: every picture, canvas and work copy comes from here. Sizes are computed in
// size_t; width and height are both 1..kMaxPictureSide; blocks are zero-filled (transparent black) and aligned
// for the vector kernels. A failure is reported as the engine error and gives null, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int64_t kMaxPictureSide = 8192;

// Bytes of a block for width x height pixels: width * height * 4 + 4, or with a spare row below the picture,
// width * 4 * (height + 1) + 4 (for users that read one row ahead).
size_t PixelBlockBytes(int64_t width, int64_t height, bool spareRow);

// The message box of a refused picture size, with the width and the height.
constexpr char kPictureTooLargeFormat[] = "ＣＧサイズが大きすぎます。X=%d, Y=%d";

// True when both sides are 1..kMaxPictureSide.
bool PictureSizeFits(int64_t width, int64_t height);
// The same; otherwise shows kPictureTooLargeFormat and reports 100010 (fatal).
bool CheckPictureSize(int64_t width, int64_t height);
// The same for the sides of a canvas group, which may also be 0: a group without a size has no picture of its own,
// and its children draw straight into the window.
bool CheckCanvasSize(int64_t width, int64_t height);

// A zero-filled block for width x height pixels; null after CheckPictureSize's report, or after reporting 104030
// (fatal) when memory runs out.
uint8_t* AllocPixelBlock(int64_t width, int64_t height, bool spareRow = false);
// Frees a block from AllocPixelBlock (null is allowed).
void FreePixelBlock(void* block);
