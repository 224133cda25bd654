#include "graphics/layer_hooks.h"

#include "graphics/codecs/gif_frames.h"
#include "graphics/gpu_renderer.h"
#include "graphics/layer_record.h"

void HookReleaseLayerTextures(LayerRecord& record) { ReleaseLayerTextures(record); }
// The E-mote driver can never be loaded on this platform.
bool HookEmoteDriverLoaded() { return false; }
void HookReleaseEmotePlayer(LayerRecord& record) { record.mEmotePlayer = nullptr; }
void HookFreeGifFrames(LayerRecord& record) {
  FreeGifFrameTable(record.mGifFrames);
  record.mGifFrames = nullptr;
}
