// Fuzz entry: an image-data table through the table check and, when it passes, the in-place unscrambling of every
// part (a copy of exactly the input's size, so that a part reaching past the file is caught).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/commands/image_data.h"
#include "tools/qvmake/image_data_writer.h"
#include "tools/qvmake/image_writers.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::string error;
  RgbaImage picture(5, 3);
  const std::vector<uint8_t> jpeg = EncodeJpeg(picture, JpegColour::kRgb, 80, error);
  const std::vector<uint8_t> grey = EncodeJpeg(picture, JpegColour::kGrey, 80, error);
  ImageDataWriteOptions opaque;
  opaque.alphaFlag = 0;
  return {BuildImageDataTable({{jpeg, grey}, {jpeg, grey}}), BuildImageDataTable({{jpeg, {}}}, opaque),
          BuildImageDataTable({})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageDataHeader header;
  if (!CheckImageDataTable(std::span<const uint8_t>(data, size), header)) return 0;
  auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  UnscrambleImageDataTable(copy, size, header);
  std::free(copy);
  return 0;
}
