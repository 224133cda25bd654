/*
 * Runs a numbered effect on a rectangle of a CG layer's picture, after ordering the rectangle and
 * clamping it to the picture. The threshold, fills and alpha gradient change a picture of the
 * layer's size: the source's own pixels when there is no destination, otherwise a full copy that
 * is attached to the destination. Every other effect fills a block of the rectangle's size and
 * attaches it to the target. The kernel either reads the source directly, or a filter changes a
 * copy of the rectangle. The transparency flag then follows the source, adjusted by the fill and
 * gradient variants.
 */
#include "graphics/cg_effects.h"

#include <algorithm>
#include <cstring>

#include "graphics/dirty_regions.h"
#include "graphics/emote.h"
#include "graphics/pixel_block.h"
#include "pixels/color_passes.h"
#include "pixels/effect_kernels.h"

namespace {

// The effects that work on a picture of the whole layer's size, not on one of the rectangle's
// size.
bool InPlace(int effect) { return effect == 19 || (effect >= 24 && effect <= 27); }

// The display properties that effect 8 hands on with the picture.
void CopyLayerProperties(const LayerRecord& s, LayerRecord& d) {
  d.mX = s.mX;
  d.mY = s.mY;
  d.mX100 = s.mX100;
  d.mY100 = s.mY100;
  d.mVisible = s.mVisible;
  d.mOpacity = s.mOpacity;
  d.mGrey = s.mGrey;
  d.mColorTone = s.mColorTone;
  d.mGrey2 = s.mGrey2;
  d.mColorTone2 = s.mColorTone2;
  d.mMaskThreshold = s.mMaskThreshold;
  d.mMaskSoftness = s.mMaskSoftness;
  d.mBlendMode = s.mBlendMode;
  d.mScaleX = s.mScaleX;
  d.mScaleY = s.mScaleY;
  d.mPivotX = s.mPivotX;
  d.mPivotY = s.mPivotY;
  std::memcpy(d.mRotation, s.mRotation, sizeof d.mRotation);
}

// The kernel of a work-block effect: from the source's rectangle into `out` of the rectangle's size.
void RunKernel(int effect, uint8_t* out, const LayerRecord& s, EffectRect r, int32_t level, int32_t value2) {
  const uint8_t* src = s.mPixels;
  const int32_t sw = s.mWidth, w = r.Width(), h = r.Height();
  // The mask handed to blurs 2 to 5 is 0xF for a source flagged transparent and 0x7 otherwise;
  // effects 6 and 7 pass 0x8 alone.
  const uint32_t colourAndMaybeAlpha = s.mTransparent ? 0xFu : 0x7u;
  switch (effect) {
    case 1: AdjustBrightness(out, src, sw, r, level); return;
    case 11: MirrorHorizontal(out, src, sw, r); return;
    case 20: MosaicPixels(out, src, sw, r, level); return;
    case 28: InvertColours(out, src, sw, r); return;
    case 38: FlipVertical(out, src, sw, r); return;
    case 39: SepiaTone(out, src, sw, r); return;
    case 21:
    case 22:
    case 23: WavePixels(out, src, sw, r, effect, level, value2); return;
    case 40: SwirlPixels(out, src, sw, r, level); return;
    default: break;
  }
  // The rest work on a copy of the rectangle (also what effects without a kernel give).
  CopyRectPixels(out, src, sw, r);
  // Each filter here changes the copied block in place; effects 12 and 30 pass it as both input
  // and output over its whole area, 0,0 to w-1,h-1.
  switch (effect) {
    case 2: WeightedBlur(out, w, h, level, colourAndMaybeAlpha); break;
    case 3: BoxBlur(out, w, h, level, colourAndMaybeAlpha, true, false); break;
    case 4: BoxBlur(out, w, h, level, colourAndMaybeAlpha, false, true); break;
    case 5: BoxBlur(out, w, h, level, colourAndMaybeAlpha, true, true); break;
    case 6: WeightedBlur(out, w, h, level, 0x8u); break;
    case 7: BoxBlur(out, w, h, level, 0x8u, true, true); break;
    case 12: ApplyColorToneRows(out, out, 0, 0, w - 1, h - 1, w, h, w, h, level); break;
    case 30: ApplySaturationRows(out, out, 0, 0, w - 1, h - 1, w, h, w, h, level); break;
    case 10: ScatterPixels(out, r, level); break;
    default: break;
  }
}

// An in-place effect on a picture of the layer's size.
void RunInPlace(int effect, uint8_t* pixels, int32_t w, int32_t h, EffectRect r, int32_t level, int32_t value2,
                uint8_t variant) {
  // The threshold takes no rectangle, so it covers the whole picture; effects 24 to 26 reach the
  // fill with the level passed unsigned.
  if (effect == 19)
    ThresholdPixels(pixels, w, h, level);
  else if (effect == 27)
    AlphaGradient(pixels, w, h, r, variant, level, value2);
  else
    FillLayerRect(pixels, w, r, variant, static_cast<uint32_t>(level));
}

// The fills' transparency rule: variants 2 and 3 make the layer opaque when they wrote alpha 255 over all of it.
void FillTransparency(LayerRecord& t, int32_t w, int32_t h, EffectRect r, int32_t level, uint8_t variant) {
  if (variant != 2 && variant != 3) return;
  // Variant 2 takes alpha from the level's low byte, and variant 3 from its top byte: level
  // 0xFF102030 under variant 3 gives 255.
  const uint8_t alpha = static_cast<uint8_t>(variant == 2 ? level : static_cast<uint32_t>(level) >> 24);
  // Only a rectangle clamped to exactly 0,0 to w-1,h-1 counts as the whole layer; any other
  // rectangle, or alpha below 255, sets the flag.
  const bool whole = r.x1 == 0 && r.y1 == 0 && r.x2 == w - 1 && r.y2 == h - 1;
  t.mTransparent = alpha == 255 && whole ? 0 : 1;
}

}  // namespace

