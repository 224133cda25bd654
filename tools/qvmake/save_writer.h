// Save files for tests and fuzz seeds: records of every kind, compressed as the engine compresses them, with
// options that make a file lie (in its magic, version, offsets, sizes and counts). And a plain reader of the
// layout, so tests can compare what the engine wrote record by record and payloads decompressed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A variable payload before compression.
struct SaveVarSpec {
  uint32_t type = 1;               // 1 integer, 2 double, 3 text
  std::vector<uint32_t> dims;      // none: the scalar form
  std::vector<int64_t> ints;       // type 1
  std::vector<double> floats;      // type 2
  std::vector<std::string> texts;  // type 3
  std::optional<uint32_t> claimedDimCount;
  std::optional<uint32_t> claimedDataSize;
  std::map<size_t, uint32_t> claimedTextLengths;  // by element
};
std::vector<uint8_t> WriteVarPayload(const SaveVarSpec& spec);

// A CG payload before compression: the layer image with the size and the pixels (B, G, R, A).
struct SaveCgSpec {
  int32_t width = 1, height = 1;
  std::vector<uint8_t> pixels;
  bool transparent = false;
  std::optional<uint32_t> claimedImageSize;
  std::optional<uint32_t> claimedPixelBytes;
};
std::vector<uint8_t> WriteCgPayload(const SaveCgSpec& spec);

// One body: the kind-0 body of a variable, kind 1 of a picture, kind 2 with entries; `payload` is compressed by
// the writer unless `stored` gives the bytes as they stand.
struct SaveBodySpec {
  uint8_t kind = 0;
  uint16_t id = 0;
  std::vector<uint8_t> payload;
  std::optional<std::vector<uint8_t>> stored;
  std::vector<SaveBodySpec> entries;  // kind 2
  std::optional<uint32_t> claimedStored;
  std::optional<uint32_t> claimedUnpacked;
};
struct SaveRecordSpec {
  uint32_t number = 1;
  SaveBodySpec body;
  std::optional<uint32_t> claimedNumber;  // the number written before the body
};
// The body of data number 1,024 from 500 images (fewer are padded with empty ones).
SaveBodySpec ImageRecordBody(const std::vector<std::vector<uint8_t>>& images);

struct SaveFileOptions {
  std::string magic;  // empty: "VIVA"
  std::optional<uint32_t> version;
  std::optional<uint32_t> count;
  std::map<uint32_t, uint32_t> claimedOffsets;  // table entries by data number
  std::optional<size_t> truncateAt;
};
// A save file holding the records in the order given.
std::vector<uint8_t> WriteSaveFile(const std::vector<SaveRecordSpec>& records, const SaveFileOptions& options = {});
// Its body bytes alone (the engine's in-memory record form).
std::vector<uint8_t> WriteSaveBody(const SaveBodySpec& body);

// A record as read back: the body header and its payload decompressed (kinds 0 and 1), or its entries.
struct ParsedSaveBody {
  uint8_t kind = 0, one = 0;
  uint16_t id = 0;
  uint32_t stored = 0, unpacked = 0;
  std::vector<uint8_t> payload;
  std::vector<ParsedSaveBody> entries;
};
struct ParsedSaveRecord {
  uint32_t number = 0, offset = 0;
  ParsedSaveBody body;
};
struct ParsedSave {
  uint32_t word8 = 0, slots = 0;
  std::vector<ParsedSaveRecord> records;  // in file order
  std::map<uint32_t, uint32_t> table;     // the non-zero entries
};
// False when the file does not follow the layout or a payload does not decompress.
bool ParseSaveFile(const std::vector<uint8_t>& file, ParsedSave& out);
