// Loading a CG layer's picture: from an image file found by its extension candidates, or an empty 1 x 1 picture.
#pragma once

#include <string>

struct LayerRecord;

// An empty name gives MakeEmptyCg, any other ReadCgImageFile. 0 or non-zero.
int LoadCgImage(LayerRecord* record, const std::string& name);
// A 1 x 1 transparent picture. 0, or -1 after a report.
int MakeEmptyCg(LayerRecord* record);
// 0 loaded (a missing file gives the empty picture), 1 the read failed (reported by the file side), -1 an error was
// reported.
int ReadCgImageFile(LayerRecord* record, const std::string& name);
