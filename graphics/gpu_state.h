// GPU drawing switches that the CG commands read. The GPU path does not exist yet: both stay off.
#pragma once

#include <cstdint>

struct ObjectNode;

// Layers are drawn by the GPU only (the CPU composition is skipped); set by the system-service command.
extern uint8_t g_GpuLayerDrawing;
// The node that receives the GPU read-back (CG command id 26), or null.
extern ObjectNode* g_OffscreenLayerNode;