int ApplyCgEffect(int effect, ObjectNode* source, ObjectNode* destination, int64_t x1, int64_t y1, int64_t x2,
                  int64_t y2, int32_t level, int32_t value2, bool toDestination, uint8_t variant) {
  LayerRecord* s = LayerOf(source);
  if (!s || !s->mPixels) return 0;
  LayerRecord* d = toDestination ? LayerOf(destination) : nullptr;
  if (toDestination && !d) return 0;
  // The rectangle in order and inside the picture.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::clamp<int64_t>(x1, 0, s->mWidth - 1);
  x2 = std::clamp<int64_t>(x2, 0, s->mWidth - 1);
  y1 = std::clamp<int64_t>(y1, 0, s->mHeight - 1);
  y2 = std::clamp<int64_t>(y2, 0, s->mHeight - 1);
  const EffectRect r{static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                     static_cast<int32_t>(y2)};
  const int32_t sw = s->mWidth, sh = s->mHeight;

  if (!toDestination && InPlace(effect)) {
    RunInPlace(effect, s->mPixels, sw, sh, r, level, value2, variant);
    if (effect == 27 && (variant == 1 || variant == 2)) s->mTransparent = 1;
    if (effect >= 24 && effect <= 26) FillTransparency(*s, sw, sh, r, level, variant);
    MarkNodeDirty(source);
    return 0;
  }
  // Effects 8 and 9 do nothing without a destination.
  if (!toDestination && (effect == 8 || effect == 9)) return 0;

  // An in-place effect sent elsewhere starts from a copy of the whole source.
  const bool whole = InPlace(effect);
  // In-place effects copy the whole source so that their rectangle keeps the source's coordinates;
  // the others get the rectangle's size, 10 x 4 for 5,5 to 14,8.
  const int32_t w = whole ? sw : r.Width(), h = whole ? sh : r.Height();
  uint8_t* work = AllocPixelBlock(w, h, true);
  if (!work) return -1;
  ObjectNode* targetNode = toDestination ? destination : source;
  LayerRecord* t = toDestination ? d : s;
  if (whole) {
    std::memcpy(work, s->mPixels, static_cast<size_t>(sw) * sh * 4);
    RunInPlace(effect, work, w, h, r, level, value2, variant);
  } else {
    RunKernel(effect, work, *s, r, level, value2);
  }
  MarkNodeDirty(targetNode);
  // The player goes with the picture it draws into.
  if (toDestination && (effect == 8 || effect == 9)) HandOverEmotePlayer(*s, *t);
  // Read from the source before the attach replaces the target's picture; without a destination
  // the target is the source itself.
  const uint8_t transparent = s->mTransparent;
  // On a failed attach the work block is still owned here and is freed.
  if (AttachCgPixels(t, work, w, h) != 0) {
    FreePixelBlock(work);
    return -1;
  }
  t->mTransparent = transparent;
  if (effect == 27 && (variant == 1 || variant == 2)) t->mTransparent = 1;
  if (effect >= 24 && effect <= 26) FillTransparency(*t, w, h, r, level, variant);
  // Effect 8 also hands the destination the source's position, visibility, opacity, tones, mask,
  // blend, scale, pivot and rotation.
  if (effect == 8 && toDestination) CopyLayerProperties(*s, *t);
  MarkNodeDirty(targetNode);
  return 0;
}
