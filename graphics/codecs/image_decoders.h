// The image decoders, one per image type code (files/file_types.h). Each reads the whole file held by `source`
// (never more than source.size bytes, never writing to it), decodes it into a new zero-filled block with one spare
// row and makes that block the layer's picture. Width, height and the transparency flag reach the layer only
// once the block exists, so a failed decode leaves the layer's earlier picture whole.
//
// Result: 0 success, negative failure. A failure either comes with a fatal engine error (the engine then stops)
// or with a message box; the decode thread reports the result to the requester and goes on with the next job.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/loaded_file.h"

struct LayerRecord;

// Engine errors of the decoders. Those named "with position" carry the script position and the file name.
enum : uint32_t {
  kErrUnknownImageType = 100030,  // an image file of no known type (the caller's report)
  kErrBmpNotBitmap = 100070,      // no "BM" magic (with position)
  kErrBmpPixelOffset = 100080,    // pixel data offset of 10 or less (with position)
  kErrBmpCompressed = 100090,     // RLE-compressed 4- or 8-bit rows (no position)
  kErrImageSize = 100091,         // a side outside 1..8192 (with position)
  kErrBmpTopDown = 100092,        // a negative BMP height (with position)
};

using ImageDecoderFn = int (*)(const LoadedFile& source, LayerRecord& layer, const char* name);

int LoadBmpImage(const LoadedFile& source, LayerRecord& layer, const char* name);
int LoadPngImage(const LoadedFile& source, LayerRecord& layer, const char* name);
int LoadJpegImage(const LoadedFile& source, LayerRecord& layer, const char* name);
int LoadWebpImage(const LoadedFile& source, LayerRecord& layer, const char* name);
int LoadJxlImage(const LoadedFile& source, LayerRecord& layer, const char* name);
int LoadQoiImage(const LoadedFile& source, LayerRecord& layer, const char* name);
int LoadAvifImage(const LoadedFile& source, LayerRecord& layer, const char* name);
// The two types whose decoders come later: they fail at once with result -1.
int LoadGifImage(const LoadedFile& source, LayerRecord& layer, const char* name);
int LoadQdgImage(const LoadedFile& source, LayerRecord& layer, const char* name);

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

// Sets the decode thread's taken event for the running job (once per job); nothing outside a job.
void MarkDecodeTaken();
// Tells the decode thread that the picture of the running job needs no transparent-colour pass: the decoder
// wrote the colour itself, or made no pixel with alpha 0. Nothing outside a job.
void MarkTransparentApplied();
