// A small reader of Windows program files (PE): finds one resource by type name and numeric id. A game shipped as a
// Windows executable keeps the offset of its appended data block in such a resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plat {

struct PeResource {
  uint64_t fileOffset = 0;  // where the resource's bytes lie in the file
  uint32_t size = 0;
};

// Finds the resource of the named type (compared without regard to ASCII case) and id, first language.
// False for anything that is not a well-formed PE file holding it; never reads outside `file`.
bool FindPeResource(std::span<const uint8_t> file, std::string_view typeName, uint16_t id, PeResource& out);

// The first u32 of that resource; false when it is missing or shorter than 4 bytes.
bool ReadPeResourceU32(std::span<const uint8_t> file, std::string_view typeName, uint16_t id, uint32_t& out);

}  // namespace plat
