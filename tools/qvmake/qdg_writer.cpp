/*
 * Writes a qdg picture: a header with tag, product name, size and strip count, a zero-filled table
 * with one entry per strip, then each strip's encoded data appended in order. Strips take
 * consecutive bands of rows from the top of the picture, and each entry records its data's offset
 * and size, its codec byte and its row count. The options in QdgWriteOptions alter single bytes or
 * fields so that readers can be tested on malformed files. ParseQdgStrips turns the command line's
 * strip list into the specs BuildQdg takes.
 */
#include "tools/qvmake/qdg_writer.h"

#include <cstdlib>
#include <cstring>

#include "graphics/codecs/qdg_format.h"

namespace {

// Both helpers write little-endian into bytes that already exist.
void Put16At(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
void Put32At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Copies only the rows the picture has: with height 100, firstRow 90 and rows 20, ten rows are
// copied and the other ten keep what the RgbaImage constructor gave them.
RgbaImage Band(const RgbaImage& image, int32_t firstRow, int32_t rows) {
  RgbaImage band(image.width, rows);
  for (int32_t y = 0; y < rows && firstRow + y < image.height; ++y)
    std::memcpy(band.At(0, y), image.At(0, firstRow + y), size_t(image.width) * 4);
  return band;
}

}  // namespace

std::vector<uint8_t> BuildQdg(const RgbaImage& image, const std::vector<QdgStripSpec>& strips, std::string& error,
                              const QdgWriteOptions& o) {
  // Width and height are written as 16-bit fields.
  if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535) {
    error = "picture size";
    return {};
  }
  std::vector<uint8_t> out(kQdgEntriesOffset + strips.size() * kQdgEntrySize, 0);
  std::memcpy(out.data() + kQdgTagOffset, kQdgTag, sizeof kQdgTag);
  if (o.wrongTag) out[kQdgTagOffset + 2] = 'H';
  std::memcpy(out.data() + kQdgProductOffset, kQdgProduct, sizeof kQdgProduct);
  // Flips bit 0x20 of one product-name byte; values outside 0..7 leave the name as it is.
  if (o.productByte >= 0 && o.productByte < 8) out[kQdgProductOffset + o.productByte] ^= 0x20;
  Put16At(out, kQdgWidthOffset, o.claimedWidth.value_or(uint16_t(image.width)));
  Put16At(out, kQdgHeightOffset, o.claimedHeight.value_or(uint16_t(image.height)));
  Put16At(out, kQdgStripCountOffset, o.claimedCount.value_or(uint16_t(strips.size())));
  int32_t firstRow = 0;
  for (size_t k = 0; k < strips.size(); ++k) {
    const QdgStripSpec& s = strips[k];
    if (s.rows < 1 || s.rows > 65535) {
      error = "strip rows";
      return {};
    }
    // A short strip's image is one row short while its entry still records s.rows; the clamp to 1
    // means a 1-row strip is not shortened.
    const int32_t imageRows = int(k) == o.wrongSizeStrip ? s.rows - 1 : s.rows;
    const RgbaImage band = Band(image, firstRow, imageRows < 1 ? 1 : imageRows);
    std::vector<uint8_t> data;
    switch (s.codec) {
      case QdgStripCodec::kQoi:
      // raw1 strips carry QOI data and differ only in the codec byte.
      case QdgStripCodec::kRaw1: data = BuildQoi(band); break;
      case QdgStripCodec::kWebp: data = EncodeWebpLossless(band, error); break;
      case QdgStripCodec::kJxl: data = EncodeJxlLossless(band, error); break;
    }
    // An empty encoding ends the build; the WebP and JPEG XL encoders are given `error` for their
    // message.
    if (data.empty()) return {};
    const size_t entry = kQdgEntriesOffset + k * kQdgEntrySize;
    // The data offset is the file size before this strip's bytes are appended.
    Put32At(out, entry + kQdgEntryDataOffset, uint32_t(out.size()));
    Put32At(out, entry + kQdgEntryDataSize, uint32_t(data.size()));
    out[entry + kQdgEntryCodec] = uint8_t(s.codec);
    Put16At(out, entry + kQdgEntryRows, uint16_t(s.rows + (int(k) == o.extraRowsStrip ? o.extraRows : 0)));
    out.insert(out.end(), data.begin(), data.end());
    // Advances by the real row count rather than imageRows, so the strips after a short one stay
    // aligned.
    firstRow += s.rows;
  }
  // The size becomes file end minus data offset plus one, taking the offset from the entry's first
  // four bytes: with offset 100 in a 150-byte file, the size is 51 and the strip would end at 151.
  if (o.stripPastFile >= 0 && size_t(o.stripPastFile) < strips.size()) {
    const size_t entry = kQdgEntriesOffset + size_t(o.stripPastFile) * kQdgEntrySize;
    const uint32_t offset = uint32_t(out[entry]) | uint32_t(out[entry + 1]) << 8 | uint32_t(out[entry + 2]) << 16 |
                            uint32_t(out[entry + 3]) << 24;
    Put32At(out, entry + kQdgEntryDataSize, uint32_t(out.size()) - offset + 1);
  }
  return out;
}

// Items are split at commas, and each item's rows come from atoi, so text that is not a number
// gives 0 and is rejected. An item without a colon uses qoi, so "8:webp,4" gives 8 WebP rows and 4
// QOI rows. After a trailing comma the loop simply ends, while an empty item between two commas
// fails on its rows.
bool ParseQdgStrips(const std::string& text, std::vector<QdgStripSpec>& strips) {
  strips.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(pos, end - pos);
    const size_t colon = item.find(':');
    QdgStripSpec s;
    s.rows = std::atoi(item.substr(0, colon).c_str());
    const std::string codec = colon == std::string::npos ? "qoi" : item.substr(colon + 1);
    if (codec == "qoi")
      s.codec = QdgStripCodec::kQoi;
    else if (codec == "webp")
      s.codec = QdgStripCodec::kWebp;
    else if (codec == "jxl")
      s.codec = QdgStripCodec::kJxl;
    else if (codec == "raw1")
      s.codec = QdgStripCodec::kRaw1;
    else
      return false;
    if (s.rows < 1) return false;
    strips.push_back(s);
    pos = end + 1;
  }
  // Empty text yields no strips and fails.
  return !strips.empty();
}
