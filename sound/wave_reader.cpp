#include "sound/wave_reader.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "platform/sound_mixer.h"

int ParseWave(const uint8_t* data, uint32_t size, WaveInfo& out) {
  out = WaveInfo{};
  ByteReader r(data, size);
  uint32_t riffSize = 0;
  if (!r.Expect("RIFF") || !r.U32(riffSize)) return kWaveErrNoRiff;
  if (!r.Expect("WAVE")) return kWaveErrNotWave;
  // The chunks end where the RIFF chunk says, or at the end of the file when it claims more.
  uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(riffSize) + 8, size);
  bool haveFormat = false;
  while (r.pos() + 8 <= end) {
    const uint8_t* id;
    uint32_t chunkSize = 0;
    if (!r.View(4, id) || !r.U32(chunkSize)) break;
    uint64_t start = r.pos();
    if (std::memcmp(id, "fmt ", 4) == 0) {
      // 16 bytes are the plain format; 18 and more add the size of an extension.
      if (chunkSize < 16 || !r.FitsRange(start, chunkSize)) return kWaveErrFormat;
      SoundWaveFormat& f = out.format;
      if (!r.U16(f.formatTag) || !r.U16(f.channels) || !r.U32(f.samplesPerSec) || !r.U32(f.avgBytesPerSec) ||
          !r.U16(f.blockAlign) || !r.U16(f.bitsPerSample))
        return kWaveErrFormat;
      if (chunkSize >= 18 && !r.U16(f.extraSize)) return kWaveErrFormat;
      if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0) return kWaveErrFormat;
      haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) return kWaveErrFormat;
      // Data that runs past the end of the file is a damaged file, not a shorter sound.
      if (!r.FitsRange(start, chunkSize)) return kWaveErrNoData;
      out.pcm = data + start;
      out.pcmBytes = chunkSize;
      const SoundWaveFormat& f = out.format;
      bool plain =
          f.formatTag == 1 && (f.bitsPerSample == 8 || f.bitsPerSample == 16) && (f.channels == 1 || f.channels == 2);
      if (plain && f.blockAlign != f.channels * f.bitsPerSample / 8) return kWaveErrFormat;
      out.needsConversion = !plain;
      if (plain) out.pcmBytes -= out.pcmBytes % f.blockAlign;
      return 0;
    }
    // Chunks are word-aligned: an odd size is followed by a pad byte.
    uint64_t next = start + chunkSize + (chunkSize & 1);
    if (next > end) break;
    if (!r.Seek(next)) break;
  }
  return haveFormat ? kWaveErrNoData : kWaveErrFormat;
}

int ConvertWave(const uint8_t* data, uint32_t size, std::vector<uint8_t>& pcm, SoundWaveFormat& format) {
  plat::SoundFormat f;
  if (!plat::g_WaveToPcm || !plat::g_WaveToPcm(data, size, pcm, f)) return kWaveErrConvert;
  if ((f.channels != 1 && f.channels != 2) || f.bits != 16 || f.rate == 0 || pcm.size() > UINT32_MAX)
    return kWaveErrConvert;
  format = SoundWaveFormat{};
  format.formatTag = 1;
  format.channels = f.channels;
  format.samplesPerSec = f.rate;
  format.bitsPerSample = 16;
  format.blockAlign = static_cast<uint16_t>(f.channels * 2);
  format.avgBytesPerSec = f.rate * format.blockAlign;
  pcm.resize(pcm.size() - pcm.size() % format.blockAlign);
  return 0;
}
