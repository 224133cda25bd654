// Writer of image-data tables: JPEG colour parts, each optionally followed by a one-component JPEG alpha part, the
// index in front, both parts scrambled as the engine expects. The options can make the header and the index lie,
// for the malformed-input cases.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct ImageDataEntryParts {
  std::vector<uint8_t> colour;  // a JPEG file
  std::vector<uint8_t> alpha;   // a one-component JPEG file; written only with alpha flag 1
};

struct ImageDataWriteOptions {
  uint32_t alphaFlag = 1;
  int32_t headerValues[3] = {};
  std::optional<uint32_t> claimedCount;  // written in place of the real count (the index keeps the real size)
  // Index words overwritten after the table is laid out: word k of the index (offsets 0..n-1, colour sizes n..2n-1,
  // alpha sizes 2n..3n-1) becomes the value.
  std::map<uint32_t, uint32_t> indexWords;
  bool scramble = true;
};

std::vector<uint8_t> BuildImageDataTable(const std::vector<ImageDataEntryParts>& entries,
                                         const ImageDataWriteOptions& options = {});
