// Fuzz entry: a qdg file through the qdg decoder (its strips decoded on the caller's thread).
#include "tests/fuzz/decoder_fuzz.h"
#include "tools/qvmake/qdg_writer.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const RgbaImage picture = FuzzSeedPicture(12, 9);
  std::string error;
  using C = QdgStripCodec;
  return {BuildQdg(picture, {{3, C::kQoi}, {3, C::kWebp}, {3, C::kJxl}}, error),
          BuildQdg(picture, {{4, C::kQoi}, {5, C::kRaw1}}, error),
          BuildQdg(FuzzSeedPicture(1, 1), {{1, C::kQoi}}, error)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzDecoder(DecodeQdg, data, size, true);
}
