// File lookup by extension candidates: scripts name images and sounds without their extension, and the lookup
// tries each extension of the configuration's candidate list in order, in every source of the file-access entry.
#pragma once

#include <cstdint>
#include <string>

#include "files/file_types.h"
#include "files/loaded_file.h"

// The two candidate blocks of the compiled engine configuration. LoadEngineConfig copies the 16 bytes at offset
// 28 of qvbin\qvcfg.qbn into g_ImageExtensionOrder and the 8 bytes at offset 44 into g_SoundExtensionOrder, as
// they stand. Only the first 9 and the first 3 bytes are read: each names an extension to try, in list order
// (image: 1 .bmp, 2 .png, 3 .jpg, 4 .gif, 5 .qdg, 6 .webp, 7 .avif, 8 .qoi, 9 .jxl; sound: 1 .wav, 2 .ogg,
// 3 .opus); any other value is skipped. Until a configuration is loaded every extension is tried, the common
// formats first.
extern uint8_t g_ImageExtensionOrder[16];
extern uint8_t g_SoundExtensionOrder[8];

constexpr size_t kFoundNameMax = 260;  // the found name's buffer holds 261 bytes

enum LookupKind : int { kLookupImage = 0, kLookupSound = 1, kLookupAsIs = 9 };

// What looking up a base name came to.
enum LookupResult : int {
  kLookupFound = 0,  // the record holds source, type and source fields; `foundName` the name with its extension
  kLookupNotFound = 1,
  kLookupFailed = -1,  // a locator failed, the name is too long, or the kind is unknown
};

// Finds the file of a base name. The caller's `name` is changed in place: every '\' becomes '/'.
LookupResult ResolveFileExtension(LoadedFile& record, std::string& foundName, std::string& name, int kind);

// 1 when the path exists and is a folder.
int IsDirectoryPath(const std::string& path);

// The name as a lookup key: '.' and '..' elements resolved like an object path with no current path, ASCII
// letters lower-cased, '/' turned into '\'. Spaces are allowed. False when the name is too long.
bool NormaliseFileName(const std::string& name, std::string& out);
