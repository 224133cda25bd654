// The engine's one pseudo-random generator, 0..32,767 per draw: the same sequence on every platform for a seed,
// so an effect seeded by a test (or a replay) draws the same picture everywhere.
#pragma once

#include <array>
#include <cstdint>

void SeedEngineRandom(uint32_t seed);
int32_t EngineRandom();

// The scripts' own generator (xoshiro128++): one 32-bit draw, advancing the four state words. Kept apart from
// EngineRandom so that effects never disturb the sequence a script sees.
uint32_t Xoshiro128PlusPlus(std::array<uint32_t, 4>& s);
