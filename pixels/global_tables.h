// Numeric tables built once at start-up for the compositor.
#pragma once

#include <cstdint>

// [a][b] = a*(b-255)/256 truncated toward zero, a 0..256, b 0..511.
extern int16_t g_ScaleTable256[257][512];
// [a][b] = a*(b-255)/255 truncated toward zero.
extern int16_t g_ScaleTable255[257][512];
// [a][b] = a*b/255 truncated.
extern uint8_t g_MulDiv255[256][256];

void BuildScaleTables();
