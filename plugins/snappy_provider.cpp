// RAVIR.DLL: the second codec, served by Snappy through its C interface. The four entries keep Snappy's argument
// orders and status values (0 ok, 1 invalid input, 2 buffer too small).
#include <snappy-c.h>

#include "plugins/providers.h"

namespace {

size_t RavirCompressedLength(size_t sourceLength) { return snappy_max_compressed_length(sourceLength); }

int RavirCompress(const char* source, size_t sourceLength, char* dest, size_t* destLength) {
  return static_cast<int>(snappy_compress(source, sourceLength, dest, destLength));
}

int RavirUncompressedLength(const char* source, size_t sourceLength, size_t* result) {
  return static_cast<int>(snappy_uncompressed_length(source, sourceLength, result));
}

int RavirUncompress(const char* source, size_t sourceLength, char* dest, size_t* destLength) {
  return static_cast<int>(snappy_uncompress(source, sourceLength, dest, destLength));
}

const ProviderExport kExports[] = {
    {1, "RAVir_CompressedLength", reinterpret_cast<PluginProc>(&RavirCompressedLength)},
    {2, "RAVir_Compress", reinterpret_cast<PluginProc>(&RavirCompress)},
    {3, "RAVir_UncompressedLength", reinterpret_cast<PluginProc>(&RavirUncompressedLength)},
    {4, "RAVir_Uncompress", reinterpret_cast<PluginProc>(&RavirUncompress)},
};

}  // namespace

const ProviderModule kRavirProvider = {"RAVIR.DLL", kExports, sizeof kExports / sizeof kExports[0]};
