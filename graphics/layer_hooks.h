// Calls from the layer records into subsystems built by later work (GPU textures, E-mote players, animated GIF
// frames, the CPU compositor). Each does nothing until its subsystem exists and is then wired here.
#pragma once

#include <cstdint>

struct LayerRecord;
struct ObjectNode;

// Releases the record's GPU textures and clears their slots.
void HookReleaseLayerTextures(LayerRecord& record);
// True while the E-mote driver is loaded.
bool HookEmoteDriverLoaded();
// Releases the record's E-mote player and clears the handle.
void HookReleaseEmotePlayer(LayerRecord& record);
// Frees the record's GIF frame table and clears the reference.
void HookFreeGifFrames(LayerRecord& record);
// The CPU compositor drawing `node`'s subtree (window index -1 and offscreen 1: into the node's own buffer) over
// the inclusive clip rectangle; 0, or -1 after a fatal report.
int HookComposeLayerTree(ObjectNode* node, int windowIndex, int nested, int depth, int64_t offsetX, int64_t offsetY,
                         int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1, int offscreen);
