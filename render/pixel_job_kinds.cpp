// The pixel job kinds: one row per kind, naming its handler. A kind without a handler does no work (its workers
// only signal done).
#include "render/pixel_workers.h"
#include "render/present_scale.h"

namespace {

const PixelJobKindRow kPixelJobKinds[] = {
    {kJobStretchNearest, "RunStretchNearestJob", RunStretchNearestJob},
    {kJobStretchBilinear, "RunStretchBilinearJob", RunStretchBilinearJob},
    {kJobTextureTransfer, "TextureTransfer", nullptr},
};

}  // namespace

PixelJobHandler FindPixelJobHandler(int32_t kind) {
  for (const PixelJobKindRow& row : kPixelJobKinds)
    if (row.kind == kind) return row.run;
  return nullptr;
}
