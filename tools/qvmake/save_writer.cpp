/*
 * Writes save files for tests and reads them back. Variable and picture payloads go into bodies
 * that either compress them (zlib for pictures, Snappy for the rest), keep given bytes, or nest
 * other bodies. A file is a header, a slot table of record offsets, then the records in the order
 * given. Any count, size, offset or number can be replaced by a claimed value, so the file lies in
 * a chosen way. ParseSaveFile walks the table, follows each non-zero offset, decompresses each
 * body and returns the records sorted by offset.
 */
#include "tools/qvmake/save_writer.h"

#include <snappy-c.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "save/save_format.h"

namespace {

// U16, U32 and U64 append little-endian values; Put overwrites existing bytes in the same order.
void U16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void U32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void U64(std::vector<uint8_t>& v, uint64_t x) {
  U32(v, uint32_t(x));
  U32(v, uint32_t(x >> 32));
}
void Put(std::vector<uint8_t>& v, size_t at, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// Sized to Snappy's worst case, then shrunk to the length the compressor reports.
std::vector<uint8_t> Snappy(const std::vector<uint8_t>& in) {
  size_t length = snappy_max_compressed_length(in.size());
  std::vector<uint8_t> out(length);
  snappy_compress(reinterpret_cast<const char*>(in.data()), in.size(), reinterpret_cast<char*>(out.data()), &length);
  out.resize(length);
  return out;
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& in, int level) {
  uLongf length = compressBound(in.size());
  std::vector<uint8_t> out(length);
  compress2(out.data(), &length, in.data(), in.size(), level);
  out.resize(length);
  return out;
}

// The uncompressed length comes from the Snappy stream's own header.
bool Unsnappy(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  size_t length = 0;
  if (snappy_uncompressed_length(reinterpret_cast<const char*>(p), n, &length) != SNAPPY_OK) return false;
  out.resize(length);
  return snappy_uncompress(reinterpret_cast<const char*>(p), n, reinterpret_cast<char*>(out.data()), &length) ==
         SNAPPY_OK;
}

// With expected 0 the buffer still holds one byte, so success then needs the data to inflate to
// nothing; output longer than the buffer makes uncompress fail.
bool Unzlib(const uint8_t* p, size_t n, size_t expected, std::vector<uint8_t>& out) {
  out.resize(expected ? expected : 1);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, p, n) != Z_OK) return false;
  out.resize(length);
  return length == expected;
}

}  // namespace

