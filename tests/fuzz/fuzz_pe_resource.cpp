// Fuzz entry: the program-file resource reader.
#include <cstdint>
#include <vector>

#include "platform/pe_resource.h"
#include "tests/support/pe_writer.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  PeWriterOptions block;
  block.appended = AttachedBlock(64, 0, std::vector<uint8_t>(32, 1));
  return {WritePeFile({}), WritePeFile(block)};
}

// Any bytes are read as a program file for resource QV_RES 201's 32-bit value; the result is
// ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t v;
  plat::ReadPeResourceU32(std::span<const uint8_t>(data, size), "QV_RES", 201, v);
  return 0;
}
