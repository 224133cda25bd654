// Calls from the layer records into subsystems built by later work (GPU textures, E-mote players, animated GIF
// frames). Each does nothing until its subsystem exists and is then wired here.
#pragma once

#include <cstdint>

struct LayerRecord;

// Releases the record's GPU textures and clears their slots.
void HookReleaseLayerTextures(LayerRecord& record);
// True while the E-mote driver is loaded.
bool HookEmoteDriverLoaded();
// Releases the record's E-mote player and clears the handle.
void HookReleaseEmotePlayer(LayerRecord& record);
// Frees the record's GIF frame table and clears the reference.
void HookFreeGifFrames(LayerRecord& record);
