// The qdg writer: a picture cut into 1 to 16 strips (any count, for the lies) of chosen row counts, each strip a
// QOI, lossless WebP or lossless JPEG XL image. Options write headers that lie, for the malformed-input cases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/qvmake/image_writers.h"

enum class QdgStripCodec : uint8_t { kQoi = 0, kRaw1 = 1, kWebp = 2, kJxl = 3 };

struct QdgStripSpec {
  int32_t rows = 0;
  QdgStripCodec codec = QdgStripCodec::kQoi;  // kRaw1 writes QOI data under codec byte 1
};

struct QdgWriteOptions {
  bool wrongTag = false;    // "QDH" in place of "QDG"
  int productByte = -1;     // 0..7: that byte of the product name changed
  int stripPastFile = -1;   // that strip's size reaches one byte past the file's end
  int extraRowsStrip = -1;  // that strip claims `extraRows` more rows than it holds
  int32_t extraRows = 0;
  int wrongSizeStrip = -1;               // that strip's image is one row short of its row count
  std::optional<uint16_t> claimedWidth;  // lies in the header
  std::optional<uint16_t> claimedHeight;
  std::optional<uint16_t> claimedCount;  // the strip count (the entries written stay as given)
};

// The qdg file, or an empty vector with a message in `error`. The row counts must add up to at most the
// picture's height (rows past them stay uncovered).
std::vector<uint8_t> BuildQdg(const RgbaImage& image, const std::vector<QdgStripSpec>& strips, std::string& error,
                              const QdgWriteOptions& options = {});

// The strips as a command line gives them: "ROWS:CODEC,..." with CODEC qoi, webp, jxl or raw1. False when it does
// not parse.
bool ParseQdgStrips(const std::string& text, std::vector<QdgStripSpec>& strips);
