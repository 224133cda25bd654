// The road of an image file from a located name to a layer's picture, as the CG command and the image-data
// commands take it: the file-access entry reads the bytes (under g_FileOpenLock, through the file I/O thread or
// the compiler link), then the decode thread decodes them into the layer (under g_DecodeLock). The two locks are
// never held together.
#pragma once

#include <string>

#include "files/loaded_file.h"
#include "graphics/image_decode.h"

struct LayerRecord;

// `located` and `foundName` are what the extension lookup (ResolveFileExtension) found: the source fields and the
// image type code of the file, and its name with the extension. The layer's transparency flag is cleared first,
// then set with the new picture. Result:
//   0   the layer holds the new picture;
//   1   the read failed (the file-access entry has shown or reported it);
//   -1  the type is not an image type (100030, fatal, with `commandName` and the file name), the decode failed
//       (reported or shown by the decode thread where the decoder asks for it; see RequestImageDecode), or the
//       engine stops. The layer keeps its earlier picture when the decode failed.
// `reported` says whether an engine error was reported on the way. The file's bytes are freed before the call
// returns.
ImageRequestResult ReadImageIntoLayer(LayerRecord& layer, LoadedFile& located, const std::string& foundName,
                                      const char* commandName);
