#include "render/blend_jobs.h"

#include <algorithm>
#include <cstddef>

#include "graphics/layer_record.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_kernels.h"
#include "render/compositor.h"

namespace {

inline uint8_t* RowOf(uint8_t* pixels, int32_t pitch, int64_t x, int64_t y) {
  return pixels + (static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)) * 4;
}
inline const uint8_t* RowOf(const uint8_t* pixels, int32_t pitch, int64_t x, int64_t y) {
  return pixels + (static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)) * 4;
}

const BlendJobParams* ParamsOf(const PixelJob& job) {
  const auto* p = static_cast<const BlendJobParams*>(job.params);
  if (!p || !p->dst || !p->src || !p->source || p->width < 1) return nullptr;
  return p;
}

// One band row: the span of the kind, chosen from the source record's blend mode and opacity.
template <bool kMasked, bool kSrcAlpha>
inline void BlendRow(const BlendJobParams& p, int32_t r) {
  const LayerRecord& s = *p.source;
  const int32_t n = p.width * 4;
  uint8_t* d = RowOf(p.dst, p.dstWidth, p.dstX, int64_t{p.dstY} + r);
  const uint8_t* src = RowOf(p.src, p.srcWidth, p.srcX, int64_t{p.srcY} + r);
  if constexpr (kMasked) {
    const uint8_t* m = RowOf(p.mask, p.maskWidth, p.srcX, int64_t{p.srcY} + r);
    const int index = kSrcAlpha ? ClampBlendMode(s.mBlendMode) * 2 : BlendSpanIndex(s.mBlendMode, s.mOpacity);
    const MaskedBlendSpanFn span = kSrcAlpha ? g_BlendSpansMaskedSrcAlpha[index] : g_BlendSpansMasked[index];
    span(d, src, m, s.mMaskThreshold, s.mMaskSoftness, n);
  } else {
    const int index = BlendSpanIndex(s.mBlendMode, s.mOpacity);
    const BlendSpanFn span = kSrcAlpha ? g_BlendSpansSrcAlpha[index] : g_BlendSpansOpaque[index];
    span(d, src, ClampOpacity(s.mOpacity), n);
  }
}

// kMasked: the kinds that read a mask row. kSrcAlpha: 103 and 104. The span is chosen again for every row from the
// source record; nothing changes it while a job runs.
template <bool kMasked, bool kSrcAlpha>
void RunBlendJob(const PixelJob& job) {
  const BlendJobParams* p = ParamsOf(job);
  if (!p || (kMasked && !p->mask)) return;
  for (int32_t r = job.firstRow; r < job.endRow; ++r) BlendRow<kMasked, kSrcAlpha>(*p, r);
}

int PostBlend(int32_t kind, LayerRecord& destination, const LayerRecord& source, const BlitRect& blit,
              const LayerRecord* mask) {
  if (blit.width < 1 || blit.height < 1 || !destination.mPixels || !source.mPixels) return 0;
  if (mask && !mask->mPixels) return 0;
  BuildBlendTables();
  RegisterBlendJobKinds();
  BlendJobParams p;
  p.dst = destination.mPixels;
  p.dstWidth = destination.mWidth;
  p.src = source.mPixels;
  p.srcWidth = source.mWidth;
  p.mask = mask ? mask->mPixels : nullptr;
  p.maskWidth = mask ? mask->mWidth : 0;
  p.width = static_cast<int32_t>(blit.width);
  p.srcX = static_cast<int32_t>(blit.offsetX);
  p.srcY = static_cast<int32_t>(blit.offsetY);
  p.dstX = static_cast<int32_t>(blit.startX);
  p.dstY = static_cast<int32_t>(blit.startY);
  p.destination = &destination;
  p.source = &source;
  p.maskRecord = mask;
  return PostPixelJobs(kind, 0, static_cast<int32_t>(blit.height), &p);
}

}  // namespace

void RunBlendRow(int32_t kind, const BlendJobParams& p, int32_t r) {
  if (!p.dst || !p.src || !p.source || p.width < 1) return;
  switch (kind) {
    case kJobBlendOpaque: BlendRow<false, false>(p, r); break;
    case kJobBlendMasked:
      if (p.mask) BlendRow<true, false>(p, r);
      break;
    case kJobBlendSrcAlpha: BlendRow<false, true>(p, r); break;
    case kJobBlendMaskedSrcAlpha:
      if (p.mask) BlendRow<true, true>(p, r);
      break;
    default: break;
  }
}

