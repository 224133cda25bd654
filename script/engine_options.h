// Engine option bytes that scripts set with the engine-option command (read by the CG command).
#pragma once

#include <cstdint>

constexpr int kEngineOptionCount = 256;
extern uint8_t g_EngineOptions[kEngineOptionCount];

// Start-up values: bytes 0..127 and 174, 175 and 186 are 1.
void InitEngineOptions();
