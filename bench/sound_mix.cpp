// The software mixer against SDL doing the same work in the same run: N streams of 44,100 Hz 16-bit stereo, each
// with its own volume, pan and speed, mixed into 48,000 Hz in blocks of 1,024 frames. The reference runs one
// SDL_AudioStream per stream (the resampling to the device rate at the stream's speed) and SDL_MixAudioFormat with
// its volume (SDL has no pan: the reference does a little less work). Each iteration is one second of audio; the
// counter cpu_fraction is the CPU time per second of audio. A second case decodes Ogg Vorbis and Opus through the
// decoder modules (the sound record's half-buffer reader) against the libraries' bare decode of the same file.
// Targets: 32 streams under 1% of one core and a ratio to SDL of at most 1.0; decoding within 1.2x of bare.
//
// Runs are repeated and interleaved (random order); the summary gives min and median of each figure.
#include <benchmark/benchmark.h>
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/sdl/sdl_mix_reference.h"
#include "platform/sound_mixer.h"
#include "plugins/plugin_table.h"
#include "plugins/sound_record.h"
#include "sound/sound_channel.h"
#include "tests/sound/encoders.h"

namespace {

constexpr uint32_t kSourceRate = 44100;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kSecond = plat::kSoundDeviceRate;

struct StreamSetting {
  int32_t volume, pan, speed;
};

std::vector<StreamSetting> Settings(int n) {
  std::mt19937 rng(7);
  std::vector<StreamSetting> s(static_cast<size_t>(n));
  for (StreamSetting& x : s) {
    x.volume = 64 + static_cast<int32_t>(rng() % 192);
    x.pan = static_cast<int32_t>(rng() % 513);
    x.speed = 200 + static_cast<int32_t>(rng() % 113);
  }
  return s;
}

std::vector<uint8_t> SourceBytes() {
  std::vector<int16_t> pcm = TestSignal(kSourceRate, 2);
  std::vector<uint8_t> bytes(pcm.size() * 2);
  std::memcpy(bytes.data(), pcm.data(), bytes.size());
  return bytes;
}

void BM_SdlMix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<uint8_t> source = SourceBytes();
  std::vector<plat::SdlMixReference::Source> sources;
  for (const StreamSetting& s : Settings(n))
    sources.push_back({source.data(), source.size(), SpeedToFrequency(kSourceRate, s.speed), s.volume / 2});
  plat::SdlMixReference reference(std::move(sources));
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kSecond; done += kBlock) {
      reference.Mix(out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

void BM_Mixer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<uint8_t> source = SourceBytes();
  plat::SoundMixer mixer;
  for (const StreamSetting& s : Settings(n)) {
    int32_t id = mixer.CreateBuffer({2, kSourceRate, 16}, static_cast<uint32_t>(source.size()));
    mixer.WriteBuffer(id, 0, source.data(), static_cast<uint32_t>(source.size()));
    mixer.SetVolume(id, VolumeToHundredthsDb(s.volume));
    mixer.SetPan(id, PanToHundredthsDb(s.pan));
    mixer.SetFrequency(id, SpeedToFrequency(kSourceRate, s.speed));
    mixer.Play(id);
  }
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kSecond; done += kBlock) {
      mixer.Mix(out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

// --- decoding: ten seconds of stereo at 48 kHz.
const std::vector<uint8_t>& EncodedFile(uint8_t kind) {
  static std::map<uint8_t, std::vector<uint8_t>> files;
  auto it = files.find(kind);
  if (it != files.end()) return it->second;
  std::vector<int16_t> pcm = TestSignal(48000 * 10, 2);
  return files[kind] = kind == kStreamOgg ? EncodeVorbis(pcm, 2, 48000) : EncodeOpus(pcm, 2);
}

struct MemoryFile {
  const std::vector<uint8_t>* data;
  size_t at = 0;
};

void BM_BareDecode(benchmark::State& state) {
  const uint8_t kind = static_cast<uint8_t>(state.range(0));
  const std::vector<uint8_t>& file = EncodedFile(kind);
  std::vector<char> buffer(16384);
  for (auto _ : state) {
    if (kind == kStreamOgg) {
      MemoryFile m{&file};
      ov_callbacks cb{[](void* out, size_t size, size_t count, void* src) -> size_t {
                        auto* f = static_cast<MemoryFile*>(src);
                        size_t bytes = std::min(size * count, f->data->size() - f->at);
                        std::memcpy(out, f->data->data() + f->at, bytes);
                        f->at += bytes;
                        return size ? bytes / size : 0;
                      },
                      nullptr, nullptr, nullptr};
      OggVorbis_File vf;
      ov_open_callbacks(&m, &vf, nullptr, 0, cb);
      int section;
      while (ov_read(&vf, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &section) > 0) {
      }
      ov_clear(&vf);
    } else {
      int error;
      OggOpusFile* of = op_open_memory(file.data(), file.size(), &error);
      auto* pcm = reinterpret_cast<opus_int16*>(buffer.data());
      while (op_read_stereo(of, pcm, static_cast<int>(buffer.size() / 2)) > 0) {
      }
      op_free(of);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetLabel(kind == kStreamOgg ? "vorbis" : "opus");
}

void BM_ModuleDecode(benchmark::State& state) {
  const uint8_t kind = static_cast<uint8_t>(state.range(0));
  const std::vector<uint8_t>& file = EncodedFile(kind);
  const PluginTable::SoundDecoder& d = kind == kStreamOgg ? g_Plugins.qvogg : g_Plugins.qvops;
  std::vector<uint8_t> data(file);
  for (auto _ : state) {
    SoundRecord r;
    r.streamKind = kind;
    r.fileData = data.data();
    r.fileSize = static_cast<uint32_t>(data.size());
    r.playCount = 1;
    d.load(&r);
    r.endMs = static_cast<int32_t>(r.lengthMs);
    r.bufferBytes = static_cast<uint32_t>(r.bytesPerSecond);
    std::vector<uint8_t> staging(r.bufferBytes / 2 + kSoundCarryBytes), carry(kSoundCarryBytes);
    r.staging = staging.data();
    r.carry = carry.data();
    d.setPos(&r, 0);
    for (int64_t half = 0; half < r.lengthMs / 500 + 1; ++half) d.decodeMain(&r);
    benchmark::DoNotOptimize(r.staging);
    d.end(&r);
    r.fileData = nullptr;
  }
  state.SetLabel(kind == kStreamOgg ? "vorbis" : "opus");
}

// Keeps every run, for min and median by benchmark.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        seconds[r.benchmark_name()].push_back(r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> seconds;  // CPU seconds per iteration
};

double Min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

BENCHMARK(BM_SdlMix)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mixer)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDecode)->Arg(kStreamOgg)->Arg(kStreamOpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleDecode)->Arg(kStreamOgg)->Arg(kStreamOpus)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=7", interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  LoadPluginDlls();
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\nCPU time per second of audio (fraction of one core), min / median over the repeats:\n");
  for (int n : {1, 8, 32, 64}) {
    const auto& ours = collector.seconds["BM_Mixer/" + std::to_string(n)];
    const auto& sdl = collector.seconds["BM_SdlMix/" + std::to_string(n)];
    if (ours.empty() || sdl.empty()) continue;
    std::printf("  %2d streams: mixer %.4f%% / %.4f%%, SDL %.4f%% / %.4f%%, ratio to SDL %.3f / %.3f\n", n,
                100 * Min(ours), 100 * Median(ours), 100 * Min(sdl), 100 * Median(sdl), Min(ours) / Min(sdl),
                Median(ours) / Median(sdl));
  }
  for (auto [kind, name] : {std::pair{kStreamOgg, "vorbis"}, std::pair{kStreamOpus, "opus"}}) {
    const auto& ours = collector.seconds["BM_ModuleDecode/" + std::to_string(kind)];
    const auto& bare = collector.seconds["BM_BareDecode/" + std::to_string(kind)];
    if (ours.empty() || bare.empty()) continue;
    std::printf("  %s (10 s): module %.2f / %.2f ms, bare %.2f / %.2f ms, ratio %.3f / %.3f\n", name, 1e3 * Min(ours),
                1e3 * Median(ours), 1e3 * Min(bare), 1e3 * Median(bare), Min(ours) / Min(bare),
                Median(ours) / Median(bare));
  }
  benchmark::Shutdown();
  FreePluginDlls();
  return 0;
}
