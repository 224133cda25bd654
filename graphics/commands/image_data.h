// Image-data tables: one file of many JPEG pictures, each with an optional one-component JPEG alpha plane, loaded
// into a CG's layer record; showing an entry makes it the CG's picture without reading the file again.
//
// The file (little-endian): u32 at 8 the entry count n, at 12 the alpha flag (1: every entry has an alpha part),
// at 16, 20 and 24 the three header values; from 32, n entry offsets, n colour part sizes and n alpha part sizes.
// An entry's alpha part follows its colour part. Both parts are stored XORed with kImageDataKey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct LayerRecord;
struct ObjectNode;

struct ImageDataHeader {
  uint32_t entryCount = 0;
  int32_t alphaFlag = 0;
  int32_t headerValues[3] = {};
};

// Checks a whole table before anything is touched: the index fits, and every colour part (and with the alpha flag
// 1, every alpha part) lies inside the file after the index and overlaps no other part. True with the header.
bool CheckImageDataTable(std::span<const uint8_t> file, ImageDataHeader& header);
// Undoes the scrambling of every part of a checked table, in place.
void UnscrambleImageDataTable(uint8_t* file, size_t size, const ImageDataHeader& header);

// Loads the table `name` into the node's record, replacing the earlier one. A file that is missing or fails the
// check reports 104010 (fatal, with the name) and keeps the earlier table. 0 or -1.
int LoadImageDataTable(ObjectNode* node, const std::string& name);
// Entry `index` (clamped to 0 .. n - 1) becomes the CG's picture; nothing without a table or with n = 0. A part
// that does not decode reports 104010 and leaves the picture as it was. 0 or -1.
int ShowImageDataEntry(ObjectNode* node, int64_t index);
