// The frames of a GIF file as its decoder keeps them with the layer: every image of the file as colour indices
// with its place, its colour table and its animation values. Only frame 0 is shown; the table is there for the
// part that animates, and is freed with its layer record.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kGifMaxFrames = 8192;
// Past this many bytes of frame records in one file, frames after frame 0 are skipped.
constexpr uint64_t kGifFrameBudget = uint64_t{256} << 20;

struct GifFrame {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t disposal = 0;           // bits 2-4 of the last graphic control extension's packed byte
  int32_t transparentFlag = 0;    // its bit 0
  int32_t delay = 0;              // its delay, 1/100 s
  int32_t transparentIndex = 0;   // its transparent colour index
  int32_t loopCount = 1;          // from the last looping application extension
  uint8_t colours[256 * 3] = {};  // R, G, B of the table in force for this image
  uint8_t* indices = nullptr;     // width * height, rows top-down (FreeZeroed)
};

struct GifFrameTable {
  std::vector<GifFrame> frames;
  uint64_t bytes = 0;
};

// Frees a table with every frame (null is allowed).
void FreeGifFrameTable(GifFrameTable* table);
