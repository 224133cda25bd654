/*
 * Loads a table file of scrambled JPEG entries into a CG's layer record, then decodes single
 * entries on demand into the CG's picture. CheckImageDataTable validates the index and every
 * part's range on the raw bytes. LoadImageDataTable then copies the file into a block of its own,
 * unscrambles every part in place and hangs the block on the record. ShowImageDataEntry later
 * finds an entry's parts in that block through PartOf and decodes the colour part, then, with
 * alpha flag 1, the alpha plane into the same pixels. The check has to come before the unscramble,
 * which relies on every part lying inside the file and on no two parts overlapping.
 */
#include "graphics/commands/image_data.h"

#include <algorithm>
#include <new>
#include <vector>

#include "base/byte_reader.h"
#include "core/errors.h"
#include "files/file_access.h"
#include "files/format_keys.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"

namespace {

// The index begins right after this 32-byte header; the entry count, the flag and the three values
// are read from inside it.
constexpr size_t kHeaderSize = 32;
// The index is three arrays of 4-byte words, so each entry costs 12 bytes; with n = 5 the data may
// begin no earlier than 32 + 60 = 92.
constexpr size_t kIndexItemBytes = 12;  // offset, colour size, alpha size

// Little-endian, byte by byte, so no alignment is needed; the bytes 01 02 00 00 give 0x0201 = 513.
uint32_t WordAt(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A byte range in the file, held in 64 bits so that start + size sums cannot wrap.
struct Part {
  uint64_t start, size;
};

// The parts of a checked table, in index order (colour, then alpha when the flag is 1).
void PartOf(const uint8_t* file, uint32_t n, bool alpha, uint32_t i, Part& colour, Part& alphaPart) {
  // The offsets sit at word i, the colour sizes at word n + i and the alpha sizes at word 2n + i;
  // for n = 3, entry 1 reads bytes 36, 48 and 60.
  const uint8_t* index = file + kHeaderSize;
  const uint64_t offset = WordAt(index + 4 * size_t{i});
  const uint64_t colourSize = WordAt(index + 4 * (size_t{n} + i));
  // Without the alpha flag the third word is not read, and the alpha part is empty.
  const uint64_t alphaSize = alpha ? WordAt(index + 4 * (2 * size_t{n} + i)) : 0;
  colour = {offset, colourSize};
  // The alpha part begins where the colour part ends, so an entry's two parts form one run of
  // bytes.
  alphaPart = {offset + colourSize, alphaSize};
}

// The key index restarts at each part's start and repeats every 16 bytes; XOR is its own inverse,
// so the same pass scrambles and unscrambles.
void Unscramble(uint8_t* p, uint64_t size) {
  for (uint64_t i = 0; i < size; ++i) p[i] ^= kImageDataKey[i & 15];
}

// A fatal file-read report naming the table, used for any failure that brings no reports of its
// own.
void ReportEntryFailure(const ImageDataRecord& table) { ReportScriptErrorF(kErrFileRead, true, table.name); }

// One decoded part, or the failure already reported.
bool DecodeImageDataPart(const ImageDataRecord& table, const uint8_t* part, size_t size, DecodedImage& image,
                         int& components) {
  image = DecodeJpegCounted(std::span<const uint8_t>(part, size), components);
  if (image.decoded()) return true;
  // A refused size or a failed allocation carries its own reports; anything else is a bad entry.
  if (image.reports.empty() || !MakeDecodeReports(image.reports, table.name.c_str())) ReportEntryFailure(table);
  return false;
}

// The colour part: a picture of the JPEG's size, every pixel B, G, R and alpha 255.
bool DecodeImageDataJpeg(const ImageDataRecord& table, const uint8_t* part, size_t size, DecodedImage& image) {
  int components = 0;
  return DecodeImageDataPart(table, part, size, image, components);
}

// The alpha part: one component of the picture's size, written into the alpha byte of every pixel.
bool DecodeImageDataAlpha(const ImageDataRecord& table, const uint8_t* part, size_t size, DecodedImage& picture) {
  // The grey plane holds one byte per pixel.
  DecodedImage plane = DecodeJpegGreyPlane(std::span<const uint8_t>(part, size));
  if (!plane.decoded()) {
    if (plane.reports.empty() || !MakeDecodeReports(plane.reports, table.name.c_str())) ReportEntryFailure(table);
    return false;
  }
  // A plane of another size would not line up with the picture's pixels, so it is refused as a bad
  // entry.
  if (plane.width != picture.width || plane.height != picture.height) {
    ReportEntryFailure(table);
    return false;
  }
  const size_t count = size_t(picture.width) * size_t(picture.height);
  uint8_t* dst = picture.pixels.get();
  const uint8_t* src = plane.pixels.get();
  // Byte 3 of each 4-byte BGRA pixel is its alpha; the colour bytes stay as the colour JPEG left
  // them.
  for (size_t i = 0; i < count; ++i) dst[i * 4 + 3] = src[i];
  return true;
}

}  // namespace

bool CheckImageDataTable(std::span<const uint8_t> file, ImageDataHeader& header) {
  ByteReader r(file);
  uint32_t n = 0, flag = 0;
  int32_t values[3] = {};
  r.Seek(8);
  r.U32(n);
  r.U32(flag);
  for (int32_t& v : values) r.I32(v);
  r.Seek(kHeaderSize);
  // The reader stands at 32, so FitsItems tests that n items of 12 bytes fit in what follows; a
  // file shorter than the header already fails ok().
  if (!r.ok() || !r.FitsItems(n, kIndexItemBytes)) return false;
  // Any flag other than 1 means no alpha parts, though the raw flag is still stored in the header.
  const bool alpha = flag == 1;
  const uint64_t dataStart = kHeaderSize + uint64_t{n} * kIndexItemBytes;
  std::vector<Part> parts;
  parts.reserve(alpha ? size_t{n} * 2 : n);
  for (uint32_t i = 0; i < n; ++i) {
    Part colour{}, alphaPart{};
    PartOf(file.data(), n, alpha, i, colour, alphaPart);
    // Both parts inside the data after the index (sums in 64 bits: no wrap).
    if (colour.start < dataStart || colour.start + colour.size + alphaPart.size > file.size()) return false;
    // Empty parts are left out, since a part of size zero touches no byte and so cannot overlap
    // another.
    if (colour.size) parts.push_back(colour);
    if (alphaPart.size) parts.push_back(alphaPart);
  }
  // Unscrambling in place must touch each byte once: no two parts may share one.
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.start < b.start; });
  // Once sorted by start, each part must end at or before the next one's start; [100, 150)
  // followed by a part at 140 fails. Touching parts pass, which is how an alpha part follows its
  // colour part.
  for (size_t i = 1; i < parts.size(); ++i)
    if (parts[i - 1].start + parts[i - 1].size > parts[i].start) return false;
  // The header is filled only on success, so a failed check leaves the caller's header as it was.
  header.entryCount = n;
  header.alphaFlag = static_cast<int32_t>(flag);
  std::copy(std::begin(values), std::end(values), header.headerValues);
  return true;
}

