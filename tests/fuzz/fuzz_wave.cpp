// Fuzz entry: a WAV file through the RIFF walker, and what it finds checked against the input's bounds; then through
// the sound channel's load and reader (tests/fuzz/sound_decoder_fuzz.h).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/sdl/sdl_sound.h"
#include "sound/wave_reader.h"
#include "tests/fuzz/sound_decoder_fuzz.h"
#include "tools/qvmake/wave_writer.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  WaveSpec stereo;
  WaveSpec mono;
  mono.channels = 1;
  mono.bits = 8;
  mono.rate = 11025;
  mono.fmtSize = 18;
  mono.chunksBefore = {{"LIST", {1, 2, 3}}};
  WaveSpec adpcm;
  adpcm.formatTag = 0x11;
  adpcm.channels = 1;
  adpcm.bits = 4;
  adpcm.blockAlign = 64;
  adpcm.fmtSize = 20;
  adpcm.fmtExtra = {0x79, 0x00};
  return {WriteWave(stereo, Ramp16Stereo(16)), WriteWave(mono, Ramp8Mono(9)),
          WriteWave(adpcm, std::vector<uint8_t>(64, 0x17))};
}

namespace {

void CheckParse(const uint8_t* data, size_t size) {
  WaveInfo info;
  if (ParseWave(data, static_cast<uint32_t>(size), info) != 0) return;
  // The PCM found lies inside the file, in whole frames of a plain format.
  if (info.pcm < data || info.pcm + info.pcmBytes > data + size) std::abort();
  if (!info.needsConversion && (info.format.blockAlign == 0 || info.pcmBytes % info.format.blockAlign != 0))
    std::abort();
  // Other formats go through the platform's converter, whose result must be whole 16-bit frames.
  if (info.needsConversion) {
    plat::g_WaveToPcm = plat::SdlWaveToPcm;
    std::vector<uint8_t> pcm;
    SoundWaveFormat format;
    if (ConvertWave(data, static_cast<uint32_t>(size), pcm, format) == 0 && pcm.size() % format.blockAlign != 0)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  CheckParse(data, size);
  return FuzzSoundDecoder(kStreamPcm, data, size);
}
