// Shared body of the sound decoder fuzz entries (Ogg Vorbis, Opus): the input is a sound file held in a sound record
// as the sound channel holds it. It goes through the decoder module's load; a file that loads gets the channel's
// staging block (no mixer: nothing plays) and is then read as the channel reads it: a start, halves with a loop
// and an end point, seeks before the start, past the end and in the middle, and the end of the module's state. A
// load either fails with nothing left in the record or gives a format the channel accepts or refuses with its
// code; nothing crashes, and the reader stays inside its blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/headless/headless.h"
#include "plugins/plugin_table.h"
#include "plugins/sound_record.h"
#include "sound/sound_channel.h"

inline int FuzzSoundDecoder(uint8_t kind, const uint8_t* data, size_t size) {
  static bool ready = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    LoadPluginDlls();
    return true;
  }();
  (void)ready;
  if (size == 0 || size > UINT32_MAX) return 0;
  const PluginTable::SoundDecoder& d = kind == kStreamOgg ? g_Plugins.qvogg : g_Plugins.qvops;
  if (!d.load || !d.decodeMain || !d.setPos || !d.end) std::abort();
  SoundRecord r;
  r.streamKind = kind;
  // A block of exactly the file's size (freed with free() by the channel), so that a read past the end is caught.
  r.fileData = static_cast<uint8_t*>(std::malloc(size));
  std::memcpy(r.fileData, data, size);
  r.fileSize = static_cast<uint32_t>(size);
  if (d.load(&r) != 0) {
    if (r.decoder) std::abort();
    CloseSoundChannel(r);
    return 0;
  }
  if (!r.decoder || (r.format.channels != 1 && r.format.channels != 2) || r.format.bitsPerSample != 16 ||
      r.lengthMs < 0)
    std::abort();
  if (CreateChannelBuffer(r) == 0) {
    r.endMs = static_cast<int32_t>(std::min<int64_t>(r.lengthMs, INT32_MAX));
    r.playCount = 3;
    r.loopMs = static_cast<int32_t>(r.endMs / 3);
    auto half = [&] {
      d.decodeMain(&r);
      if (r.carryBytes < 0 || r.carryBytes > static_cast<int32_t>(kSoundCarryBytes) || r.leadSilence < 0) std::abort();
    };
    d.setPos(&r, 0);
    for (int i = 0; i < 3; ++i) half();
    d.setPos(&r, -120);
    half();
    d.setPos(&r, r.endMs + 500);
    half();
    d.setPos(&r, r.endMs / 2);
    r.playCount = 0;  // for ever: a file that ends at once must not keep the reader going round
    r.loopMs = r.endMs;
    half();
    half();
  }
  CloseSoundChannel(r);
  if (r.decoder || r.staging || r.carry || r.fileData) std::abort();
  return 0;
}
