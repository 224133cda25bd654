// The pixel job kinds: one row per kind, naming its handler. A kind without a handler does no work (its workers
// only signal done).
#include "render/blend_jobs.h"
#include "render/cg_band_jobs.h"
#include "render/pixel_workers.h"
#include "render/present_scale.h"

namespace {

const PixelJobKindRow kPixelJobKinds[] = {
    {kJobStretchNearest, "RunStretchNearestJob", RunStretchNearestJob},
    {kJobStretchBilinear, "RunStretchBilinearJob", RunStretchBilinearJob},
    {kJobResize, "RunResizeJob", RunResizeJob},
    {kJobTextureTransfer, "TextureTransfer", nullptr},
    {kJobRotate, "RunRotateJob", RunRotateJob},
    {kJobBlendList, "RunBlendListJob", RunBlendListJob},
    {kJobBlendOpaque, "RunBlendJobOpaque", RunBlendJobOpaque},
    {kJobBlendMasked, "RunBlendJobMasked", RunBlendJobMasked},
    {kJobBlendSrcAlpha, "RunBlendJobSrcAlpha", RunBlendJobSrcAlpha},
    {kJobBlendMaskedSrcAlpha, "RunBlendJobMaskedSrcAlpha", RunBlendJobMaskedSrcAlpha},
};

}  // namespace

PixelJobHandler FindPixelJobHandler(int32_t kind) {
  for (const PixelJobKindRow& row : kPixelJobKinds)
    if (row.kind == kind) return row.run;
  return nullptr;
}
