#include "graphics/layer_hooks.h"

#include "graphics/codecs/gif_frames.h"
#include "graphics/layer_record.h"

// FIXME: the GPU path does not exist yet; no record holds a texture.
void HookReleaseLayerTextures(LayerRecord&) {}
// The E-mote driver can never be loaded on this platform.
bool HookEmoteDriverLoaded() { return false; }
void HookReleaseEmotePlayer(LayerRecord& record) { record.mEmotePlayer = nullptr; }
void HookFreeGifFrames(LayerRecord& record) {
  FreeGifFrameTable(record.mGifFrames);
  record.mGifFrames = nullptr;
}
