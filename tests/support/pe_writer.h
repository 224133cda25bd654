// Writes small Windows program files for tests: a PE32 image with one resource section holding a resource of a
// named type and numeric id, and optionally bytes appended after the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeWriterOptions {
  std::string resourceType = "QV_RES";
  uint16_t resourceId = 201;
  bool withResource = true;
  // The resource's value; by default the size of the image itself (where an appended block would start).
  int64_t resourceValue = -1;
  std::vector<uint8_t> appended;
};

std::vector<uint8_t> WritePeFile(const PeWriterOptions& options);

// An appended data block: tag "QVER", pack offset, preview size, 4 unused bytes, then the preview and the rest.
std::vector<uint8_t> AttachedBlock(uint32_t packOffset, uint32_t previewSize, const std::vector<uint8_t>& rest = {},
                                   const char* tag = "QVER");
