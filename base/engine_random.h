// The engine's one pseudo-random generator, 0..32,767 per draw: the same sequence on every platform for a seed,
// so an effect seeded by a test (or a replay) draws the same picture everywhere.
#pragma once

#include <cstdint>

void SeedEngineRandom(uint32_t seed);
int32_t EngineRandom();
