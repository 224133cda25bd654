// BMP (type 1): uncompressed bottom-up bitmaps of 1, 4, 8, 24 and 32 bits per pixel.
#include <cstring>
#include <optional>

#include "base/byte_reader.h"
#include "graphics/codecs/bmp_format.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/pixel_block.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

struct BmpHeader {
  uint16_t magic = 0;
  uint32_t pixelOffset = 0;
  uint32_t infoSize = 0;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
};

bool ReadHeader(std::span<const uint8_t> file, BmpHeader& h) {
  ByteReader r(file);
  uint32_t skip32;
  uint16_t skip16;
  r.U16(h.magic);
  r.U32(skip32);
  r.U32(skip32);
  r.U32(h.pixelOffset);
  r.U32(h.infoSize);
  r.I32(h.width);
  r.I32(h.height);
  r.U16(skip16);
  r.U16(h.bitCount);
  r.U32(h.compression);
  r.U32(skip32);
  r.U32(skip32);
  r.U32(skip32);
  r.U32(h.colorsUsed);
  return r.ok();
}

// The palette: up to the table of the bit count, from where the header ends; each entry opaque. Entries the file
// does not hold, or that the colours-used count leaves out, are opaque black.
void ReadPalette(std::span<const uint8_t> file, const BmpHeader& h, uint32_t (&palette)[256]) {
  for (uint32_t& entry : palette) entry = kOpaqueBlack;
  const uint32_t tableSize = 1u << h.bitCount;
  uint32_t count = h.colorsUsed ? h.colorsUsed : tableSize;
  if (count > tableSize) count = tableSize;
  const uint64_t start = kFileHeaderBytes + uint64_t{h.infoSize};
  const uint64_t available = start < file.size() ? (file.size() - start) / 4 : 0;
  if (count > available) count = static_cast<uint32_t>(available);
  if (count == 0) return;
  const uint8_t* p = file.data() + start;
  for (uint32_t i = 0; i < count; ++i) palette[i] = GetU32(p + i * 4) | 0xFF000000u;
}

void ConvertRow(const BmpHeader& h, const uint8_t* in, uint8_t* out, int32_t width, const uint32_t (&palette)[256]) {
  auto put = [out](int32_t x, uint32_t v) { std::memcpy(out + size_t(x) * 4, &v, 4); };
  switch (h.bitCount) {
    case 1:
      for (int32_t x = 0; x < width; ++x) put(x, palette[(in[x >> 3] >> (7 - (x & 7))) & 1]);
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x) put(x, palette[(x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4)]);
      break;
    case 8:
      for (int32_t x = 0; x < width; ++x) put(x, palette[in[x]]);
      break;
    case 24:
      for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0xFF;
      }
      break;
    case 32: std::memcpy(out, in, size_t(width) * 4); break;
    default: break;
  }
}

// The report that refuses the header, or none when the header is accepted.
std::optional<DecodeReport> HeaderRefusal(const BmpHeader& h) {
  if (h.magic != 0x4D42 || h.infoSize < kInfoHeaderBytes) return DecodeReport::ScriptError(kErrBmpNotBitmap);
  if (h.pixelOffset <= 10) return DecodeReport::ScriptError(kErrBmpPixelOffset);
  if (h.width > kMaxPictureSide || h.height > kMaxPictureSide || h.width < 1 || h.height == 0)
    return DecodeReport::ScriptError(kErrImageSize);
  if (h.height < 0) return DecodeReport::ScriptError(kErrBmpTopDown);
  if ((h.bitCount == 4 || h.bitCount == 8) && h.compression != 0) return DecodeReport::Error(kErrBmpCompressed, true);
  return std::nullopt;
}

}  // namespace

DecodedImage DecodeBmp(std::span<const uint8_t> file) {
  BmpHeader h;
  // A file too short for its two headers is no bitmap.
  if (!ReadHeader(file, h)) return DecodeFailure(-1, {DecodeReport::ScriptError(kErrBmpNotBitmap)});
  if (std::optional<DecodeReport> refusal = HeaderRefusal(h)) return DecodeFailure(-1, {*std::move(refusal)});
  const int32_t width = h.width, height = h.height;
  DecodedImage image;
  if (!AllocDecodedImage(image, width, height)) return image;

  const size_t rowBytes = BmpRowBytes(h.bitCount, size_t(width));
  if (rowBytes) {
    uint32_t palette[256];
    if (h.bitCount <= 8) ReadPalette(file, h, palette);
    // Rows stored bottom-up; only rows that lie wholly inside the file are read, the rest stay as allocated.
    const uint64_t available = h.pixelOffset < file.size() ? file.size() - h.pixelOffset : 0;
    const uint64_t rowsInFile = available / rowBytes;
    const int32_t rows = rowsInFile < uint64_t(height) ? static_cast<int32_t>(rowsInFile) : height;
    const uint8_t* in = rows > 0 ? file.data() + h.pixelOffset : nullptr;
    uint8_t* block = image.pixels.get();
    for (int32_t r = 0; r < rows; ++r, in += rowBytes)
      ConvertRow(h, in, block + size_t(height - 1 - r) * size_t(width) * 4, width, palette);
  }
  // Other bit counts convert nothing: the picture stays transparent.
  image.transparent = h.bitCount == 32 ? 1 : 0;
  return image;
}
