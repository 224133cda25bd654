/*
 * Gives each source its own SDL audio stream, which converts from the source's rate to the device
 * rate. Mix tops each stream up from its source, wrapping round to the start, until the stream
 * holds the whole request, then takes that many bytes and mixes them into the cleared output at
 * the source's volume.
 */
#include "platform/sdl/sdl_mix_reference.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/sound_mixer.h"

namespace plat {

// All four vectors are indexed by source; at is each source's next read offset in bytes, always
// below its size.
struct SdlMixReference::Impl {
  std::vector<Source> sources;
  std::vector<SDL_AudioStream*> streams;
  std::vector<size_t> at;
  std::vector<int16_t> scratch;
};

SdlMixReference::SdlMixReference(std::vector<Source> sources) : impl_(std::make_unique<Impl>()) {
  impl_->sources = std::move(sources);
  // A stream that fails to be created is kept as null, so indices stay aligned, and Mix skips it.
  for (const Source& s : impl_->sources)
    impl_->streams.push_back(SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(s.rate), AUDIO_S16SYS, 2,
                                                static_cast<int>(kSoundDeviceRate)));
  impl_->at.assign(impl_->sources.size(), 0);
}

SdlMixReference::~SdlMixReference() {
  for (SDL_AudioStream* s : impl_->streams)
    if (s) SDL_FreeAudioStream(s);
}

void SdlMixReference::Mix(int16_t* out, uint32_t frames) {
  // Four bytes a frame (two 16-bit channels): 512 frames are 2048 bytes.
  const int bytes = static_cast<int>(frames * 4);
  impl_->scratch.resize(static_cast<size_t>(frames) * 2);
  std::memset(out, 0, static_cast<size_t>(bytes));
  for (size_t i = 0; i < impl_->streams.size(); ++i) {
    SDL_AudioStream* stream = impl_->streams[i];
    const Source& s = impl_->sources[i];
    if (!stream || s.size == 0) continue;
    while (SDL_AudioStreamAvailable(stream) < bytes) {
      // A 3000-byte source is put as 2048 bytes, then the remaining 952, then again from offset 0.
      size_t chunk = std::min<size_t>(2048, s.size - impl_->at[i]);
      SDL_AudioStreamPut(stream, s.bytes + impl_->at[i], static_cast<int>(chunk));
      impl_->at[i] = (impl_->at[i] + chunk) % s.size;
    }
    SDL_AudioStreamGet(stream, impl_->scratch.data(), bytes);
    SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out), reinterpret_cast<const Uint8*>(impl_->scratch.data()),
                       AUDIO_S16SYS, static_cast<Uint32>(bytes), s.volume);
  }
}

}  // namespace plat
