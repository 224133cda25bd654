/*
 * Builds a RIFF WAVE image in memory. WriteWave packs a little-endian fmt chunk from the spec,
 * appends any extra chunks and then the data chunk, and wraps it all in a RIFF header whose size
 * is the body length. Ramp16Stereo and Ramp8Mono produce predictable sample bytes, and RampSample
 * gives each 16-bit value, so a reader's output can be checked exactly.
 */
#include "tools/qvmake/wave_writer.h"

namespace {
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// An odd-length body gets one zero pad byte, which the size field does not count.
void Chunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), id.begin(), id.end());
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}
}  // namespace

std::vector<uint8_t> WriteWave(const WaveSpec& spec, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> fmt;
  // For example, 2 channels × 16 bits / 8 gives 4 bytes per frame.
  uint16_t align = spec.blockAlign ? spec.blockAlign : static_cast<uint16_t>(spec.channels * spec.bits / 8);
  Put16(fmt, spec.formatTag);
  Put16(fmt, spec.channels);
  Put32(fmt, spec.rate);
  // The byte rate is rate × align, for example 48000 × 4 = 192000.
  Put32(fmt, spec.rate * align);
  Put16(fmt, align);
  Put16(fmt, spec.bits);
  if (spec.fmtSize >= 18) {
    Put16(fmt, static_cast<uint16_t>(spec.fmtExtra.size()));
    fmt.insert(fmt.end(), spec.fmtExtra.begin(), spec.fmtExtra.end());
    while (fmt.size() < spec.fmtSize) fmt.push_back(0);
  }
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  Chunk(body, "fmt ", fmt);
  for (const auto& [id, bytes] : spec.chunksBefore) Chunk(body, id, bytes);
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  Put32(body, static_cast<uint32_t>(static_cast<int64_t>(data.size()) + spec.dataSizeDelta));
  body.insert(body.end(), data.begin(), data.end());
  if (data.size() & 1) body.push_back(0);
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

int16_t RampSample(uint32_t frame, int side) {
  // The value steps by 5 from -30000 up to 29995, then wraps back. The right sample is -v-1, so
  // left plus right is always -1.
  int32_t v = static_cast<int32_t>((frame * 5u) % 60000u) - 30000;
  return static_cast<int16_t>(side == 0 ? v : -v - 1);
}

std::vector<uint8_t> Ramp16Stereo(uint32_t frames, uint32_t first) {
  std::vector<uint8_t> out;
  out.reserve(frames * 4);
  for (uint32_t i = first; i < first + frames; ++i) {
    Put16(out, static_cast<uint16_t>(RampSample(i, 0)));
    Put16(out, static_cast<uint16_t>(RampSample(i, 1)));
  }
  return out;
}

std::vector<uint8_t> Ramp8Mono(uint32_t frames) {
  std::vector<uint8_t> out(frames);
  // The cast wraps, so frame 256 writes 0 again.
  for (uint32_t i = 0; i < frames; ++i) out[i] = static_cast<uint8_t>(i);
  return out;
}
