#include "graphics/cg_compose.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/checked_int.h"
#include "core/errors.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/dirty_regions.h"
#include "graphics/pixel_block.h"
#include "pixels/pixel_kernels.h"

namespace {

// The overlap of a w x h picture placed at (x, y) with a picture of dw x dh: source columns [sx, sx + n) and rows
// [sy, sy + m) land on destination (dx, dy). False when nothing overlaps.
struct Overlap {
  int64_t sx = 0, sy = 0, dx = 0, dy = 0, n = 0, m = 0;
};
bool Clip(const LayerRecord& s, const LayerRecord& d, int64_t x, int64_t y, Overlap& o) {
  if (!s.mPixels || !d.mPixels) return false;
  // Offsets come from scripts unclamped: one past the destination's far edge overlaps nothing, and testing that
  // first keeps x + width inside the int64 range.
  if (x >= d.mWidth || y >= d.mHeight) return false;
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + s.mWidth, d.mWidth), y1 = std::min<int64_t>(y + s.mHeight, d.mHeight);
  if (x0 >= x1 || y0 >= y1) return false;
  o = {x0 - x, y0 - y, x0, y0, x1 - x0, y1 - y0};
  return true;
}
uint8_t* At(const LayerRecord& r, int64_t x, int64_t y) { return r.mPixels + (y * r.mWidth + x) * 4; }

}  // namespace

int BlendCgAlphaOver(LayerRecord* src, LayerRecord* dst, int64_t x, int64_t y) {
  if (!src || !dst || src->mOpacity == 0) return 0;
  dst->mTransparent = 1;
  Overlap o;
  if (!Clip(*src, *dst, x, y, o)) return 0;
  for (int64_t r = 0; r < o.m; ++r) {
    uint8_t* d = At(*dst, o.dx, o.dy + r);
    const uint8_t* s = At(*src, o.sx, o.sy + r);
    if (src->mOpacity == 256)
      g_PixelKernels.alphaOverBoth(d, s, static_cast<int32_t>(o.n * 4));
    else
      g_PixelKernels.alphaOverBothFaded(d, s, src->mOpacity, static_cast<int32_t>(o.n * 4));
  }
  return 0;
}

int BlendCgAlphaOverDstScaled(LayerRecord* src, LayerRecord* dst, int64_t x, int64_t y) {
  if (!src || !dst) return 0;
  dst->mTransparent = 1;
  Overlap o;
  if (!Clip(*src, *dst, x, y, o)) return 0;
  for (int64_t r = 0; r < o.m; ++r) {
    uint8_t* d = At(*dst, o.dx, o.dy + r);
    const uint8_t* s = At(*src, o.sx, o.sy + r);
    if (src->mOpacity == 256)
      g_PixelKernels.alphaOverBothDstScaled(d, s, dst->mOpacity, static_cast<int32_t>(o.n * 4));
    else
      g_PixelKernels.alphaOverBothTwoConst(d, s, dst->mOpacity, src->mOpacity, static_cast<int32_t>(o.n * 4));
  }
  return 0;
}

int LerpCgRows(LayerRecord* src, LayerRecord* dst, LayerRecord* out, int64_t x, int64_t y, uint32_t level) {
  if (!src || !dst || !out) return 0;
  out->mTransparent = 1;
  Overlap o;
  if (!Clip(*src, *out, x, y, o)) return 0;
  // The destination is read at the source's own coordinates: its picture clips the overlap too.
  if (!dst->mPixels) return 0;
  const int64_t n = std::min<int64_t>(o.n, dst->mWidth - o.sx), m = std::min<int64_t>(o.m, dst->mHeight - o.sy);
  const int32_t f = static_cast<int32_t>(std::min<uint32_t>(level, 255) + 1);
  for (int64_t r = 0; r < m && n > 0; ++r)
    g_PixelKernels.lerpRows(At(*out, o.dx, o.dy + r), At(*src, o.sx, o.sy + r), At(*dst, o.sx, o.sy + r), f,
                            static_cast<int32_t>(n * 4));
  return 0;
}

int CompareCgPixels(LayerRecord* src, LayerRecord* dst, int64_t x, int64_t y, bool keepEqual) {
  if (!src || !dst) return 0;
  dst->mTransparent = 1;
  Overlap o;
  if (!Clip(*src, *dst, x, y, o)) return 0;
  for (int64_t r = 0; r < o.m; ++r) {
    uint8_t* d = At(*dst, o.dx, o.dy + r);
    const uint8_t* s = At(*src, o.sx, o.sy + r);
    for (int64_t i = 0; i < o.n * 4; i += 4) {
      const bool equal = std::memcmp(d + i, s + i, 4) == 0;
      if (equal != keepEqual)
        std::memset(d + i, 0, 4);
      else if (!keepEqual)
        std::memcpy(d + i, s + i, 4);
    }
  }
  return 0;
}

