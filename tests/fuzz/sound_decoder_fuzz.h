// Shared body of the sound fuzz entries (WAV, Ogg Vorbis, Opus): the input is a sound file held in a sound record
// as the sound channel holds it. It goes through the channel's WAV load or the decoder module's load; a file that
// loads gets the channel's staging block (no mixer: nothing plays) and is then read as the channel reads it: a start,
// halves with a loop and an end point, seeks before the start, past the end and in the middle, and the end of the
// module's state. A load either fails with nothing left in the record or gives a format the channel accepts or refuses
// with its code; nothing crashes, and the reader stays inside its blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/headless/headless.h"
#include "platform/sdl/sdl_sound.h"
#include "plugins/plugin_table.h"
#include "plugins/sound_record.h"
#include "sound/sound_channel.h"

inline int FuzzSoundDecoder(uint8_t kind, const uint8_t* data, size_t size) {
  static bool ready = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    LoadPluginDlls();
    plat::g_WaveToPcm = plat::SdlWaveToPcm;
    return true;
  }();
  (void)ready;
  if (size == 0 || size > UINT32_MAX) return 0;
  SoundRecord r;
  r.streamKind = kind;
  // A block of exactly the file's size (freed with free() by the channel), so that a read past the end is caught.
  r.fileData = static_cast<uint8_t*>(std::malloc(size));
  std::memcpy(r.fileData, data, size);
  r.fileSize = static_cast<uint32_t>(size);
  int opened;
  if (kind == kStreamPcm) {
    opened = LoadWaveData(r);
    if (opened == 0 && (!r.pcm || r.pcm < r.fileData || r.pcm + r.pcmBytes > r.fileData + r.fileSize)) std::abort();
  } else {
    const PluginTable::SoundDecoder& d = kind == kStreamOgg ? g_Plugins.qvogg : g_Plugins.qvops;
    if (!d.load || !d.decodeMain || !d.setPos || !d.end) std::abort();
    opened = d.load(&r);
    if (opened != 0 && r.decoder) std::abort();
    if (opened == 0 && (!r.decoder || (r.format.channels != 1 && r.format.channels != 2) ||
                        r.format.bitsPerSample != 16 || r.lengthMs < 0))
      std::abort();
    if (opened == 0) opened = CreateChannelBuffer(r);
  }
  if (opened == 0) {
    r.endMs = static_cast<int32_t>(std::min<int64_t>(r.lengthMs, INT32_MAX));
    r.playCount = 3;
    r.loopMs = static_cast<int32_t>(r.endMs / 3);
    int64_t seekBytes = 0;
    auto half = [&] {
      DecodeSoundHalf(r);  // no mixer to write to: the half is decoded into the staging block only
      if (r.carryBytes < 0 || r.carryBytes > static_cast<int32_t>(kSoundCarryBytes) || r.leadSilence < 0) std::abort();
    };
    SeekSoundStream(r, 0, seekBytes);
    for (int i = 0; i < 3; ++i) half();
    SeekSoundStream(r, -120, seekBytes);
    half();
    SeekSoundStream(r, r.endMs + 500, seekBytes);
    half();
    SeekSoundStream(r, r.endMs / 2, seekBytes);
    r.playCount = 0;  // for ever: a file that ends at once must not keep the reader going round
    r.loopMs = r.endMs;
    half();
    half();
  }
  CloseSoundChannel(r);
  if (r.decoder || r.staging || r.carry || r.fileData) std::abort();
  return 0;
}
