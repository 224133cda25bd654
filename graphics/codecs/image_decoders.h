// The image decoders, one per image type code (files/file_types.h). Each reads the whole file in `file` (never
// more, never writing to it) and gives back a new picture with one spare row, zero-filled where the file did not
// say otherwise. A decoder touches no layer and makes no report: a failure comes back as its negative result and
// the reports it asks for (a fatal engine error, a message box, both, or none), which the decode thread makes
// before it goes on with the next job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "graphics/codecs/decoded_image.h"

// Engine errors of the decoders. Those named "with position" carry the script position and the file name.
enum : uint32_t {
  kErrUnknownImageType = 100030,  // an image file of no known type (the caller's report)
  kErrBmpNotBitmap = 100070,      // no "BM" magic (with position)
  kErrBmpPixelOffset = 100080,    // pixel data offset of 10 or less (with position)
  kErrBmpCompressed = 100090,     // RLE-compressed 4- or 8-bit rows (no position)
  kErrImageSize = 100091,         // a side outside 1..8192 (with position)
  kErrBmpTopDown = 100092,        // a negative BMP height (with position)
};

using ImageDecoderFn = DecodedImage (*)(std::span<const uint8_t> file);

DecodedImage DecodeBmp(std::span<const uint8_t> file);
DecodedImage DecodePng(std::span<const uint8_t> file);
DecodedImage DecodeJpeg(std::span<const uint8_t> file);
// DecodeJpeg that also gives the file's component count (0 when its header could not be read).
DecodedImage DecodeJpegCounted(std::span<const uint8_t> file, int& components);
// A one-component JPEG as one byte per pixel: rows of `width` bytes packed at the start of the picture's block.
// Any other file fails (-2).
DecodedImage DecodeJpegGreyPlane(std::span<const uint8_t> file);
DecodedImage DecodeWebp(std::span<const uint8_t> file);
DecodedImage DecodeJxl(std::span<const uint8_t> file);
DecodedImage DecodeQoi(std::span<const uint8_t> file);
DecodedImage DecodeAvif(std::span<const uint8_t> file);
// qdg: the strips decode on the strip workers (graphics/codecs/qdg_workers.h). A strip whose codec fails leaves
// its band zero, and the picture still loads (with the codec's messages).
DecodedImage DecodeQdg(std::span<const uint8_t> file);
// GIF: frame 0 on the logical screen; every frame's indices come back in `gifFrames`. Result 1 when the picture's
// block cannot be had.
DecodedImage DecodeGif(std::span<const uint8_t> file);

// The decoder of an image type code 1..9, or null for any other code.
ImageDecoderFn ImageDecoderFor(uint32_t type);

// QOI, the published format. GetQoiImageSize: 0 with the big-endian width and height at 4 and 8, or -1 for fewer
// than 14 bytes or another magic. QoiDecode writes width * height * channels bytes (channels 0 means the file's
// own) as B, G, R (, A) into `out` of `outSize` bytes; false, writing nothing, when the header is refused or the
// output is too small. Once the chunks run out, the last pixel repeats until the output is full.
int GetQoiImageSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);
bool QoiDecode(const uint8_t* data, size_t size, uint8_t* out, size_t outSize, int channels, uint32_t& width,
               uint32_t& height);
// QoiDecode with 4 channels straight into a picture of the size GetQoiImageSize gave.
bool DecodeQoiImage(const uint8_t* data, size_t size, uint8_t* out, size_t outSize, uint32_t& width, uint32_t& height);
