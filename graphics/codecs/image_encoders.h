// Image encoders: a B, G, R, A picture (rows top-down, pitch width * 4) encoded into memory, so that the writers
// can put a whole file on the disk at once. Every output buffer comes from malloc (free it with FreeEncoded).
#pragma once

#include <cstddef>
#include <cstdint>

struct EncodedFile {
  uint8_t* data = nullptr;
  size_t size = 0;
};
void FreeEncoded(EncodedFile& file);

// BMP: 24-bit rows bottom-up, each padded to 4 bytes, alpha dropped. False when no memory.
bool EncodeBmpFile(const uint8_t* bgra, int32_t width, int32_t height, EncodedFile& out);

// PNG through libspng's encoder: always 8-bit RGBA, the given compression level and all five filters. The
// library's result: 0, its error code, or -2 when no encoder could be made. `ihdrFailed` tells which step failed.
int EncodePngFile(const uint8_t* bgra, int32_t width, int32_t height, int level, EncodedFile& out, bool& ihdrFailed);

// Baseline JPEG through libjpeg, RGB, quality 1..100. 0, or -1 after a library error.
int EncodeJpegFile(const uint8_t* bgra, int32_t width, int32_t height, int quality, EncodedFile& out);

// WebP through libwebp's advanced encoder, method 6, alpha kept: quality 0..100 lossy, -1 lossless with the
// colours under transparent pixels kept exact. The encoded byte count (0 when encoding failed).
size_t EncodeWebpFile(const uint8_t* bgra, int32_t width, int32_t height, int quality, EncodedFile& out);
