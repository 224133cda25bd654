// QOI (type 8), the published "Quite OK Image" format, decoded here into B, G, R, A.
#include <cstring>

#include "core/text_format.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/pixel_block.h"

namespace {

// The header is "qoif", big-endian width and height, then one byte for the channel count and one
// for the colour space.
constexpr size_t kQoiHeaderBytes = 14;
constexpr size_t kQoiEndBytes = 8;  // the end marker: seven 0 bytes and a 1
// Bounds width times height: the check h >= kQoiPixelsMax / w refuses a picture of this many
// pixels or more, e.g. with w = 20000 the height must stay below 20000.
constexpr uint64_t kQoiPixelsMax = 400000000;

constexpr uint8_t kOpIndex = 0x00, kOpDiff = 0x40, kOpLuma = 0x80, kOpRun = 0xC0;
constexpr uint8_t kOpRgb = 0xFE, kOpRgba = 0xFF, kMask2 = 0xC0;

inline uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Hashes a pixel into one of 64 slots, computed in int, e.g. (255, 0, 0, 255) gives 765 + 2805 =
// 3570, and 3570 % 64 = 50.
inline int IndexOf(const Rgba& px) { return (px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64; }

}  // namespace

// Reads only the header and does not check the sizes, so zero is possible; on a short file or a
// wrong magic it returns -1 with both sizes 0.
int GetQoiImageSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
  width = height = 0;
  if (!data || size < kQoiHeaderBytes || std::memcmp(data, "qoif", 4) != 0) return -1;
  width = BigEndian32(data + 4);
  height = BigEndian32(data + 8);
  return 0;
}

bool QoiDecode(const uint8_t* data, size_t size, uint8_t* out, size_t outSize, int channels, uint32_t& width,
               uint32_t& height) {
  if (!data || !out || (channels != 0 && channels != 3 && channels != 4)) return false;
  if (size < kQoiHeaderBytes + kQoiEndBytes || std::memcmp(data, "qoif", 4) != 0) return false;
  const uint32_t w = BigEndian32(data + 4), h = BigEndian32(data + 8);
  const uint8_t fileChannels = data[12], colourSpace = data[13];
  // w == 0 is tested first, so the division never sees zero.
  if (w == 0 || h == 0 || (fileChannels != 3 && fileChannels != 4) || colourSpace > 1 || h >= kQoiPixelsMax / w)
    return false;
  if (channels == 0) channels = fileChannels;
  const size_t pixelCount = size_t{w} * h;
  // Divides outSize instead of multiplying the pixel count, so a huge count cannot wrap; 100 x 100
  // at 4 channels needs 40000 bytes.
  if (pixelCount > outSize / size_t(channels)) return false;
  width = w;
  height = h;

  Rgba index[64];
  for (Rgba& entry : index) entry = Rgba{0, 0, 0, 0};  // the index starts all zero, alpha included
  Rgba px;
  // Operations start only before the end marker; once the data runs out, every remaining pixel
  // repeats the last one.
  const size_t chunksEnd = size - kQoiEndBytes;
  size_t p = kQoiHeaderBytes;
  int run = 0;
  uint8_t* o = out;
  for (size_t i = 0; i < pixelCount; ++i, o += channels) {
    if (run > 0) {
      --run;
    } else if (p < chunksEnd) {
      // Every operation reads at most 5 bytes from p, which lies at least 8 bytes before the end.
      const uint8_t b1 = data[p++];
      // 0xFE and 0xFF carry the same top two bits as a run, so they must be tested before the
      // two-bit tags.
      if (b1 == kOpRgb) {
        px.r = data[p++];
        px.g = data[p++];
        px.b = data[p++];
      } else if (b1 == kOpRgba) {
        px.r = data[p++];
        px.g = data[p++];
        px.b = data[p++];
        px.a = data[p++];
      } else if ((b1 & kMask2) == kOpIndex) {
        // The top two bits are zero here, so b1 is below 64 and stays inside the index.
        px = index[b1];
      } else if ((b1 & kMask2) == kOpDiff) {
        // Each 2-bit field minus 2 gives -2..1, e.g. 0x7F adds 1 to each of red, green and blue.
        px.r = static_cast<uint8_t>(px.r + ((b1 >> 4) & 3) - 2);
        px.g = static_cast<uint8_t>(px.g + ((b1 >> 2) & 3) - 2);
        px.b = static_cast<uint8_t>(px.b + (b1 & 3) - 2);
      } else if ((b1 & kMask2) == kOpLuma) {
        const uint8_t b2 = data[p++];
        // For example, b1 = 0xA0 gives vg = 0, and b2 = 0x88 then leaves red and blue unchanged.
        const int vg = (b1 & 0x3F) - 32;
        px.r = static_cast<uint8_t>(px.r + vg - 8 + ((b2 >> 4) & 0x0F));
        px.g = static_cast<uint8_t>(px.g + vg);
        px.b = static_cast<uint8_t>(px.b + vg - 8 + (b2 & 0x0F));
      } else if ((b1 & kMask2) == kOpRun) {
        // This pixel repeats px, and run more follow it, so one run chunk covers run + 1 pixels.
        run = b1 & 0x3F;
      }
      index[IndexOf(px)] = px;
    }
    o[0] = px.b;
    o[1] = px.g;
    o[2] = px.r;
    if (channels == 4) o[3] = px.a;
  }
  return true;
}

// Always writes four bytes per pixel (B, G, R, A), as both the picture and the qdg strips need.
bool DecodeQoiImage(const uint8_t* data, size_t size, uint8_t* out, size_t outSize, uint32_t& width, uint32_t& height) {
  return QoiDecode(data, size, out, outSize, 4, width, height);
}

DecodedImage DecodeQoi(std::span<const uint8_t> file) {
  uint32_t width = 0, height = 0;
  const int ret = GetQoiImageSize(file.data(), file.size(), width, height);
  if (ret != 0) return MessageBoxFailure(nullptr, FormatUtf8("QVQOI GetSize Error. ret = %d", ret));
  // Catches the zero sizes that GetQoiImageSize lets through.
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide)
    return DecodeFailure(-1, {DecodeReport::ScriptError(kErrImageSize)});
  DecodedImage image;
  if (!AllocDecodedImage(image, static_cast<int32_t>(width), static_cast<int32_t>(height))) {
    // The decoder's own message says it, once: the allocator's report is not shown as well.
    image.reports.clear();
    image.reports.push_back(DecodeReport::MessageBox(nullptr, "qoi malloc error."));
    return image;
  }
  // A file whose chunks the decoder refuses leaves the picture as allocated (transparent).
  uint32_t decodedWidth = 0, decodedHeight = 0;
  DecodeQoiImage(file.data(), file.size(), image.pixels.get(), size_t{width} * height * 4, decodedWidth, decodedHeight);
  image.transparent = 1;
  return image;
}
