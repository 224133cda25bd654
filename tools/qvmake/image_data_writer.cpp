/*
 * Lays out an image-data table in one buffer: a 32-byte header, then an index of three 32-bit
 * little-endian words per entry (all offsets, then all colour sizes, then all alpha sizes), then
 * each entry's parts in entry order, each part optionally XOR-scrambled. Options may replace the
 * count in the header and overwrite index words once the layout is done.
 */
#include "tools/qvmake/image_data_writer.h"

#include "files/format_keys.h"

namespace {

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendPart(std::vector<uint8_t>& out, const std::vector<uint8_t>& part, bool scramble) {
  for (size_t i = 0; i < part.size(); ++i)
    out.push_back(scramble ? static_cast<uint8_t>(part[i] ^ kImageDataKey[i & 15]) : part[i]);
}

}  // namespace

std::vector<uint8_t> BuildImageDataTable(const std::vector<ImageDataEntryParts>& entries,
                                         const ImageDataWriteOptions& options) {
  const size_t n = entries.size();
  const bool alpha = options.alphaFlag == 1;
  // Bytes 0..7 and 28..31 of the header stay zero.
  std::vector<uint8_t> out(32 + 12 * n, 0);
  PutU32(out, 8, options.claimedCount.value_or(static_cast<uint32_t>(n)));
  PutU32(out, 12, options.alphaFlag);
  for (int i = 0; i < 3; ++i) PutU32(out, 16 + 4 * i, static_cast<uint32_t>(options.headerValues[i]));
  for (size_t i = 0; i < n; ++i) {
    const ImageDataEntryParts& e = entries[i];
    // The offset is the buffer's size before this entry's parts go in; with n = 2 the first entry
    // starts at 32 + 24 = 56.
    PutU32(out, 32 + 4 * i, static_cast<uint32_t>(out.size()));
    PutU32(out, 32 + 4 * (n + i), static_cast<uint32_t>(e.colour.size()));
    // Any alpha flag other than 1 records an alpha size of 0 and drops the alpha part.
    PutU32(out, 32 + 4 * (2 * n + i), alpha ? static_cast<uint32_t>(e.alpha.size()) : 0);
    AppendPart(out, e.colour, options.scramble);
    if (alpha) AppendPart(out, e.alpha, options.scramble);
  }
  for (const auto& [word, value] : options.indexWords)
    if (32 + 4 * size_t{word} + 4 <= out.size()) PutU32(out, 32 + 4 * size_t{word}, value);
  return out;
}