void RunBlendListJob(const PixelJob& job) {
  const auto* list = static_cast<const BlendListParams*>(job.params);
  if (!list || !list->entries) return;
  // A few rows at a time, draw after draw: each row still gets its draws in order, the target rows stay in the
  // cache, and each source is read down several consecutive rows, which the processor can prefetch.
  constexpr int32_t kRowBlock = 8;
  // Narrow draws (a small changed area) read short pieces of rows far apart, which the processor does not fetch
  // ahead by itself: their next block of source and mask rows is asked for while this one is drawn.
  constexpr int32_t kPrefetchWidth = 512;
  for (int32_t from = job.firstRow; from < job.endRow; from += kRowBlock) {
    const int32_t to = std::min(from + kRowBlock, job.endRow);
    for (int32_t i = 0; i < list->count; ++i) {
      const BlendListEntry& e = list->entries[i];
      const int32_t first = std::max(from - e.params.dstY, 0), end = std::min(to - e.params.dstY, e.height);
      if (e.kind != 0 && e.params.width <= kPrefetchWidth) {
        const int32_t pend = std::min(end + kRowBlock, e.height);
        for (int32_t r = std::max(end, first); r < pend; ++r) {
          const uint8_t* row = RowOf(e.params.src, e.params.srcWidth, e.params.srcX, int64_t{e.params.srcY} + r);
          for (int32_t off = 0; off < e.params.width * 4; off += 64) __builtin_prefetch(row + off);
          if (e.params.mask) {
            const uint8_t* m = RowOf(e.params.mask, e.params.maskWidth, e.params.srcX, int64_t{e.params.srcY} + r);
            for (int32_t off = 0; off < e.params.width * 4; off += 64) __builtin_prefetch(m + off);
          }
        }
      }
      for (int32_t r = first; r < end; ++r) {
        if (e.kind != 0) {
          RunBlendRow(e.kind, e.params, r);
        } else if (e.params.dst && e.params.width > 0) {
          ZeroBytes(RowOf(e.params.dst, e.params.dstWidth, e.params.dstX, int64_t{e.params.dstY} + r),
                    e.params.width * 4);
        }
      }
    }
  }
}

void RunBlendJobOpaque(const PixelJob& job) { RunBlendJob<false, false>(job); }
void RunBlendJobMasked(const PixelJob& job) { RunBlendJob<true, false>(job); }
void RunBlendJobSrcAlpha(const PixelJob& job) { RunBlendJob<false, true>(job); }
void RunBlendJobMaskedSrcAlpha(const PixelJob& job) { RunBlendJob<true, true>(job); }

int PostBlendJobsOpaque(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit) {
  return PostBlend(kJobBlendOpaque, destination, source, blit, nullptr);
}
int PostBlendJobsMasked(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit,
                        const LayerRecord& mask) {
  return PostBlend(kJobBlendMasked, destination, source, blit, &mask);
}
int PostBlendJobsSrcAlpha(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit) {
  return PostBlend(kJobBlendSrcAlpha, destination, source, blit, nullptr);
}
int PostBlendJobsMaskedSrcAlpha(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit,
                                const LayerRecord& mask) {
  return PostBlend(kJobBlendMaskedSrcAlpha, destination, source, blit, &mask);
}

void RegisterBlendJobKinds() {
  // Once per run; every poster of these kinds calls this first, so a worker never meets one without its handler.
  static const bool registered = [] {
    RegisterPixelJobKind(kJobBlendList, RunBlendListJob);
    RegisterPixelJobKind(kJobBlendOpaque, RunBlendJobOpaque);
    RegisterPixelJobKind(kJobBlendMasked, RunBlendJobMasked);
    RegisterPixelJobKind(kJobBlendSrcAlpha, RunBlendJobSrcAlpha);
    RegisterPixelJobKind(kJobBlendMaskedSrcAlpha, RunBlendJobMaskedSrcAlpha);
    return true;
  }();
  (void)registered;
}
