#include "graphics/gpu_state.h"

uint8_t g_GpuLayerDrawing = 0;
ObjectNode* g_OffscreenLayerNode = nullptr;
