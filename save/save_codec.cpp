/*
 * Compresses save payloads and decompresses them again through the codec entries of g_Plugins.
 * Compression first writes into one static scratch block and then appends the result to the
 * caller's buffer. Decompression writes straight into a destination of the exact expected size.
 * Each failure gives -1 or false, and the non-quiet functions show a message box first.
 */
#include "save/save_codec.h"

#include <climits>

#include "core/errors.h"
#include "plugins/plugin_table.h"

namespace {

constexpr char kCompressError[] = "圧縮エラー.";
constexpr char kNoMemory[] = "メモリ不足です.";

// Compression goes through one scratch block of at least 1 MB that grows with the payload, so even the smallest
// payload has the room that zlib's worst case needs.
constexpr size_t kScratchMinimum = 1 << 20;

}  // namespace

int CompressSaveData(SaveCodec codec, std::span<const uint8_t> in, SaveBuffer& out) {
  // The scratch block is kept between calls, and its allocation only grows, so later saves reuse
  // the room of the largest payload seen.
  static SaveBuffer scratch;
  // Lengths reach the zlib entry as 32 bits; capping the input at half of UINT32_MAX keeps both
  // the input and its worst case, 1.2 times larger, under that limit.
  if (in.size() > UINT32_MAX / 2) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  const auto& ravir = g_Plugins.ravir;
  const auto& zlib = g_Plugins.vuzud;
  size_t worst = 0;
  if (codec == SaveCodec::kSnappy) {
    if (!ravir.compressedLength || !ravir.compress) {
      ShowMessageBox(nullptr, kCompressError);
      return -1;
    }
    worst = ravir.compressedLength(in.size());
  } else {
    if (!zlib.compress) {
      ShowMessageBox(nullptr, kCompressError);
      return -1;
    }
    // The zlib bound is 1.2 times the input, rounded up per tenth: 1,000 bytes give 1,200, and 15
    // bytes give 12 + 10 = 22.
    worst = in.size() / 10 * 12 + in.size() % 10 * 2;
  }
  if (worst < kScratchMinimum) worst = kScratchMinimum;
  if (!scratch.Resize(worst)) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  size_t produced = 0;
  if (codec == SaveCodec::kSnappy) {
    size_t length = worst;
    if (ravir.compress(reinterpret_cast<const char*>(in.data()), in.size(), reinterpret_cast<char*>(scratch.data()),
                       &length) != 0) {
      ShowMessageBox(nullptr, kCompressError);
      return -1;
    }
    produced = length;
  } else {
    // The length goes in as the scratch room and comes back as the number of bytes produced.
    uint32_t length = static_cast<uint32_t>(worst > UINT32_MAX ? UINT32_MAX : worst);
    const int level = codec == SaveCodec::kZlibBest ? 9 : 1;
    if (zlib.compress(scratch.data(), &length, in.data(), static_cast<uint32_t>(in.size()), level) != 0) {
      ShowMessageBox(nullptr, kCompressError);
      return -1;
    }
    produced = length;
  }
  // Record headers keep the stored size in 32 bits, so a larger result is refused.
  if (produced > UINT32_MAX || !out.Append(scratch.data(), produced)) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  return 0;
}

bool DecompressQuiet(int mode, std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (in.size() > UINT32_MAX || out.size() > UINT32_MAX) return false;
  // A codec writes through its destination pointer even for an empty result.
  uint8_t empty = 0;
  uint8_t* dest = out.empty() ? &empty : out.data();
  if (mode == 1) {
    const auto fn = g_Plugins.vuzud.preload;
    if (!fn) return false;
    uint32_t length = static_cast<uint32_t>(out.size());
    // Mode 1 succeeds only when the entry returns 0 and fills out exactly; a shorter result is a
    // failure.
    return fn(dest, &length, in.data(), static_cast<uint32_t>(in.size())) == 0 && length == out.size();
  }
  const auto& ravir = g_Plugins.ravir;
  if (!ravir.uncompress) return false;
  const char* src = reinterpret_cast<const char*>(in.data());
  // The stream states its own length: one that differs is refused before anything is written.
  if (ravir.uncompressedLength) {
    size_t stated = 0;
    if (ravir.uncompressedLength(src, in.size(), &stated) != 0 || stated != out.size()) return false;
  }
  size_t length = out.size();
  return ravir.uncompress(src, in.size(), reinterpret_cast<char*>(dest), &length) == 0 && length == out.size();
}

int DecompressSaveData(int mode, std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (DecompressQuiet(mode, in, out)) return 0;
  ShowMessageBox(nullptr, mode == 1 ? "Uncompress Error." : "Snp Uncompress Error.");
  return -1;
}
