/*
 * Defines both GPU drawing switches and lists them together in one StartValues record.
 */
#include "graphics/gpu_state.h"

#include "graphics/reset_for_tests.h"

uint8_t g_GpuLayerDrawing = 0;
ObjectNode* g_OffscreenLayerNode = nullptr;
const StartValues kStart(GraphicsStartValues(), g_GpuLayerDrawing, g_OffscreenLayerNode);
