// E-mote characters on the GPU path: the player slots, the driver object of the current device, and the calls that
// position, step, draw and release each player through the bridge's entry table (plugins/emote_bridge.h). Every
// call is skipped when the player handle or the entry is null.
#pragma once

#include <cstdint>

#include "plugins/emote_bridge.h"

struct LayerRecord;

constexpr int kEmotePlayerSlots = 128;

// The layers that hold a player, and the step each player still has to take, in milliseconds.
extern LayerRecord* g_EmotePlayers[kEmotePlayerSlots];
extern float g_EmotePendingSteps[kEmotePlayerSlots];
// The driver object made for the current device, or null.
extern EmoteDriver* g_EmoteDriver;

// Releases every player, then makes the driver object for `device` when there is none. 0 when a driver object
// exists, 1 when none could be made.
int InitEmoteDevice(plat::GpuDevice* device);
// Sets the players' view for a 1 x 1 target (when E-mote is available).
void UpdateEmoteView();
// The device's world, view and projection for drawing a player into a target of width x height seen from the
// camera (cameraX, cameraY), turned by `angle` degrees. Nothing without a device.
void SetEmoteTransforms(int32_t width, int32_t height, float cameraX, float cameraY, float angle);
// Advances the layer's player by `stepMs` (ordinal 254 is handed the step in 60-per-second frames).
void StepEmotePlayer(LayerRecord& layer, float stepMs);
// Releases the layer's player: its slots are cleared, the driver lets it go, the layer's GPU kind becomes 0.
void ReleaseEmotePlayer(LayerRecord& layer);
// Releases every player in the slots, then the driver object.
void ReleaseAllEmotePlayers();
// Puts a layer that holds a player into a free slot: the slot, or -1 when none is free or it holds no player.
int RegisterEmotePlayer(LayerRecord& layer);

// Draws the layer's player into the layer's first texture (its render target), within the GPU frame; the back
// buffer is the target again afterwards. 0, or -1 when the target could not be set.
int DrawEmoteLayer(LayerRecord& layer);
// The frame pacing's part: each step still pending is taken, then every live slot gets `elapsedMs` (16 when more
// than 10,000 ms passed).
void AdvanceEmotePlayers(uint32_t elapsedMs);
// Whether any slot holds a player (a player still animating asks for the next frame to be drawn).
bool EmotePlayerAnimating();
// Image effects 8 and 9: the source's player moves to the destination (whose own player is released first),
// with its slot; the source loses it.
void HandOverEmotePlayer(LayerRecord& source, LayerRecord& destination);

// The single calls of the E-mote command (texts in Shift-JIS: they are sent as UTF-8).
void SendEmoteText(EmotePlayer* player, const char* text);
void SendEmoteTextOp(EmotePlayer* player, const char* text);
void EmoteCallOrd253(EmotePlayer* player);
void EmoteSetFloatOrd214(EmotePlayer* player, float value);
void EmoteSetFloatOrd216(EmotePlayer* player, float value);
void EmoteSetFloatOrd218(EmotePlayer* player, float value);
void EmoteSetFloatsOrd235(EmotePlayer* player, float value);
void CallEmoteHandleOp(EmotePlayer* player);
// Ordinal 233: one variable of the player moves to `value` over `time` (60-per-second frames).
void SetEmoteVariable(EmotePlayer* player, const char* utf8Name, float value, float time);
