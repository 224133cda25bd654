// GPU drawing switches that the CG commands and the frame drawing read.
#pragma once

#include <cstdint>

struct ObjectNode;

// Layers are drawn by the GPU only (the CPU composition is skipped); set by the system-service command.
extern uint8_t g_GpuLayerDrawing;
// The node that receives the GPU read-back (CG command id 26), or null.
extern ObjectNode* g_OffscreenLayerNode;
