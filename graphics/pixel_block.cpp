/*
 * Computes pixel block sizes and checks picture and canvas sides against kMaxPictureSide, then
 * allocates zero-filled blocks through AllocZeroed. A refused size or a failed allocation is
 * reported and yields null. AllocPixelBlock runs the picture check before sizing, so
 * PixelBlockBytes only sees sides already in range.
 */
#include "graphics/pixel_block.h"

#include "base/pixel_alloc.h"
#include "core/errors.h"

size_t PixelBlockBytes(int64_t width, int64_t height, bool spareRow) {
  size_t rows = static_cast<size_t>(height) + (spareRow ? 1 : 0);
  // Four bytes per pixel plus 4 trailing bytes: 640x480 gives 1,228,804, or 1,231,364 with the
  // spare row.
  return static_cast<size_t>(width) * 4 * rows + 4;
}

namespace {

bool SidesWithin(int64_t width, int64_t height, int64_t smallest) {
  if (width >= smallest && width <= kMaxPictureSide && height >= smallest && height <= kMaxPictureSide) return true;
  ShowMessageBox(nullptr, kPictureTooLargeFormat, width, height);
  ReportError(kErrOutOfMemory, true);
  return false;
}

}  // namespace

bool PictureSizeFits(int64_t width, int64_t height) {
  return width >= 1 && width <= kMaxPictureSide && height >= 1 && height <= kMaxPictureSide;
}

bool CheckPictureSize(int64_t width, int64_t height) { return SidesWithin(width, height, 1); }
bool CheckCanvasSize(int64_t width, int64_t height) { return SidesWithin(width, height, 0); }

uint8_t* AllocPixelBlock(int64_t width, int64_t height, bool spareRow) {
  if (!CheckPictureSize(width, height)) return nullptr;
  void* block = AllocZeroed(PixelBlockBytes(width, height, spareRow));
  if (!block) {
    ReportErrorF(kErrFileNoMemory, true, "");
    return nullptr;
  }
  return static_cast<uint8_t*>(block);
}

void FreePixelBlock(void* block) { FreeZeroed(block); }
