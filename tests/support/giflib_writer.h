// GIF files written by giflib, an encoder independent of ours, and read back by it: the reference the GIF
// decoder's cases and the fuzz seeds are measured against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GiflibImage {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  std::vector<uint8_t> indices;        // in the order the file stores them (interlaced: pass by pass)
  std::vector<uint32_t> localColours;  // 0x00RRGGBB; empty: none (a power of two 2..256 otherwise)
  int transparentIndex = -1;           // a graphic control extension before the image when >= 0
};

struct GiflibPicture {
  int screenWidth = 1, screenHeight = 1;
  std::vector<uint32_t> colours;  // the global table, a power of two 2..256 entries
  std::vector<GiflibImage> images;
};

// The file's bytes, or an empty vector with a message in `error`.
std::vector<uint8_t> GiflibEncode(const GiflibPicture& picture, std::string& error);
// giflib's decode of a file: each image's indices top-down (de-interlaced). False when giflib refuses the file.
bool GiflibDecode(const std::vector<uint8_t>& file, std::vector<std::vector<uint8_t>>& images);
