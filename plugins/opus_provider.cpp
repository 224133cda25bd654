// QVOPS.DLL: Opus sounds decoded by libopusfile at 48 kHz from the file held in the sound record. Mono stays mono;
// anything with more channels is mixed down to stereo by the library.
#include <opusfile.h>

#include "plugins/decoder_state.h"
#include "plugins/providers.h"

namespace {

constexpr uint32_t kOpusRate = 48000;

class OpusState final : public DecoderState {
 public:
  OpusState() : DecoderState(kStreamOpus) {}
  ~OpusState() override {
    if (file_) op_free(file_);
  }

  bool Open(const uint8_t* data, size_t size) {
    int error = 0;
    file_ = op_open_memory(data, size, &error);
    if (!file_) return false;
    int channels = op_channel_count(file_, -1);
    if (channels < 1) return false;
    mono_ = channels == 1;
    blockAlign = static_cast<uint16_t>(Channels() * 2);
    return true;
  }
  uint16_t Channels() const { return mono_ ? 1 : 2; }
  int64_t Frames() { return op_pcm_total(file_, -1); }

  int64_t Decode(uint8_t* out, uint32_t bytes) override {
    // Host order is little-endian on every platform this runs on, as the PCM buffers expect.
    auto* pcm = reinterpret_cast<opus_int16*>(out);
    for (;;) {
      int got = mono_ ? op_read(file_, pcm, static_cast<int>(bytes / 2), nullptr)
                      : op_read_stereo(file_, pcm, static_cast<int>(bytes / 2));
      if (got == OP_HOLE) continue;  // a gap in the data: decoding goes on after it
      return got < 0 ? got : static_cast<int64_t>(got) * blockAlign;
    }
  }

  bool SeekFrame(uint64_t frame) override { return op_pcm_seek(file_, static_cast<ogg_int64_t>(frame)) == 0; }

 private:
  OggOpusFile* file_ = nullptr;
  bool mono_ = false;
};

int OpusVersion() { return 1; }

int OpusLoad(void* record) {
  if (!record) return -1;
  auto& r = *static_cast<SoundRecord*>(record);
  if (!r.fileData || r.fileSize == 0 || r.decoder) return -1;
  auto* state = new OpusState();
  if (!state->Open(r.fileData, r.fileSize)) {
    delete state;
    return -1;
  }
  r.decoder = state;
  SetDecodedFormat(r, state->Channels(), kOpusRate, state->Frames());
  return 0;
}

int OpusDecode(void* record) { return !record ? -1 : DecodeHalfWith(*static_cast<SoundRecord*>(record), kStreamOpus); }
int OpusSetPos(void* record, int32_t ms) {
  return !record ? -1 : SetPositionWith(*static_cast<SoundRecord*>(record), kStreamOpus, ms);
}
int OpusEnd(void* record) { return !record ? 0 : EndDecoderWith(*static_cast<SoundRecord*>(record), kStreamOpus); }

template <typename Fn>
PluginProc Proc(Fn fn) {
  return reinterpret_cast<PluginProc>(fn);
}

const ProviderExport kExports[] = {
    {1, "QVOPS_DLLVER", Proc(&OpusVersion)},
    {2, "QVOPS_Load_OGGFILE", Proc(&OpusLoad)},
    {3, "QVOPS_OPUS_DECODE_MAIN", Proc(&OpusDecode)},
    {4, "QVOPS_OPUS_SETPOS", Proc(&OpusSetPos)},
    {5, "QVOPS_OPUS_END", Proc(&OpusEnd)},
};

}  // namespace

const ProviderModule kQvopsProvider{"QVOPS.DLL", kExports, sizeof(kExports) / sizeof(kExports[0])};
