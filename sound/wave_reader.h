// The WAV reader: a bounds-checked walk over the RIFF chunks of a file held in memory. Plain 8/16-bit PCM in one or
// two channels is used in place; any other format is converted to 16-bit PCM by the platform's converter.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/sound_record.h"

// Sound errors of WAV reading.
constexpr int kWaveErrNoRiff = -10040;
constexpr int kWaveErrNotWave = -10050;
constexpr int kWaveErrFormat = -10060;
constexpr int kWaveErrNoData = -10080;
constexpr int kWaveErrConvert = -10200;
constexpr int kWaveErrConvertMemory = -10210;

struct WaveInfo {
  SoundWaveFormat format;
  const uint8_t* pcm = nullptr;  // inside the file, for PCM used in place
  uint32_t pcmBytes = 0;
  bool needsConversion = false;
};

// Reads the chunks of a RIFF WAVE file; 0, or one of the errors above.
int ParseWave(const uint8_t* data, uint32_t size, WaveInfo& out);
// Converts data that needs conversion to 16-bit PCM (1 or 2 channels); 0, or kWaveErrConvert.
int ConvertWave(const uint8_t* data, uint32_t size, std::vector<uint8_t>& pcm, SoundWaveFormat& format);
