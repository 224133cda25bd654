// Reading one pack entry on the file I/O thread: its fields, its stored bytes, their integrity check and repair,
// and the decompression of a compressed entry through the compression module.
#pragma once

#include <cstdint>
#include <string>

#include "files/loaded_file.h"
#include "files/pack_stream.h"

// Reads the entry that FindPackEntry found (the record's pack number and field position) into the record's
// data and size. 0 read; -2 data damaged or not decompressible; -3 pack not openable, bad compression byte or
// no memory. Every failure is reported (fatal) and leaves the record without data.
int ReadPackEntry(LoadedFile& record, const std::string& name);

// Checks `size` bytes against their XXH32 and repairs them in place from the repair block at the stream's
// position (right after the stored bytes). 0 intact, 1 repaired, -1 not repairable (no usable repair data, or
// the checksum still differs).
int8_t RepairPackEntry(PackStream& stream, uint8_t* data, uint32_t size, uint32_t checksum, const std::string& name);
