#include "graphics/layer_hooks.h"

#include "graphics/layer_record.h"
#include "render/compositor.h"

// FIXME: the GPU path does not exist yet; no record holds a texture.
void HookReleaseLayerTextures(LayerRecord&) {}
// The E-mote driver can never be loaded on this platform.
bool HookEmoteDriverLoaded() { return false; }
void HookReleaseEmotePlayer(LayerRecord& record) { record.mEmotePlayer = nullptr; }
// FIXME: the GIF decoder does not exist yet; no record holds a frame table.
void HookFreeGifFrames(LayerRecord& record) { record.mGifFrames = nullptr; }
int HookComposeLayerTree(ObjectNode* node, int windowIndex, int nested, int depth, int64_t offsetX, int64_t offsetY,
                         int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1, int offscreen) {
  return ComposeLayerTree(node, windowIndex, nested, depth, offsetX, offsetY, clipX0, clipY0, clipX1, clipY1,
                          offscreen);
}
