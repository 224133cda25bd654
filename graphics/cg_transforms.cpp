#include "graphics/cg_transforms.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/checked_int.h"
#include "core/errors.h"
#include "graphics/dirty_regions.h"
#include "graphics/pixel_block.h"
#include "pixels/cg_band_jobs.h"
#include "pixels/present_scale.h"
#include "pixels/resample_filters.h"
#include "pixels/rotate_kernels.h"

namespace {

// Where a result of w x h goes: the target's own block when it can take it, else a new zero-filled block.
struct Destination {
  uint8_t* block = nullptr;
  bool reuse = false;   // the target's block, its size kept
  bool shrink = false;  // the target's block, its size becoming w x h
};

bool Destine(const LayerRecord* src, LayerRecord* t, bool intoOther, int64_t w, int64_t h, Destination& d) {
  // Never the source's own pixels: the scalers read them while writing.
  const bool own = intoOther && t != src && t->mPixels && t->mPixels != src->mPixels;
  if (own && w == t->mWidth && h == t->mHeight && t->mWidth == t->mLoadedWidth && t->mHeight == t->mLoadedHeight) {
    d.block = t->mPixels;
    d.reuse = true;
    return true;
  }
  if (own && t->mShrinkInPlace && w < t->mLoadedWidth && h < t->mLoadedHeight) {
    d.block = t->mPixels;
    d.shrink = true;
    return true;
  }
  d.block = AllocPixelBlock(w, h, true);
  return d.block != nullptr;
}

void Finish(ObjectNode* target, LayerRecord* t, const Destination& d, int32_t w, int32_t h) {
  if (d.reuse) return;
  if (d.shrink) {
    t->mWidth = t->mLoadedWidth = w;
    t->mHeight = t->mLoadedHeight = h;
  } else {
    AttachCgPixels(t, d.block, w, h);
  }
  MarkNodeDirty(target);
}

// The rectangle (in whole pixels) cut to the picture; false when nothing of it lies inside.
bool ClipRect(const LayerRecord& s, int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min<int64_t>(x2, s.mWidth - 1);
  y2 = std::min<int64_t>(y2, s.mHeight - 1);
  return x1 <= x2 && y1 <= y2;
}

// Method 41: the area scaler's band job, split over the pixel workers.
void ResizeThreaded(uint8_t* dst, const LayerRecord& s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t w,
                    int32_t h) {
  if (!ClipRect(s, x1, y1, x2, y2)) return;
  ResizeJobParams p;
  p.dst = dst;
  p.src = s.mPixels;
  p.firstColumn = 0;
  p.endColumn = w;
  p.srcX100 = static_cast<int32_t>(x1 * 100);
  p.srcY100 = static_cast<int32_t>(y1 * 100);
  p.srcRight100 = static_cast<int32_t>(x2 * 100);
  p.srcBottom100 = static_cast<int32_t>(y2 * 100);
  p.srcRowLength = s.mWidth;
  p.srcHeight = s.mHeight;
  p.dstWidth100 = w * 100;
  p.dstHeight100 = h * 100;
  // The columns follow the rows' rule: positions 256c and 256c + 128, scaled by the span over the size.
  const int64_t span = p.srcRight100 - p.srcX100;
  const int64_t divisor = p.dstWidth100 == 100 ? 100 : int64_t{p.dstWidth100} - 100;
  std::vector<int32_t> columns(static_cast<size_t>(w) * 2);
  for (int32_t c = 0; c < w; ++c) {
    columns[2 * c] = static_cast<int32_t>(int64_t{256} * c * span / divisor);
    columns[2 * c + 1] = static_cast<int32_t>((int64_t{256} * c + 128) * span / divisor);
  }
  p.columnPairs = columns.data();
  PostResizeJob(p, h);
}

}  // namespace