// Layout: type, dimension count, dimensions, data size, data, every number little-endian. Type 3
// gives each text a 4-byte length prefix, type 2 writes each double's IEEE bits as 8 bytes, and
// any other type writes the ints. The texts "ab" and "c" make 4+2+4+1 = 11 data bytes.
std::vector<uint8_t> WriteVarPayload(const SaveVarSpec& s) {
  std::vector<uint8_t> v;
  U32(v, s.type);
  U32(v, s.claimedDimCount.value_or(static_cast<uint32_t>(s.dims.size())));
  for (uint32_t d : s.dims) U32(v, d);
  std::vector<uint8_t> data;
  if (s.type == 3) {
    for (size_t k = 0; k < s.texts.size(); ++k) {
      // A claimed length replaces only the prefix; the text bytes written are still the real ones.
      auto it = s.claimedTextLengths.find(k);
      U32(data, it != s.claimedTextLengths.end() ? it->second : static_cast<uint32_t>(s.texts[k].size()));
      data.insert(data.end(), s.texts[k].begin(), s.texts[k].end());
    }
  } else if (s.type == 2) {
    for (double d : s.floats) {
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      U64(data, bits);
    }
  } else {
    for (int64_t i : s.ints) U64(data, static_cast<uint64_t>(i));
  }
  U32(v, s.claimedDataSize.value_or(static_cast<uint32_t>(data.size())));
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// Writes the image size and pixel byte count, then a zeroed layer image of kLayerImageSize bytes
// with a fixed set of fields filled in, then the pixels.
std::vector<uint8_t> WriteCgPayload(const SaveCgSpec& s) {
  std::vector<uint8_t> v;
  U32(v, s.claimedImageSize.value_or(sav::kLayerImageSize));
  U32(v, s.claimedPixelBytes.value_or(static_cast<uint32_t>(s.pixels.size())));
  const size_t image = v.size();
  v.resize(image + sav::kLayerImageSize, 0);
  Put(v, image + sav::layer::kRefCount, 1, 8);
  Put(v, image + sav::layer::kWidth, static_cast<uint32_t>(s.width), 4);
  Put(v, image + sav::layer::kHeight, static_cast<uint32_t>(s.height), 4);
  Put(v, image + sav::layer::kLoadedWidth, static_cast<uint32_t>(s.width), 4);
  Put(v, image + sav::layer::kLoadedHeight, static_cast<uint32_t>(s.height), 4);
  Put(v, image + sav::layer::kOpacity, 256, 2);
  Put(v, image + sav::layer::kMaskThreshold, 256, 2);
  Put(v, image + sav::layer::kGrey, 128, 4);
  Put(v, image + sav::layer::kTone, 0x808080, 4);
  Put(v, image + sav::layer::kScaleX, 10000, 8);
  Put(v, image + sav::layer::kScaleY, 10000, 8);
  v[image + sav::layer::kRecordFlag] = 1;
  v[image + sav::layer::kVisible] = 1;
  v[image + sav::layer::kTransparent] = s.transparent ? 1 : 0;
  v.insert(v.end(), s.pixels.begin(), s.pixels.end());
  return v;
}

// The header is kind, a constant 1, a 16-bit id, then stored and unpacked sizes, 12 bytes in all,
// which puts each entry's unpacked size at offset 8. A group keeps its entries uncompressed and
// sums their unpacked fields as written, claimed values included.
std::vector<uint8_t> WriteSaveBody(const SaveBodySpec& b) {
  std::vector<uint8_t> content;
  uint32_t unpacked = 0;
  if (b.kind == sav::kKindGroup) {
    for (const SaveBodySpec& e : b.entries) {
      std::vector<uint8_t> entry = WriteSaveBody(e);
      content.insert(content.end(), entry.begin(), entry.end());
      ByteReader r(entry);
      uint32_t u = 0;
      r.U32At(8, u);
      unpacked += u;
    }
  } else if (b.stored) {
    // Given bytes are used as they stand; the unpacked size still comes from `payload`.
    content = *b.stored;
    unpacked = static_cast<uint32_t>(b.payload.size());
  } else {
    content = b.kind == sav::kKindCg ? Zlib(b.payload, 9) : Snappy(b.payload);
    unpacked = static_cast<uint32_t>(b.payload.size());
  }
  std::vector<uint8_t> v;
  v.push_back(b.kind);
  v.push_back(1);
  U16(v, b.id);
  U32(v, b.claimedStored.value_or(static_cast<uint32_t>(content.size())));
  U32(v, b.claimedUnpacked.value_or(unpacked));
  v.insert(v.end(), content.begin(), content.end());
  return v;
}

// For each of kMemImageCount slots it writes the raw size, the compressed size and zlib level-1
// data; an empty or missing image writes two zeros and no data. Unpacked grows by 8 plus the raw
// size per slot, so a 100-byte image adds 108. Setting `stored` makes WriteSaveBody take this
// content as it stands.
SaveBodySpec ImageRecordBody(const std::vector<std::vector<uint8_t>>& images) {
  SaveBodySpec b;
  std::vector<uint8_t> content;
  uint32_t unpacked = 0;
  for (int m = 0; m < sav::kMemImageCount; ++m) {
    const std::vector<uint8_t> empty;
    const std::vector<uint8_t>& image = static_cast<size_t>(m) < images.size() ? images[m] : empty;
    U32(content, static_cast<uint32_t>(image.size()));
    unpacked += 8 + static_cast<uint32_t>(image.size());
    if (image.empty()) {
      U32(content, 0);
      continue;
    }
    std::vector<uint8_t> z = Zlib(image, 1);
    U32(content, static_cast<uint32_t>(z.size()));
    content.insert(content.end(), z.begin(), z.end());
  }
  b.stored = content;
  b.claimedUnpacked = unpacked;
  return b;
}

// The header and slot table are zero-filled up to kRecordsStart and the records are appended after
// them. A table entry points at the record's number word, and it is set only for numbers 1 to
// kSlotCount; records with other numbers are written but not listed. A repeated number keeps both
// records, with the table pointing at the later one. Claimed offsets go in after all records and
// truncation comes last.
std::vector<uint8_t> WriteSaveFile(const std::vector<SaveRecordSpec>& records, const SaveFileOptions& o) {
  std::vector<uint8_t> v(sav::kRecordsStart, 0);
  const std::string magic = o.magic.empty() ? std::string(sav::kMagic, 4) : o.magic;
  // A magic longer than 4 bytes is cut to 4; a shorter one leaves the remaining bytes zero.
  std::memcpy(v.data(), magic.data(), std::min<size_t>(4, magic.size()));
  Put(v, 4, o.version.value_or(sav::kVersion), 4);
  Put(v, 8, o.count.value_or(static_cast<uint32_t>(records.size())), 4);
  Put(v, 12, sav::kSlotCount, 4);
  for (const SaveRecordSpec& r : records) {
    if (r.number >= 1 && r.number <= sav::kSlotCount)
      Put(v, sav::TableEntryOffset(r.number), static_cast<uint32_t>(v.size()), 4);
    U32(v, r.claimedNumber.value_or(r.number));
    std::vector<uint8_t> body = WriteSaveBody(r.body);
    v.insert(v.end(), body.begin(), body.end());
  }
  for (const auto& [n, offset] : o.claimedOffsets) Put(v, sav::TableEntryOffset(n), offset, 4);
  if (o.truncateAt && *o.truncateAt < v.size()) v.resize(*o.truncateAt);
  return v;
}

namespace {

// Reads the 12-byte header and a view of the stored bytes. The image-data record keeps them raw; a
// group parses nested bodies until its bytes run out (never as image records); other kinds must
// decompress to exactly their unpacked size.
bool ParseBody(ByteReader& r, ParsedSaveBody& b, bool imageRecord) {
  const uint8_t* stored = nullptr;
  if (!r.U8(b.kind) || !r.U8(b.one) || !r.U16(b.id) || !r.U32(b.stored) || !r.U32(b.unpacked) ||
      !r.View(b.stored, stored))
    return false;
  if (imageRecord) {
    b.payload.assign(stored, stored + b.stored);
    return true;
  }
  if (b.kind == sav::kKindGroup) {
    ByteReader e(stored, b.stored);
    while (e.remaining() > 0) {
      b.entries.emplace_back();
      if (!ParseBody(e, b.entries.back(), false)) return false;
    }
    return true;
  }
  bool ok =
      b.kind == sav::kKindCg ? Unzlib(stored, b.stored, b.unpacked, b.payload) : Unsnappy(stored, b.stored, b.payload);
  return ok && b.payload.size() == b.unpacked;
}

}  // namespace

// The magic, the version and the file size down to the records area must all match. word8 is the
// value at offset 8, the one WriteSaveFile fills with the count. Each non-zero table entry is
// followed with its own reader, and the first record that fails ends the parse with `out` partly
// filled.
bool ParseSaveFile(const std::vector<uint8_t>& file, ParsedSave& out) {
  ByteReader r(file);
  uint32_t version = 0;
  if (!r.Expect(std::string_view(sav::kMagic, 4)) || !r.U32(version) || version != sav::kVersion || !r.U32(out.word8) ||
      !r.U32(out.slots) || file.size() < sav::kRecordsStart)
    return false;
  for (uint32_t n = 1; n <= sav::kSlotCount; ++n) {
    uint32_t offset = 0;
    r.U32At(sav::TableEntryOffset(n), offset);
    if (offset == 0) continue;
    // The table entry is kept before its record is parsed.
    out.table[n] = offset;
    ParsedSaveRecord rec;
    rec.offset = offset;
    ByteReader at(file);
    if (!at.Seek(offset) || !at.U32(rec.number) || !ParseBody(at, rec.body, n == sav::kImageDataNumber)) return false;
    out.records.push_back(std::move(rec));
  }
  // Records come back in file order, not in data-number order.
  std::sort(out.records.begin(), out.records.end(),
            [](const ParsedSaveRecord& a, const ParsedSaveRecord& b) { return a.offset < b.offset; });
  return true;
}
