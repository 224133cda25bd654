// The qdg file layout: one picture cut into up to 16 horizontal strips of the full width, each a complete QOI,
// WebP or JPEG XL image of its own. Shared by the decoder and by qvmake's writer. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kQdgTag[4] = {'Q', 'D', 'G', 0};
constexpr uint8_t kQdgProduct[8] = {'O', 'R', 'M', 'E', 'L', 'A', 0, 0};
constexpr size_t kQdgTagOffset = 0;
constexpr size_t kQdgProductOffset = 4;
constexpr size_t kQdgWidthOffset = 32;       // u16
constexpr size_t kQdgHeightOffset = 34;      // u16
constexpr size_t kQdgStripCountOffset = 48;  // u16
constexpr size_t kQdgEntriesOffset = 52;     // the strip entries, strip 0 first
constexpr size_t kQdgEntrySize = 16;
// Within a strip entry: u32 offset of the strip's data from the file's start, u32 its size, u8 codec, u16 rows.
constexpr size_t kQdgEntryDataOffset = 0;
constexpr size_t kQdgEntryDataSize = 4;
constexpr size_t kQdgEntryCodec = 8;
constexpr size_t kQdgEntryRows = 10;
constexpr uint32_t kQdgMaxStrips = 16;

// Strip codecs; any other value (1 among them) decodes nothing.
enum QdgCodec : uint8_t { kQdgCodecQoi = 0, kQdgCodecWebp = 2, kQdgCodecJxl = 3 };