int ResizeCg(ObjectNode* source, ObjectNode* target, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width100,
             int64_t height100, bool intoOther, int method) {
  LayerRecord* s = LayerOf(source);
  if (!intoOther) target = source;
  LayerRecord* t = LayerOf(target);
  if (!s || !t) return -1;
  const int64_t w = width100 / 100, h = height100 / 100;
  MarkNodeDirty(target);
  Destination d;
  if (!Destine(s, t, intoOther, w, h, d)) return -1;
  t->mTransparent = s->mTransparent;
  const int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
  // A source without pixels is empty: the result stays zero.
  if (s->mPixels) {
    int64_t rx1 = x1 / 100, ry1 = y1 / 100, rx2 = x2 / 100, ry2 = y2 / 100;
    switch (method) {
      // The scalers take 32-bit rectangles: a script's value beyond them is held at the end rather than wrapped
      // into a position inside the picture.
      case 10:
        StretchNearestThreaded(d.block, s->mPixels, ClampToI32(rx1), ClampToI32(ry1), ClampToI32(rx2), ClampToI32(ry2),
                               s->mWidth, s->mHeight, W, H);
        break;
      case 21:
        StretchBilinearThreaded(d.block, s->mPixels, ClampToI32(x1), ClampToI32(y1), ClampToI32(x2), ClampToI32(y2),
                                s->mWidth, s->mHeight, static_cast<int32_t>(width100), static_cast<int32_t>(height100));
        break;
      case 31:
        if (ClipRect(*s, rx1, ry1, rx2, ry2))
          ResizeRows(d.block, W, H, s->mPixels, s->mWidth, static_cast<int32_t>(rx1), static_cast<int32_t>(ry1),
                     static_cast<int32_t>(rx2 - rx1 + 1), static_cast<int32_t>(ry2 - ry1 + 1));
        break;
      case 41: ResizeThreaded(d.block, *s, rx1, ry1, rx2, ry2, W, H); break;
      case 51:
        if (ClipRect(*s, rx1, ry1, rx2, ry2) &&
            ResizeFiltered(d.block, W, H, s->mPixels, s->mWidth, static_cast<int32_t>(rx1), static_cast<int32_t>(ry1),
                           static_cast<int32_t>(rx2 - rx1 + 1), static_cast<int32_t>(ry2 - ry1 + 1)) != 0) {
          if (!d.reuse && !d.shrink) FreePixelBlock(d.block);
          ReportErrorF(kErrFileNoMemory, true, "");
          return -1;
        }
        break;
      default: break;
    }
  }
  Finish(target, t, d, W, H);
  return 0;
}

namespace {

int Rotate(ObjectNode* source, ObjectNode* target, int32_t angle, bool intoOther, int kernel, bool threaded) {
  LayerRecord* s = LayerOf(source);
  if (!intoOther) target = source;
  LayerRecord* t = LayerOf(target);
  if (!s || !t) return -1;
  const int32_t W = s->mWidth, H = s->mHeight;
  Destination d;
  if (!Destine(s, t, intoOther, W, H, d)) return -1;
  MarkNodeDirty(target);
  t->mTransparent = angle % 18000 != 0 ? 1 : s->mTransparent;
  if (s->mPixels) {
    if (threaded) {
      // The band job leaves the last row to the poster.
      std::memset(d.block + static_cast<size_t>(H - 1) * W * 4, 0, static_cast<size_t>(W) * 4);
      RotateJobParams p;
      p.dst = d.block;
      p.src = s->mPixels;
      p.srcWidth = W;
      p.srcHeight = H;
      p.centerX = W / 2;
      p.centerY = H / 2;
      p.angle = angle;
      p.dstWidth = W;
      PostPixelJobs(kJobRotate, 0, H, &p);
    } else if (kernel == 12) {
      RotatePixelsKernel12(d.block, s->mPixels, W, H, angle);
    } else {
      RotatePixelsKernel11(d.block, s->mPixels, W, H, angle);
    }
  }
  Finish(target, t, d, W, H);
  return 0;
}

}  // namespace

int RotateCg(ObjectNode* source, ObjectNode* target, int32_t angle, bool intoOther, int kernel) {
  return Rotate(source, target, angle, intoOther, kernel, false);
}

int RotateCgThreaded(ObjectNode* source, ObjectNode* target, int32_t angle, bool intoOther) {
  return Rotate(source, target, angle, intoOther, 0, true);
}
