// The pictures of the scene-change benchmarks: 1280x720, a gradient with shapes and a little noise, so that PNG,
// QOI and the qdg strips compress them as they would a game's backdrop.
#pragma once

#include <cstdint>

#include "tools/qvmake/image_writers.h"

namespace bench {

constexpr int kSceneWidth = 1280, kSceneHeight = 720, kScenePictures = 10;

inline RgbaImage ScenePicture(int seed) {
  RgbaImage img(kSceneWidth, kSceneHeight);
  uint32_t noise = uint32_t(seed) * 7919u + 1;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      const bool shape = ((x + seed * 40) / 140 + y / 100) % 3 == 0;
      img.Set(x, y, uint8_t((shape ? 200 : x * 255 / kSceneWidth) ^ ((noise >> 24) & 3)),
              uint8_t(y * 255 / kSceneHeight + seed), uint8_t(shape ? 30 * seed : (x + y) / 8), 255);
    }
  return img;
}

}  // namespace bench
