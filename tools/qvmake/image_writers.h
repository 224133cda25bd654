// Writers of image files: BMP and QOI of our own, and PNG, JPEG, lossless WebP and lossless JPEG XL through their
// libraries. Tests, benchmarks and the sample game make their pictures with them; the BMP writer can also write
// headers that lie, for the malformed-input cases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A picture as the writers take it: R, G, B, A bytes per pixel, rows top-down, no padding.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;

  RgbaImage() = default;
  RgbaImage(int32_t w, int32_t h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
  uint8_t* At(int32_t x, int32_t y) { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  const uint8_t* At(int32_t x, int32_t y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    uint8_t* p = At(x, y);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
};

// --- BMP. Rows are written bottom-up (top-down with a negative height when asked), padded to 4 bytes.
struct BmpWriteOptions {
  uint16_t bitCount = 24;  // 1, 4, 8 (palette indices), 24, 32 (B, G, R, A); any other writes no pixel data
  // 1, 4, 8 bits: the palette (0x00RRGGBB, written as B, G, R, 0) and one index per pixel, top-down.
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indices;
  bool topDown = false;                 // a negative height
  uint32_t compression = 0;             // written as given (the rows are still written uncompressed)
  uint32_t infoSize = 40;               // the information header's size field; a larger one is padded with zeros
  std::optional<uint32_t> colorsUsed;   // default: the palette's size for 1, 4 and 8 bits, else 0
  std::optional<uint32_t> pixelOffset;  // default: right after the palette
  std::optional<int32_t> claimedWidth;  // lies written into the header in place of the real size
  std::optional<int32_t> claimedHeight;
};
std::vector<uint8_t> BuildBmp(const RgbaImage& image, const BmpWriteOptions& options = {});

// --- QOI, written as the published encoder writes it. `channels` 3 or 4 goes into the header (with 3 the alpha
// is not stored). `ops`, when given, receives how many times each operation was written:
// [0] RGB, [1] RGBA, [2] INDEX, [3] DIFF, [4] LUMA, [5] RUN.
std::vector<uint8_t> BuildQoi(const RgbaImage& image, int channels = 4, int colourSpace = 0,
                              std::vector<int>* ops = nullptr);

// --- Library encoders. Each returns the file's bytes, or an empty vector with a message in `error`.
enum class PngColour { kRgba, kRgb, kRgbWithTrns, kGrey };
// kRgb and kGrey drop the alpha; kRgbWithTrns also writes a tRNS chunk naming `trnsKey` (0x00RRGGBB). `interlaced`
// writes the rows in Adam7 passes.
std::vector<uint8_t> EncodePng(const RgbaImage& image, PngColour colour, std::string& error, uint32_t trnsKey = 0,
                               bool interlaced = false);
enum class JpegColour { kRgb, kGrey, kCmyk };
// kGrey stores the green channel as grey; kCmyk stores inverted C, M, Y and K = 255 (Adobe's convention) with an
// Adobe marker, so that a reader sees R, G, B again.
std::vector<uint8_t> EncodeJpeg(const RgbaImage& image, JpegColour colour, int quality, std::string& error);
std::vector<uint8_t> EncodeWebpLossless(const RgbaImage& image, std::string& error);
std::vector<uint8_t> EncodeJxlLossless(const RgbaImage& image, std::string& error);

// Reads a PNG file into R, G, B, A pixels (for qvmake's command line); false with a message in `error`.
bool ReadPng(const std::vector<uint8_t>& bytes, RgbaImage& image, std::string& error);