// Expects a table that passed the check: PartOf reads the index, which lies before every part and
// is therefore never changed by the XOR. The size parameter is not used.
void UnscrambleImageDataTable(uint8_t* file, size_t, const ImageDataHeader& header) {
  const bool alpha = header.alphaFlag == 1;
  for (uint32_t i = 0; i < header.entryCount; ++i) {
    Part colour{}, alphaPart{};
    PartOf(file, header.entryCount, alpha, i, colour, alphaPart);
    Unscramble(file + colour.start, colour.size);
    Unscramble(file + alphaPart.start, alphaPart.size);
  }
}

int LoadImageDataTable(ObjectNode* node, const std::string& name) {
  LayerRecord* record = LayerOf(node);
  if (!record) return -1;
  LoadedFile file;
  if (LoadFile(file, name, 1, 1) != kLoadOk) return -1;  // reported by the file side
  ImageDataHeader header;
  // The check runs on the loaded bytes before anything is allocated, so a bad file keeps the
  // earlier table.
  if (!CheckImageDataTable(std::span<const uint8_t>(file.data.get(), file.size), header)) {
    ReportScriptErrorF(kErrFileRead, true, name);
    return -1;
  }
  auto* table = new (std::nothrow) ImageDataRecord();
  uint8_t* block = new (std::nothrow) uint8_t[file.size ? file.size : 1];
  if (!table || !block) {
    delete table;
    delete[] block;
    ReportScriptError(kErrOutOfMemory, true);
    return -1;
  }
  // The copy is what gets unscrambled; the loaded buffer itself is not changed.
  std::copy_n(file.data.get(), file.size, block);
  UnscrambleImageDataTable(block, file.size, header);
  table->entryCount = static_cast<int32_t>(header.entryCount);
  table->alphaFlag = header.alphaFlag;
  std::copy(std::begin(header.headerValues), std::end(header.headerValues), table->headerValues);
  table->fileBlock = block;
  table->fileSize = file.size;
  // These pointers lead into the block's index, which unscrambling leaves alone, so they still
  // hold the raw little-endian words.
  table->offsets = block + kHeaderSize;
  table->colourSizes = table->offsets + 4 * size_t{header.entryCount};
  table->alphaSizes = table->colourSizes + 4 * size_t{header.entryCount};
  table->name = name;
  // The earlier table is released only after the new one is fully built, so every failure above
  // keeps it.
  FreeLayerDataTable(record);
  record->mImageData = table;
  return 0;
}

int ShowImageDataEntry(ObjectNode* node, int64_t index) {
  LayerRecord* record = LayerOf(node);
  if (!record || !record->mImageData || record->mImageData->entryCount <= 0) return 0;
  const ImageDataRecord& table = *record->mImageData;
  // With n = 4, an index of -3 shows entry 0 and an index of 99 shows entry 3.
  const uint32_t i = static_cast<uint32_t>(std::clamp<int64_t>(index, 0, table.entryCount - 1));
  const bool alpha = table.alphaFlag == 1;
  Part colour{}, alphaPart{};
  PartOf(table.fileBlock, static_cast<uint32_t>(table.entryCount), alpha, i, colour, alphaPart);
  DecodedImage picture;
  // Decoding fills a local picture, and a failure returns before the record is touched.
  if (!DecodeImageDataJpeg(table, table.fileBlock + colour.start, colour.size, picture)) return -1;
  if (alpha && !DecodeImageDataAlpha(table, table.fileBlock + alphaPart.start, alphaPart.size, picture)) return -1;
  // Only a whole entry replaces the picture.
  AttachDecodedPixels(*record, picture.pixels.release(), picture.width, picture.height);
  // The transparency mark follows the table's flag, not whether any alpha byte is below 255.
  record->mTransparent = alpha ? 1 : 0;
  // Marks the node dirty so the new picture is drawn.
  MarkNodeDirty(node);
  return 0;
}
