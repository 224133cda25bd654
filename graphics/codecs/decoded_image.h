// What an image decoder gives back: the decoded picture, or the reports its failure asks for, as data. The decode
// thread attaches the picture to the layer and makes the reports, so that a decoder touches neither a layer nor the
// player's screen and can be tested and fuzzed alone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "graphics/pixel_block.h"

struct PixelBlockDeleter {
  void operator()(uint8_t* block) const { FreePixelBlock(block); }
};
// A block from the pixel-block allocator, freed unless it is handed on.
using PixelBlockPtr = std::unique_ptr<uint8_t, PixelBlockDeleter>;

struct GifFrameTable;  // graphics/codecs/gif_frames.h
struct GifFrameTableDeleter {
  void operator()(GifFrameTable* table) const;
};

// One report of a failed decode: an engine error (the file name its one argument when `namesFile` is set, the
// script position added when `withPosition` is) or a message box with its finished text.
struct DecodeReport {
  enum class Kind : uint8_t { kEngineError, kMessageBox };
  Kind kind = Kind::kEngineError;
  uint32_t code = 0;
  bool fatal = false;
  bool withPosition = false;
  bool namesFile = false;
  const char* caption = nullptr;  // message box; null is the default caption
  std::string text;               // message box (UTF-8)

  // Fatal, with the script position and the file name (a refused header or size).
  static DecodeReport ScriptError(uint32_t code) { return {Kind::kEngineError, code, true, true, true, nullptr, {}}; }
  // Fatal, without the position; the file name is its argument when `namesFile` is set.
  static DecodeReport Error(uint32_t code, bool namesFile) {
    return {Kind::kEngineError, code, true, false, namesFile, nullptr, {}};
  }
  static DecodeReport MessageBox(const char* caption, std::string text) {
    return {Kind::kMessageBox, 0, false, false, false, caption, std::move(text)};
  }
};

struct DecodedImage {
  PixelBlockPtr pixels;  // B, G, R, A rows and one spare row (AllocDecodedImage); null unless decoded
  int32_t width = 0;
  int32_t height = 0;
  uint8_t transparent = 0;          // the layer's transparency flag
  bool transparentApplied = false;  // no transparent-colour pass is needed: the decoder wrote the colour itself, or
                                    // made no pixel with alpha 0
  std::unique_ptr<GifFrameTable, GifFrameTableDeleter> gifFrames;  // a GIF's frames, for the layer
  int32_t result = 0;               // 0 decoded; negative: failed, with `reports` made in their order
  std::vector<DecodeReport> reports;

  bool decoded() const { return result == 0 && pixels != nullptr; }
};

// A failed decode with its result and reports.
DecodedImage DecodeFailure(int32_t result, std::vector<DecodeReport> reports = {});
// A failed decode (-1) that shows one message box.
DecodedImage MessageBoxFailure(const char* caption, std::string text);

// Makes the reports in their order; `fileName` is the argument of those that name the file. True when at least one
// of them was an engine error (a message box alone is none).
bool MakeDecodeReports(std::span<const DecodeReport> reports, const char* fileName);
