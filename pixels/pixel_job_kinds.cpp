// The pixel job kinds: one row per kind of this folder, naming its handler, and the kinds that higher layers
// register. A kind without a handler does no work (its workers only signal done).
#include <array>
#include <atomic>

#include "pixels/cg_band_jobs.h"
#include "pixels/pixel_workers.h"
#include "pixels/present_scale.h"

namespace {

const PixelJobKindRow kPixelJobKinds[] = {
    {kJobStretchNearest, "RunStretchNearestJob", RunStretchNearestJob},
    {kJobStretchBilinear, "RunStretchBilinearJob", RunStretchBilinearJob},
    {kJobResize, "RunResizeJob", RunResizeJob},
    {kJobTextureTransfer, "TextureTransfer", nullptr},
    {kJobRotate, "RunRotateJob", RunRotateJob},
};

std::array<std::atomic<PixelJobHandler>, 256> g_registeredKinds{};

}  // namespace

PixelJobHandler FindPixelJobHandler(int32_t kind) {
  for (const PixelJobKindRow& row : kPixelJobKinds)
    if (row.kind == kind) return row.run;
  if (kind < 0 || kind >= static_cast<int32_t>(g_registeredKinds.size())) return nullptr;
  return g_registeredKinds[static_cast<size_t>(kind)].load(std::memory_order_acquire);
}

void RegisterPixelJobKind(int32_t kind, PixelJobHandler run) {
  if (kind < 0 || kind >= static_cast<int32_t>(g_registeredKinds.size())) return;
  g_registeredKinds[static_cast<size_t>(kind)].store(run, std::memory_order_release);
}
