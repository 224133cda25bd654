// VUZUD.DLL: the compression module, served by zlib. Ordinal 1 (VUZUD_PRELOAD) is zlib's uncompress, ordinal 2
// its compress at a given level; results are zlib's (0 ok, -3 data error, -5 destination too small).
#include <zlib.h>

#include "plugins/providers.h"

namespace {

int VuzudPreload(uint8_t* dest, uint32_t* destLength, const uint8_t* source, uint32_t sourceLength) {
  if (!destLength) return Z_STREAM_ERROR;
  uLongf out = *destLength;
  int r = uncompress(dest, &out, source, sourceLength);
  *destLength = static_cast<uint32_t>(out);
  return r;
}

int VuzudCompress(uint8_t* dest, uint32_t* destLength, const uint8_t* source, uint32_t sourceLength, int level) {
  if (!destLength) return Z_STREAM_ERROR;
  uLongf out = *destLength;
  int r = compress2(dest, &out, source, sourceLength, level);
  *destLength = static_cast<uint32_t>(out);
  return r;
}

const ProviderExport kExports[] = {
    {1, "VUZUD_PRELOAD", reinterpret_cast<PluginProc>(&VuzudPreload)},
    {2, nullptr, reinterpret_cast<PluginProc>(&VuzudCompress)},
};

}  // namespace

const ProviderModule kVuzudProvider = {"VUZUD.DLL", kExports, sizeof kExports / sizeof kExports[0]};
