// Makes the sample game's sounds as WAV files: a short chime for each click (se/chime.wav) and a two-second
// arpeggio that the scene loops as its music (bgm/theme.wav). Everything is computed, so the repository holds no
// sound files.
//
//   demo_sounds OUTPUT_FOLDER
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tools/qvmake/wave_writer.h"

namespace {

constexpr uint32_t kRate = 22050;

// Adds a note (a sine with its octave, soft attack and a decay to silence) at `start` seconds.
void AddNote(std::vector<double>& mix, double start, double seconds, double hertz, double level) {
  const size_t first = static_cast<size_t>(start * kRate);
  const size_t count = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double attack = std::fmin(1.0, t / 0.01);
    const double decay = 1.0 - static_cast<double>(i) / count;  // ends at silence: the loop has no click
    const double phase = 2 * std::numbers::pi * hertz * t;
    mix[first + i] += level * attack * decay * decay * (std::sin(phase) + 0.3 * std::sin(2 * phase));
  }
}

std::vector<uint8_t> Pcm16(const std::vector<double>& mix) {
  std::vector<uint8_t> out;
  out.reserve(mix.size() * 2);
  for (double v : mix) {
    const auto s = static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, v)) * 32767));
    out.push_back(static_cast<uint8_t>(s & 0xFF));
    out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

bool Save(const std::string& path, const std::vector<double>& mix) {
  WaveSpec spec;
  spec.channels = 1;
  spec.rate = kRate;
  const std::vector<uint8_t> bytes = WriteWave(spec, Pcm16(mix));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) std::fprintf(stderr, "demo_sounds: %s cannot be written\n", path.c_str());
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_sounds OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string out = argv[1];
  // Two notes a fifth apart.
  std::vector<double> chime(static_cast<size_t>(0.3 * kRate));
  AddNote(chime, 0.0, 0.3, 1318.5, 0.35);
  AddNote(chime, 0.05, 0.25, 1975.5, 0.25);
  // C, E, G, C, then A minor, twice: eight notes of a quarter second.
  std::vector<double> theme(2 * kRate);
  const double notes[] = {261.6, 329.6, 392.0, 523.3, 220.0, 261.6, 329.6, 440.0};
  for (int i = 0; i < 8; ++i) AddNote(theme, i * 0.25, 0.25, notes[i], 0.3);
  bool ok = Save(out + "/se/chime.wav", chime);
  ok &= Save(out + "/bgm/theme.wav", theme);
  return ok ? 0 : 1;
}
