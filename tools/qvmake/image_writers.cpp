/*
 * Builds BMP and QOI files byte by byte in a vector, BMP fields little-endian and the QOI header
 * big-endian. BuildBmp writes the file header, the information header, the palette and then the
 * pixel rows, taking options that may write false sizes, counts and offsets. BuildQoi makes one
 * pass over the pixels, picking for each a run, index, difference, luma or full-colour operation
 * against the previous pixel and a 64-slot table, and counts each kind.
 */
#include "tools/qvmake/image_writers.h"

#include <cstring>

#include "base/byte_reader.h"
#include "graphics/codecs/bmp_format.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> BuildBmp(const RgbaImage& image, const BmpWriteOptions& o) {
  const bool indexed = o.bitCount == 1 || o.bitCount == 4 || o.bitCount == 8;
  const size_t width = size_t(image.width), height = size_t(image.height);
  const size_t rowBytes = BmpRowBytes(o.bitCount, width);
  const uint32_t paletteBytes = indexed ? static_cast<uint32_t>(o.palette.size() * 4) : 0;
  // 14-byte file header, the information header, 4 bytes per palette entry: 8 bits with 256
  // entries and infoSize 40 gives 1078.
  const uint32_t dataOffset = 14 + o.infoSize + paletteBytes;
  const uint32_t pixelOffset = o.pixelOffset.value_or(dataOffset);
  const size_t pixelBytes = rowBytes * height;

  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // The file size counts from the computed data offset, even when a different pixelOffset is
  // claimed.
  Put32(out, static_cast<uint32_t>(dataOffset + pixelBytes));
  Put32(out, 0);
  Put32(out, pixelOffset);
  Put32(out, o.infoSize);
  Put32(out, static_cast<uint32_t>(o.claimedWidth.value_or(image.width)));
  const int32_t h = o.topDown ? -image.height : image.height;
  Put32(out, static_cast<uint32_t>(o.claimedHeight.value_or(h)));
  Put16(out, 1);
  Put16(out, o.bitCount);
  Put32(out, o.compression);
  Put32(out, static_cast<uint32_t>(pixelBytes));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, o.colorsUsed.value_or(indexed ? static_cast<uint32_t>(o.palette.size()) : 0));
  Put32(out, 0);
  // A larger infoSize is padded with zeros; one under 40 cuts off fields already written.
  out.resize(14 + size_t{o.infoSize}, 0);
  if (indexed)
    for (uint32_t c : o.palette) Put32(out, c & 0x00FFFFFF);

  std::vector<uint8_t> pixels(pixelBytes, 0);
  for (size_t y = 0; y < height; ++y) {
    // Bottom-up by default: source row y goes to file row height - 1 - y.
    uint8_t* row = pixels.data() + (o.topDown ? y : height - 1 - y) * rowBytes;
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* px = image.At(static_cast<int32_t>(x), static_cast<int32_t>(y));
      // Pixels beyond the end of `indices` use index 0.
      const uint8_t index = indexed && y * width + x < o.indices.size() ? o.indices[y * width + x] : 0;
      switch (o.bitCount) {
        // 1 bit: x = 0 goes into bit 7; 4 bits: even x takes the high nibble.
        case 1: row[x / 8] |= static_cast<uint8_t>((index & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((index & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = index; break;
        // 24 and 32 bits reorder R, G, B to B, G, R.
        case 24: row[x * 3] = px[2], row[x * 3 + 1] = px[1], row[x * 3 + 2] = px[0]; break;
        case 32: row[x * 4] = px[2], row[x * 4 + 1] = px[1], row[x * 4 + 2] = px[0], row[x * 4 + 3] = px[3]; break;
        default: break;
      }
    }
  }
  // The pixel data goes where the offset says; an offset that points into the headers leaves them whole and the
  // rows follow the palette.
  if (out.size() < pixelOffset) out.resize(pixelOffset, 0);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::vector<uint8_t> BuildQoi(const RgbaImage& image, int channels, int colourSpace, std::vector<int>* ops) {
  struct Px {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  };
  auto hash = [](const Px& p) { return (p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64; };
  std::vector<int> counts(6, 0);
  std::vector<uint8_t> out;
  out.insert(out.end(), {'q', 'o', 'i', 'f'});
  PutBe32(out, static_cast<uint32_t>(image.width));
  PutBe32(out, static_cast<uint32_t>(image.height));
  out.push_back(static_cast<uint8_t>(channels));
  out.push_back(static_cast<uint8_t>(colourSpace));

  Px index[64];
  // The previous pixel starts as opaque black.
  Px prev;
  int run = 0;
  const size_t count = size_t(image.width) * size_t(image.height);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* s = image.rgba.data() + i * 4;
    // With 3 channels alpha is copied from `prev`, so it never changes and no RGBA operation is
    // written.
    Px px{s[0], s[1], s[2], channels == 4 ? s[3] : prev.a};
    if (px == prev) {
      ++run;
      // A run stores run - 1 in six bits and is capped at 62; one still open at the last pixel is
      // flushed here, since no later pixel would flush it.
      if (run == 62 || i + 1 == count) {
        out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
        ++counts[5];
        run = 0;
      }
      continue;
    }
    // A pending run is written before the differing pixel's own operation.
    if (run > 0) {
      out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
      ++counts[5];
      run = 0;
    }
    const int h = hash(px);
    if (index[h] == px) {
      out.push_back(static_cast<uint8_t>(h));
      ++counts[2];
    } else {
      index[h] = px;
      if (px.a == prev.a) {
        // Differences wrap as 8-bit values: prev red 255 and new red 0 give vr = 1.
        const int vr = int8_t(px.r - prev.r), vg = int8_t(px.g - prev.g), vb = int8_t(px.b - prev.b);
        const int vgr = vr - vg, vgb = vb - vg;
        // DIFF biases each difference in -2..1 by 2 into two bits: vr -1, vg 0, vb 1 gives 0x5B.
        if (vr > -3 && vr < 2 && vg > -3 && vg < 2 && vb > -3 && vb < 2) {
          out.push_back(static_cast<uint8_t>(0x40 | (vr + 2) << 4 | (vg + 2) << 2 | (vb + 2)));
          ++counts[3];
        } else if (vgr > -9 && vgr < 8 && vg > -33 && vg < 32 && vgb > -9 && vgb < 8) {
          out.push_back(static_cast<uint8_t>(0x80 | (vg + 32)));
          out.push_back(static_cast<uint8_t>((vgr + 8) << 4 | (vgb + 8)));
          ++counts[4];
        } else {
          // Alpha unchanged but the colour change too large: a full RGB operation.
          out.insert(out.end(), {0xFE, px.r, px.g, px.b});
          ++counts[0];
        }
      } else {
        out.insert(out.end(), {0xFF, px.r, px.g, px.b, px.a});
        ++counts[1];
      }
    }
    prev = px;
  }
  // End marker: seven zero bytes and a 1.
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  if (ops) *ops = counts;
  return out;
}
