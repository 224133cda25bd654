// A writer of RIFF WAVE files for tests, benchmarks and the sample game: any format tag and header size, with
// extra chunks where a test wants them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct WaveSpec {
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t rate = 48000;
  uint16_t bits = 16;
  uint16_t blockAlign = 0;        // 0: channels x bits / 8
  uint32_t fmtSize = 16;          // 16, or 18 and more (the extension size follows, then zeros)
  std::vector<uint8_t> fmtExtra;  // bytes after the extension size (ADPCM coefficients and the like)
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunksBefore;  // between "fmt " and "data"
  int64_t dataSizeDelta = 0;  // added to the written data size (a lying header)
};

std::vector<uint8_t> WriteWave(const WaveSpec& spec, const std::vector<uint8_t>& data);

// 16-bit stereo frames whose samples differ from frame to frame (left rises, right falls), for exact checks.
std::vector<uint8_t> Ramp16Stereo(uint32_t frames, uint32_t first = 0);
// 8-bit mono frames 0..255 repeating.
std::vector<uint8_t> Ramp8Mono(uint32_t frames);
// The sample of a 16-bit stereo ramp frame (side 0 left, 1 right).
int16_t RampSample(uint32_t frame, int side);
