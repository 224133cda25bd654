// QVOGG.DLL: Ogg Vorbis sounds decoded by libvorbisfile from the file held in the sound record. More than two
// channels are mixed down to stereo.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/decoder_state.h"
#include "plugins/providers.h"

namespace {

// The encoded file that libvorbisfile reads through the callbacks below; `at` is the read position
// and stays within 0..size, since SeekMemory refuses anything outside.
struct MemoryFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
};

// Works like fread: it returns whole items only, so with size 4, count 10 and 9 bytes left it
// copies 8 bytes and returns 2. A size of 0 returns at once rather than divide by zero.
size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
  auto* m = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  size_t items = std::min(count, (m->size - m->at) / size);
  std::memcpy(out, m->data + m->at, items * size);
  m->at += items * size;
  return items;
}

// Works like fseek: a target before 0 or past the end returns -1 and leaves the position where it
// was.
int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryFile*>(source);
  int64_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? static_cast<int64_t>(m->at)
                                      : static_cast<int64_t>(m->size);
  int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(m->size)) return -1;
  m->at = static_cast<size_t>(to);
  return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

// The weights of each source channel on the left and right, for the channel orders of Vorbis.
void DownmixWeights(int channels, float* left, float* right) {
  constexpr float kCentre = 0.7071f;
  // L, C, R, then the surround pairs, then LFE (dropped).
  static const char* const kOrders[] = {"", "", "", "LCR", "LRlr", "LCRlr", "LCRlrF", "LCRlrCF", "LCRlrlrF"};
  const char* order = channels <= 8 ? kOrders[channels] : "";
  for (int c = 0; c < channels; ++c) {
    char k = order[0] ? order[c] : (c % 2 == 0 ? 'L' : 'R');
    left[c] = (k == 'L' || k == 'l') ? 1.0f : k == 'C' ? kCentre : 0.0f;
    right[c] = (k == 'R' || k == 'r') ? 1.0f : k == 'C' ? kCentre : 0.0f;
  }
  float sumL = 0, sumR = 0;
  for (int c = 0; c < channels; ++c) sumL += left[c], sumR += right[c];
  for (int c = 0; c < channels; ++c) {
    left[c] /= sumL > 0 ? sumL : 1.0f;
    right[c] /= sumR > 0 ? sumR : 1.0f;
  }
}

class VorbisState final : public DecoderState {
 public:
  VorbisState() : DecoderState(kStreamOgg) {}
  ~VorbisState() override {
    if (open_) ov_clear(&file_);
  }

  bool Open(const uint8_t* data, size_t size) {
    memory_ = MemoryFile{data, size, 0};
    // The close callback is null, so ov_clear leaves the buffer, the record's fileData, alone.
    ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
    if (ov_open_callbacks(&memory_, &file_, nullptr, 0, callbacks) != 0) return false;
    // Set as soon as the open succeeds, so a later failure below still has the destructor call
    // ov_clear when VorbisLoad deletes the state.
    open_ = true;
    vorbis_info* info = ov_info(&file_, -1);
    if (!info || info->channels < 1 || info->rate <= 0) return false;
    sourceChannels_ = info->channels;
    rate_ = static_cast<uint32_t>(info->rate);
    // Capped at 8 because the weight arrays and kOrders cover at most 8 channels.
    if (sourceChannels_ > 2) DownmixWeights(std::min(sourceChannels_, 8), left_, right_);
    // Output is 16-bit: 2 bytes per output channel, so a 6-channel file mixed to stereo gives 4.
    blockAlign = static_cast<uint16_t>(Channels() * 2);
    return true;
  }
  uint16_t Channels() const { return static_cast<uint16_t>(sourceChannels_ > 2 ? 2 : sourceChannels_); }
  uint32_t Rate() const { return rate_; }
  int64_t Frames() { return ov_pcm_total(&file_, -1); }

  int64_t Decode(uint8_t* out, uint32_t bytes) override {
    for (;;) {
      int section = 0;
      long got;
      if (sourceChannels_ <= 2) {
        // Little-endian, 2-byte, signed samples; the result is in bytes, 0 at the end of the data,
        // negative on an error.
        got = ov_read(&file_, reinterpret_cast<char*>(out), static_cast<int>(bytes), 0, 2, 1, &section);
      } else {
        float** pcm = nullptr;
        // Asks for bytes / 4 frames, since each mixed frame is two 16-bit samples; the frame count
        // is turned back into bytes for the caller.
        long frames = ov_read_float(&file_, &pcm, static_cast<int>(bytes / 4), &section);
        got = frames > 0 ? frames * 4 : frames;
        int channels = std::min(sourceChannels_, 8);
        for (long f = 0; f < frames; ++f) {
          float l = 0, r = 0;
          for (int c = 0; c < channels; ++c) l += pcm[c][f] * left_[c], r += pcm[c][f] * right_[c];
          // The weighted sum is clamped so a rounded peak cannot wrap around in the 16-bit sample.
          int16_t sl = static_cast<int16_t>(std::clamp(std::lround(l * 32767.0f), -32768l, 32767l));
          int16_t sr = static_cast<int16_t>(std::clamp(std::lround(r * 32767.0f), -32768l, 32767l));
          std::memcpy(out + f * 4, &sl, 2);
          std::memcpy(out + f * 4 + 2, &sr, 2);
        }
      }
      if (got == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
      return got;
    }
  }

  // The position is in PCM frames (samples per channel), not bytes.
  bool SeekFrame(uint64_t frame) override { return ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) == 0; }

 private:
  MemoryFile memory_;
  OggVorbis_File file_{};
  bool open_ = false;
  int sourceChannels_ = 0;
  uint32_t rate_ = 0;
  float left_[8] = {}, right_[8] = {};
};

int VorbisVersion() { return 1; }

int VorbisLoad(void* record) {
  if (!record) return -1;
  auto& r = *static_cast<SoundRecord*>(record);
  // A record that already holds a decoder is refused, so a second load never replaces live state.
  if (!r.fileData || r.fileSize == 0 || r.decoder) return -1;
  auto* state = new VorbisState();
  if (!state->Open(r.fileData, r.fileSize)) {
    delete state;
    return -1;
  }
  r.decoder = state;
  // The decoded format is stereo at most, matching what Decode writes.
  SetDecodedFormat(r, state->Channels(), state->Rate(), state->Frames());
  return 0;
}

int VorbisDecode(void* record) { return !record ? -1 : DecodeHalfWith(*static_cast<SoundRecord*>(record), kStreamOgg); }
int VorbisSetPos(void* record, int32_t ms) {
  return !record ? -1 : SetPositionWith(*static_cast<SoundRecord*>(record), kStreamOgg, ms);
}
int VorbisEnd(void* record) { return !record ? 0 : EndDecoderWith(*static_cast<SoundRecord*>(record), kStreamOgg); }

template <typename Fn>
PluginProc Proc(Fn fn) {
  return reinterpret_cast<PluginProc>(fn);
}

const ProviderExport kExports[] = {
    {1, "QVOGG_DLLVER", Proc(&VorbisVersion)},
    {2, "QVOGG_Load_OGGFILE", Proc(&VorbisLoad)},
    {3, "QVOGG_OGG_DECODE_MAIN", Proc(&VorbisDecode)},
    {4, "QVOGG_OGG_SETPOS", Proc(&VorbisSetPos)},
    {5, "QVOGG_OGG_END", Proc(&VorbisEnd)},
};

}  // namespace

const ProviderModule kQvoggProvider{"QVOGG.DLL", kExports, sizeof(kExports) / sizeof(kExports[0])};
