// SDL's own resampling stream and mixer driving N looping 16-bit stereo sources into the device format: the
// reference that the software mixer's benchmark measures against, in the same run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class SdlMixReference {
 public:
  struct Source {
    const uint8_t* bytes;  // 16-bit stereo frames, played in a loop
    size_t size;
    uint32_t rate;   // the rate it is resampled from (its speed applied)
    int32_t volume;  // 0..128, SDL's scale
  };
  explicit SdlMixReference(std::vector<Source> sources);
  ~SdlMixReference();
  // Mixes `frames` frames of every source into `out` (stereo at the device rate), cleared first.
  void Mix(int16_t* out, uint32_t frames);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
