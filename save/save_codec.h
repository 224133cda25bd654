// The codecs of the save data, through the module table: variable payloads through the Snappy module (RAVIR.DLL),
// CG payloads through the zlib module (VUZUD.DLL) at level 9, the in-memory images at level 1. A withdrawn module or
// entry is a codec failure: the caller then writes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "save/save_buffer.h"

enum class SaveCodec : uint8_t { kSnappy, kZlibBest, kZlibFast };

// Appends the compressed form of `in` to `out`. 0, or -1 after the message ("圧縮エラー." for a failing codec,
// "メモリ不足です." when memory runs out).
int CompressSaveData(SaveCodec codec, std::span<const uint8_t> in, SaveBuffer& out);

// Decompresses `in` into exactly `out.size()` bytes: mode 1 zlib, else Snappy. A codec failure, or a result of
// another length, shows "Uncompress Error." (zlib) or "Snp Uncompress Error." and gives -1.
int DecompressSaveData(int mode, std::span<const uint8_t> in, std::span<uint8_t> out);
// The same without a message (the caller has its own).
bool DecompressQuiet(int mode, std::span<const uint8_t> in, std::span<uint8_t> out);
