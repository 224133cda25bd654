// qdg (type 5): the header and the strip table are checked whole before anything is allocated or a strip is
// handed out, so a strip can never be read past the file or written past its band.
#include <cstring>
#include <vector>

#include "base/byte_reader.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/codecs/qdg_format.h"
#include "graphics/codecs/qdg_workers.h"
#include "graphics/pixel_block.h"

namespace {

DecodedImage FileCheckError() { return MessageBoxFailure("", "File Check Error."); }

}  // namespace

DecodedImage DecodeQdg(std::span<const uint8_t> file) {
  ByteReader reader(file);
  if (!reader.FitsRange(0, kQdgEntriesOffset) ||
      std::memcmp(file.data() + kQdgTagOffset, kQdgTag, sizeof kQdgTag) != 0 ||
      std::memcmp(file.data() + kQdgProductOffset, kQdgProduct, sizeof kQdgProduct) != 0)
    return FileCheckError();
  uint16_t width = 0, height = 0, count = 0;
  reader.Seek(kQdgWidthOffset);
  reader.U16(width);
  reader.U16(height);
  reader.Seek(kQdgStripCountOffset);
  reader.U16(count);
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide)
    return DecodeFailure(-1, {DecodeReport::ScriptError(kErrImageSize)});
  if (count > kQdgMaxStrips) return MessageBoxFailure("", "このQDGファイルの読込には対応できません。");
  if (!reader.FitsItems(count, kQdgEntrySize) || !reader.FitsRange(kQdgEntriesOffset, count * kQdgEntrySize))
    return FileCheckError();
  std::vector<QdgStripJob> jobs(count);
  uint32_t firstRow = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const size_t entry = kQdgEntriesOffset + k * kQdgEntrySize;
    uint32_t offset = 0, size = 0;
    uint8_t codec = 0;
    uint16_t rows = 0;
    reader.Seek(entry + kQdgEntryDataOffset);
    reader.U32(offset);
    reader.Seek(entry + kQdgEntryDataSize);
    reader.U32(size);
    reader.Seek(entry + kQdgEntryCodec);
    reader.U8(codec);
    reader.Seek(entry + kQdgEntryRows);
    reader.U16(rows);
    if (!reader.ok() || !reader.FitsRange(offset, size) || firstRow + rows > height) return FileCheckError();
    QdgStripJob& job = jobs[k];
    job.worker = k;
    job.size = size;
    job.firstRow = firstRow;
    job.codec = codec;
    job.source = file.data() + offset;
    job.width = width;
    job.rows = rows;
    firstRow += rows;
  }
  DecodedImage image;
  // Not cleared first: the strips write their bands in parallel, and only the bands they did not write whole (and
  // the rows below the last strip) are cleared afterwards. Clearing the whole block first would be one more pass
  // over it on this thread alone.
  if (!AllocDecodedImageUncleared(image, width, height)) return image;
  image.transparent = 1;
  const size_t pitch = size_t(width) * 4;
  for (QdgStripJob& job : jobs) job.destination = image.pixels.get() + pitch * job.firstRow;
  RunQdgStrips(jobs);
  for (const QdgStripJob& job : jobs)
    if (!job.wrote) std::memset(job.destination, 0, pitch * job.rows);
  std::memset(image.pixels.get() + pitch * firstRow, 0, pitch * (height - firstRow));
  // A strip that failed leaves its band as allocated; its messages are shown, and the picture still loads.
  for (QdgStripJob& job : jobs)
    for (DecodeReport& report : job.reports) image.reports.push_back(std::move(report));
  return image;
}
