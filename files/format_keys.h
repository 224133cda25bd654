// Constants of the game data formats that only the engine and its own tools know. The readers and qvmake both
// take them from here, so a pack written by qvmake is read by the engine and nothing else has to agree.
#pragma once

#include <array>
#include <cstdint>

// Every byte of a pack entry's name is stored complemented and XORed with this key.
constexpr uint8_t kPackNameKey = 0x5A;

// The name-length permutation of the pack format is the identity with these twelve pairwise exchanges. The pairs
// are disjoint, so the permutation is its own inverse.
constexpr std::array<std::array<uint8_t, 2>, 12> kLengthPermutationSwaps = {{
    {1, 254},
    {4, 77},
    {9, 160},
    {12, 33},
    {15, 222},
    {20, 101},
    {26, 189},
    {31, 64},
    {40, 143},
    {48, 211},
    {55, 118},
    {83, 170},
}};

constexpr std::array<uint8_t, 256> MakeLengthPermutation() {
  std::array<uint8_t, 256> p{};
  for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
  for (const auto& s : kLengthPermutationSwaps) {
    uint8_t t = p[s[0]];
    p[s[0]] = p[s[1]];
    p[s[1]] = t;
  }
  return p;
}

// The word behind the 4-byte script key that scrambles every section of a compiled script file; start-up copies
// it into g_ScriptKey most significant byte first.
constexpr uint32_t kScriptKeyWord = 0x6B3D9A27;

// Both parts of every image-data table entry are stored XORed with this cycle, byte i of a part with key[i % 16].
constexpr std::array<uint8_t, 16> kImageDataKey = {0x3C, 0xA1, 0x5E, 0x92, 0x07, 0xD8, 0x6B, 0xF4,
                                                   0x21, 0x8D, 0xC6, 0x19, 0x74, 0xEB, 0x40, 0xB7};
