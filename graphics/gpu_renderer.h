// The GPU drawing path: the device and its fixed objects, layer textures cut into tiles, and the frame drawn from
// window 0's layer tree. It shows nothing itself: the frame is read back into a chosen layer (or grabbed), and the
// CPU path presents it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gpu_device.h"

struct LayerRecord;
struct ObjectNode;

// Start-up results: 0 ready, 1 no GPU here (draw on the CPU), -1 fatal.
enum DeviceStartResult : int { kDeviceReady = 0, kDeviceUnusable = 1, kDeviceFatal = -1 };

extern plat::GpuDevice* g_GpuDevice;  // the one device, or null
extern GpuTexture* g_WorkTextureA;    // the grab's render target
extern GpuTexture* g_WorkTextureB;
extern int32_t g_BackBufferWidth, g_BackBufferHeight;
extern int32_t g_MaxTextureWidth, g_MaxTextureHeight;
// Set while a frame outside GPU layer drawing (or the grab) runs: the effect's passes may be used.
extern uint8_t g_EffectBegun;

// Start-up and shutdown.
int InitDirect3D();
int InitRenderStates();
int InitShaderEffect();
void ReleaseDirect3D();
// Releases the device and lets the next start check the capabilities again, as at the start of a run.
void ResetGpuStartForTests();
// 0 when the device runs again, -1 after switching to CPU drawing for good.
int ResetD3DDevice();
// Whether a device can be made here: 1 yes (the device made is kept for the start that follows), 0 this backend has
// no GPU path at all, -1 it has one but no device starts (no GL context can be made).
int ProbeGpuDevice();

// Textures.
int PasteLayerSprite(LayerRecord& record, int32_t mode, int32_t maxTileWidth, int32_t maxTileHeight);
// The layer's textures made again as they were (a new device), its pivot kept; 0 or -1.
int RetileLayer(LayerRecord& record);
// Tiles `source`'s pixels into `dest`'s textures, at dest's size; 0 or -1.
int PasteSpriteTextures(LayerRecord& source, LayerRecord& dest);
void ReleaseLayerTextures(LayerRecord& record);
// Action 1 releases the textures of a group's layers, action 2 makes them again; -1 when a making failed.
int RebuildLayerTextures(ObjectNode* group, int action);

// Frames.
int DrawFrameD3D();
int DrawLayerTreeD3D(ObjectNode* group);
int DrawLayerD3D(LayerRecord& layer, const LayerRecord* mask, const LayerRecord* second, int drawFlag, int mode);
void TransOffscreen(GpuTexture* source, int32_t width, uint8_t* dst, int32_t height);
// The grab: `source` drawn alone into the work target and read back into `dest`, at window 0's size. 0.
int GrabLayerGpu(LayerRecord& source, ObjectNode* destNode);

// The vertex colour of a layer drawn at alpha a in a mode, and the state set of a mode (false: none, the last
// set stays).
uint32_t LayerVertexColour(int mode, int32_t a);
bool StateSetOfMode(int mode, plat::GpuStateSet& set);