void CopyCanvasRows(uint8_t* block, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t srcW,
                    int32_t srcH, int32_t blockWidth) {
  const int64_t bx = x0 < 0 ? -x0 : 0, by = y0 < 0 ? -y0 : 0;
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, srcW - 1);
  y1 = std::min<int64_t>(y1, srcH - 1);
  if (!block || !src || x0 > x1 || y0 > y1) return;
  for (int64_t y = y0; y <= y1; ++y)
    CopyBytes(block + ((by + y - y0) * blockWidth + bx) * 4, src + (y * srcW + x0) * 4,
              static_cast<int32_t>((x1 - x0 + 1) * 4));
}

int CropCg(ObjectNode* source, ObjectNode* target, bool intoOther, uint32_t sides, int8_t threshold) {
  LayerRecord* s = LayerOf(source);
  if (!intoOther) target = source;
  LayerRecord* t = LayerOf(target);
  if (!s || !t) return 0;
  MarkNodeDirty(target);
  if (!s->mPixels) return 0;
  int64_t top = -1, bottom = -1, left = s->mWidth, right = -1;
  for (int64_t y = 0; y < s->mHeight; ++y)
    for (int64_t x = 0; x < s->mWidth; ++x) {
      // Alpha is 0..255; only the threshold is signed, so a threshold of 128 to 255 lets every pixel count.
      if (int32_t{At(*s, x, y)[3]} <= threshold) continue;
      if (top < 0) top = y;
      bottom = y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  if (top < 0) return 0;  // nothing qualifies: the picture is kept
  if (!(sides & 8)) top = 0;
  if (!(sides & 4)) bottom = s->mHeight - 1;
  if (!(sides & 2)) left = 0;
  if (!(sides & 1)) right = s->mWidth - 1;
  const int64_t w = right - left + 1, h = bottom - top + 1;
  const bool reuse = intoOther && t != s && t->mPixels && t->mPixels != s->mPixels && t->mWidth == w && t->mHeight == h;
  uint8_t* block = reuse ? t->mPixels : AllocPixelBlock(w, h, true);
  if (!block) return -1;
  CopyCanvasRows(block, s->mPixels, left, top, right, bottom, s->mWidth, s->mHeight, static_cast<int32_t>(w));
  t->mTransparent = s->mTransparent;
  if (!reuse) AttachCgPixels(t, block, static_cast<int32_t>(w), static_cast<int32_t>(h));
  MarkNodeDirty(target);
  return 0;
}

int ResizeCanvas(ObjectNode* source, ObjectNode* target, bool intoOther, int64_t left, int64_t right, int64_t top,
                 int64_t bottom) {
  LayerRecord* s = LayerOf(source);
  if (!intoOther) target = source;
  LayerRecord* t = LayerOf(target);
  if (!s || !t) return 0;
  MarkNodeDirty(target);
  // The margins are the scripts' values unclamped: the new size is exact in 128 bits, and a size past the int64
  // range is shown as its end.
  const __int128 wideW = static_cast<__int128>(s->mWidth) + left + right;
  const __int128 wideH = static_cast<__int128>(s->mHeight) + top + bottom;
  if (wideW < 1 || wideH < 1) {
    ShowMessageBox(nullptr, "リサイズ後のサイズが不正です。");
    return -1;
  }
  constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
  const int64_t w = static_cast<int64_t>(std::min(wideW, kMax)), h = static_cast<int64_t>(std::min(wideH, kMax));
  uint8_t* block = AllocPixelBlock(w, h, true);
  if (!block) return -1;
  FillTransparentRow(block, static_cast<size_t>(w) * static_cast<size_t>(h), g_TransparentColor.load());
  t->mTransparent = left > 0 || right > 0 || top > 0 || bottom > 0 ? 1 : s->mTransparent;
  // Saturated corners copy what the exact ones would: a corner past the int64 range lies outside the picture.
  CopyCanvasRows(block, s->mPixels, SatNeg(left), SatNeg(top), SatAdd(s->mWidth - 1, right),
                 SatAdd(s->mHeight - 1, bottom), s->mWidth, s->mHeight, static_cast<int32_t>(w));
  AttachCgPixels(t, block, static_cast<int32_t>(w), static_cast<int32_t>(h));
  MarkNodeDirty(target);
  return 0;
}
