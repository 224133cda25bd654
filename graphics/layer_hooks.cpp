/*
 * Forwards layer-record cleanup to the GPU renderer, the E-mote code and the GIF frame table, so
 * the layer records need none of their headers.
 */
#include "graphics/layer_hooks.h"

#include "graphics/codecs/gif_frames.h"
#include "graphics/emote.h"
#include "graphics/gpu_renderer.h"
#include "graphics/layer_record.h"

void HookReleaseLayerTextures(LayerRecord& record) { ReleaseLayerTextures(record); }
bool HookEmoteDriverLoaded() { return g_EmoteAvailable != 0; }
void HookReleaseEmotePlayer(LayerRecord& record) { ReleaseEmotePlayer(record); }
void HookFreeGifFrames(LayerRecord& record) {
  FreeGifFrameTable(record.mGifFrames);
  // Clearing the reference means a later null check, as in DestroyLayerRecord, skips the table
  // instead of freeing it twice.
  record.mGifFrames = nullptr;
}
