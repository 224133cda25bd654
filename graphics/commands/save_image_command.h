// The image file writer and file operations command (slot 20): a CG written as BMP, PNG, JPEG or WebP, a file
// queued for the read-ahead thread, folders made, files copied and deleted, and a file or address opened.
//
// Every writer encodes into memory and puts the file on the disk through one atomic write, so a failed write
// never leaves a partial file and keeps the old one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_table.h"

struct LayerRecord;

std::span<const CommandTableRow> SaveImageCommandRows();

// 0 or -1 ("File Create Error." shown when the file cannot be written). A layer without pixels writes nothing.
int SaveBmp(const LayerRecord& layer, const std::string& name);
// 0, the library's error code, -2 (no encoder) or -4 (the file cannot be written).
int SavePng(const std::string& name, const uint8_t* bgra, int32_t width, int32_t height, bool transparent, int level);
// 0, or 1 after showing "ret = %d" and reporting 100200 (fatal).
int SaveLayerPng(const LayerRecord& layer, const std::string& name, int level);
// 0 or -1.
int SaveJpeg(const LayerRecord& layer, const std::string& name, int quality);
// Quality 0..100 lossy, 101 lossless. 0 or -1.
int SaveWEBP(const LayerRecord& layer, const std::string& name, int quality);
// Makes every folder of a '\'-separated path. 0 (a failure is only logged).
int CreateFolderPath(const std::string& path);
