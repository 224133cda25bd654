#include "sound/sound_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/pixel_alloc.h"
#include "core/debug_log.h"
#include "files/file_access.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "plugins/plugin_table.h"
#include "plugins/sound_stream.h"
#include "sound/sound_state.h"
#include "sound/wave_reader.h"

namespace {

constexpr uint32_t kSelfTestWaveBytes = 4044;

const PluginTable::SoundDecoder* DecoderOf(const SoundRecord& r) {
  if (r.streamKind == kStreamOgg) return &g_Plugins.qvogg;
  if (r.streamKind == kStreamOpus) return &g_Plugins.qvops;
  return nullptr;
}

uint32_t Now() {
  uint32_t t = plat::TimeGetTime();
  return t ? t : 1;  // 0 means "not suspended" in the pause time
}

int64_t MsToBytes(const SoundRecord& r, int64_t ms) { return ms * r.bytesPerSecond / 1000; }

// Half a second of 8-bit silence at 8 kHz, the start-up test's sound.
void BuildSelfTestWave(uint8_t* p) {
  std::memcpy(p, "RIFF", 4);
  PutU32(p + 4, kSelfTestWaveBytes - 8);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  PutU32(p + 16, 16);
  PutU16(p + 20, 1);
  PutU16(p + 22, 1);
  PutU32(p + 24, 8000);
  PutU32(p + 28, 8000);
  PutU16(p + 32, 1);
  PutU16(p + 34, 8);
  std::memcpy(p + 36, "data", 4);
  PutU32(p + 40, 4000);
  std::memset(p + 44, 128, 4000);
}

void FreeBlock(uint8_t*& p) {
  if (p) FreeZeroed(p);
  p = nullptr;
}

void EndDecoders(SoundRecord& r) {
  // Both modules are told, when loaded: each drops only a state of its own.
  if (g_Plugins.qvogg.end) g_Plugins.qvogg.end(&r);
  if (g_Plugins.qvops.end) g_Plugins.qvops.end(&r);
  r.decoder = nullptr;
}

void ReleaseBuffer(SoundRecord& r) {
  plat::SoundMixer* m = SoundMixer();
  if (r.buffer && m) {
    m->Stop(r.buffer);
    m->ReleaseBuffer(r.buffer);
  }
  r.buffer = 0;
}

void LogLoadFailure(const SoundRecord& r, int error) {
  LogEngineLine("sound: " + plat::SjisToUtf8(r.name) + ": error " + std::to_string(error));
}

bool IsPlayingState(int8_t s) { return s >= kChannelFadingIn && s <= kChannelFadingOut; }

template <typename F>
void WalkTree(ObjectNode* node, F&& visit) {
  for (; node; node = node->mNext) {
    visit(node);
    if (node->mGroup && node->mFirstChild) WalkTree(node->mFirstChild, visit);
  }
}

// The channel's buffer and staging are usable: it plays and is not suspended.
bool Streaming(const SoundRecord& r) { return IsPlayingState(r.state) && r.buffer && r.pauseTime == 0; }

// The start-up test's sound is silence: none of its buffers may keep the output device from resting.
void MarkSelfTestSilent(const ObjectNode* node, const SoundRecord& r) {
  if (node->mKey == kSelfTestKey && r.buffer && SoundMixer()) SoundMixer()->SetBufferSilent(r.buffer);
}

// What a suspended channel gives back: its buffer, its blocks and its decoder state (the file data stays).
void ReleaseStream(SoundRecord& r) {
  ReleaseBuffer(r);
  FreeBlock(r.staging);
  FreeBlock(r.carry);
  EndDecoders(r);
}

// The played bytes that a resume turns back into exactly `ms`.
int64_t BytesResumingAt(const SoundRecord& r, int64_t ms) {
  const int64_t bytes = (std::abs(ms) * r.bytesPerSecond + 999) / 1000;
  return ms < 0 ? -bytes : bytes;
}

// How long the fade of a suspended channel had run when it was suspended; one given while it was suspended has not
// begun. Time runs on for neither while the channel stays suspended.
int32_t HeldFadeMs(const SoundRecord& r) { return std::max(static_cast<int32_t>(r.pauseTime - r.fadeStart), 0); }

// The level `elapsed` ms into the channel's fade. A fade with no time stands at its target at once.
int32_t FadeLevel(const SoundRecord& r, int32_t elapsed) {
  const int64_t target = r.state == kChannelFadingOut ? 0 : std::clamp(r.fadeTarget, 0, 256);
  int64_t v = target;
  // From the time since the fade began, not a step per millisecond: a step would round to 0 for a small change over
  // a long time, and the fade would never move.
  if (r.fadeMs > 0 && elapsed < r.fadeMs) v = r.fadeFrom + (target - r.fadeFrom) * std::max(elapsed, 0) / r.fadeMs;
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 256));
}

// How far the cursor moved from `from` to `to` in the ring, which it may have wrapped.
int64_t RingDistance(const SoundRecord& r, uint32_t from, uint32_t to) {
  return to >= from ? to - from : static_cast<int64_t>(to) + r.bufferBytes - from;
}

// How far what is heard has moved on since the tick last looked (0 if it seems to have gone back, as a clock set
// back makes it: it never passes the device's own cursor, and only moves forward); the heard cursor to `cursor`.
int64_t HeardSinceLastTick(const SoundRecord& r, uint32_t& cursor) {
  plat::SoundMixer* m = SoundMixer();
  uint32_t mixed = 0;
  // The heard cursor first: the mix cursor only moves on meanwhile.
  if (!m || !m->GetHeardCursor(r.buffer, cursor) || !m->GetPlayCursor(r.buffer, mixed)) {
    cursor = r.lastCursor;
    return 0;
  }
  const int64_t moved = RingDistance(r, r.lastCursor, cursor);
  if (moved <= RingDistance(r, r.lastCursor, mixed)) return moved;
  cursor = r.lastCursor;
  return 0;
}

// The end position of the pass being heard: the reader may already have taken over a new one for the next.
int64_t EndInForce(const SoundRecord& r) { return r.pendingEndMs != 0 ? r.pendingEndMs : r.endMs; }

// Whether the channel's fade and position stand still: paused up the tree, the game muted, or suspended.
bool Held(const ObjectNode* node, const SoundRecord& r) {
  return r.pauseTime != 0 || IsSoundPausedUpTree(node) || g_SoundMuted.load();
}

// The end of a fade: a fade-in plays on, a fade-out closes the channel and puts its volumes back.
void EndFade(SoundRecord& r) {
  r.fadeEndMark = 0;
  if (r.state == kChannelFadingIn) {
    r.state = kChannelPlaying;
    return;
  }
  r.volume = r.fadeTarget = r.previousTarget = 256;
  r.fadeFrom = 0;
  r.state = kChannelIdle;
  CloseSoundChannel(r);
}

}  // namespace

int LoadSoundData(ObjectNode* node) {
  SoundRecord* r = SoundOf(node);
  if (!r) return kSoundErrNotLoaded;
  if (r->fileData) return kSoundErrAlreadyLoaded;
  if (node->mKey == kSelfTestKey) {
    r->fileData = static_cast<uint8_t*>(AllocZeroed(kSelfTestWaveBytes));
    if (!r->fileData) return kSoundErrNoMemory;
    BuildSelfTestWave(r->fileData);
    r->fileSize = kSelfTestWaveBytes;
    r->streamKind = kStreamPcm;
  } else {
    LoadedFile file;
    if (LoadFile(file, r->name, 0, 1) != 0 || !file.data) {
      LogLoadFailure(*r, kSoundErrNotLoaded);
      return kSoundErrNotLoaded;
    }
    r->fileSize = file.size;
    r->fileData = file.data.release();
  }
  int e = OpenSoundDecoder(*r);
  if (e != 0) {
    LogLoadFailure(*r, e);
    CloseSoundChannel(*r);
    return e;
  }
  MarkSelfTestSilent(node, *r);
  // The first open plays to the end; a reopen on resume keeps what the script set.
  r->endMs = static_cast<int32_t>(std::min<int64_t>(r->lengthMs, INT32_MAX));
  return 0;
}

int OpenSoundDecoder(SoundRecord& r) {
  if (!SoundMixer()) return 0;
  if (r.streamKind == kStreamPcm) return LoadWaveData(r);
  const PluginTable::SoundDecoder* d = DecoderOf(r);
  if (!d) return kSoundErrNotLoaded;
  if (!d->load || !d->decodeMain || !d->setPos) return kSoundErrDecoderMissing;
  int e = d->load(&r);
  if (e != 0) {
    EndDecoders(r);
    return e < 0 ? e : -e;
  }
  return CreateChannelBuffer(r);
}

int LoadWaveData(SoundRecord& r) {
  // A reopen (resume) finds the PCM already in place, converted or not.
  if (!r.pcm) {
    WaveInfo info;
    int e = ParseWave(r.fileData, r.fileSize, info);
    if (e != 0) return e;
    r.format = info.format;
    if (!info.needsConversion) {
      r.pcm = info.pcm;
      r.pcmBytes = info.pcmBytes;
      r.wavConversion = 0;
    } else {
      std::vector<uint8_t> pcm;
      e = ConvertWave(r.fileData, r.fileSize, pcm, r.format);
      if (e != 0) return e;
      auto* block = static_cast<uint8_t*>(AllocZeroed(pcm.empty() ? 1 : pcm.size()));
      if (!block) return kWaveErrConvertMemory;
      std::memcpy(block, pcm.data(), pcm.size());
      FreeZeroed(r.fileData);
      r.fileData = block;
      r.fileSize = static_cast<uint32_t>(pcm.size());
      r.pcm = block;
      r.pcmBytes = static_cast<uint32_t>(pcm.size());
      r.wavConversion = 2;
    }
    int64_t perSecond = static_cast<int64_t>(r.format.blockAlign) * r.format.samplesPerSec;
    r.lengthMs = perSecond ? (static_cast<int64_t>(r.pcmBytes) * 1000 + perSecond / 2) / perSecond : 0;
  }
  return CreateChannelBuffer(r);
}

int CreateChannelBuffer(SoundRecord& r) {
  SoundWaveFormat& f = r.format;
  f.formatTag = 1;
  f.extraSize = 0;
  if ((f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.samplesPerSec == 0 ||
      f.samplesPerSec > 384000)
    return kSoundErrBufferCreate;
  f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
  r.bytesPerSecond = f.avgBytesPerSec;
  // One second, cut to a whole number of frames in each half so that a half never splits a frame.
  r.bufferBytes = f.avgBytesPerSec - f.avgBytesPerSec % (2u * f.blockAlign);
  if (r.carry) return kSoundErrCarryPresent;
  r.carry = static_cast<uint8_t*>(AllocZeroed(kSoundCarryBytes));
  if (!r.carry) return kSoundErrNoMemory;
  if (r.staging) return kSoundErrStagingPresent;
  r.staging = static_cast<uint8_t*>(AllocZeroed(r.bufferBytes / 2 + kSoundCarryBytes));
  if (!r.staging) return kSoundErrStagingMemory;
  plat::SoundMixer* m = SoundMixer();
  if (m) {
    r.buffer = m->CreateBuffer({f.channels, f.samplesPerSec, f.bitsPerSample}, r.bufferBytes);
    if (!r.buffer) return kSoundErrBufferCreate;
  }
  return 0;
}

int SeekSoundStream(SoundRecord& r, int32_t ms, int64_t& seekBytes) {
  int64_t at = ms >= r.lengthMs ? std::max<int64_t>(r.lengthMs - 10, 0) : ms;
  seekBytes = MsToBytes(r, at);
  if (r.streamKind == kStreamPcm) return SeekStream(r, ms, MemoryPcmSource(), nullptr);
  const PluginTable::SoundDecoder* d = DecoderOf(r);
  if (!d || !d->setPos) return kSoundErrDecoderMissing;
  return d->setPos(&r, ms);
}

int DecodeSoundHalf(SoundRecord& r) {
  int e;
  if (r.streamKind == kStreamPcm) {
    e = FillStreamHalf(r, MemoryPcmSource());
  } else {
    const PluginTable::SoundDecoder* d = DecoderOf(r);
    e = d && d->decodeMain ? d->decodeMain(&r) : kSoundErrDecoderMissing;
  }
  // A failed decode still leaves a silent half in the staging block: the buffer never replays stale sound.
  plat::SoundMixer* m = SoundMixer();
  if (!m || !r.staging || !m->WriteBuffer(r.buffer, r.writeOffset, r.staging, r.bufferBytes / 2))
    return kSoundErrBufferWrite;
  return e;
}

int StartSoundChannel(ObjectNode* node, uint32_t fadeMs) {
  SoundRecord& r = *SoundOf(node);
  plat::SoundMixer* m = SoundMixer();
  if (!m || !r.buffer) return kSoundErrResumeNoBuffer;
  if (r.startMs >= r.endMs) r.startMs = 0;
  r.carryBytes = 0;
  r.leadSilence = 0;
  // A sound started while it is paused or the game's sound is muted makes no sound until its resume, which opens it
  // again at its start and gives it its level: it is held as a suspended channel whose fade has not begun.
  const bool held = IsSoundPausedUpTree(node) || g_SoundMuted.load();
  if (held) {
    r.playedBytes = BytesResumingAt(r, r.startMs);
  } else {
    int64_t seekBytes = 0;
    int e = SeekSoundStream(r, r.startMs, seekBytes);
    if (e != 0) return e;
    r.playedBytes = seekBytes;
  }
  r.writeOffset = 0;
  r.lastCursor = 0;
  r.nextHalf = 1;
  r.fadeFrom = 0;
  r.fadeMs = static_cast<int32_t>(std::min<uint32_t>(fadeMs, INT32_MAX));
  r.fadeStart = Now();
  r.fadeEndMark = 0;
  r.volume = fadeMs ? r.fadeFrom : std::clamp(r.fadeTarget, 0, 256);
  if (held) {
    ReleaseStream(r);
    r.pauseTime = r.fadeStart;
    r.state = kChannelFadingIn;
    return 0;
  }
  m->Stop(r.buffer);
  m->SetPlayCursor(r.buffer, 0);
  DecodeSoundHalf(r);
  // The device mixes from the moment the buffer starts, before the next tick: it starts at the level it must be
  // heard at (the target, or the fade's first level), or its first frames are lost and it steps in mid-wave.
  ApplySoundVolume(node, r.volume);
  SetBufferPan(r, r.pan);
  ApplySoundSpeed(r, r.speed);
  if (!m->Play(r.buffer)) return kSoundErrResumePlay;
  r.state = kChannelFadingIn;
  return 0;
}

void RefillSoundStreams(ObjectNode* node) {
  WalkTree(node, [](ObjectNode* n) {
    SoundRecord* r = SoundOf(n);
    if (!r || n->mGroup || !IsPlayingState(r->state)) return;
    if (AbortRequested()) {
      // On the way out nothing is refilled: every channel falls silent and idle.
      if (r->buffer && SoundMixer()) SoundMixer()->SetVolume(r->buffer, plat::kSoundSilence);
      r->state = kChannelIdle;
      return;
    }
    if (!Streaming(*r) || g_SoundMuted.load()) return;
    // A half is refilled once what is heard has left it, not only the mix: its frames stay readable for the levels.
    uint32_t cursor = 0;
    if (!SoundMixer()->GetHeardCursor(r->buffer, cursor)) return;
    uint32_t half = r->bufferBytes / 2;
    if (r->nextHalf == 1 && cursor < half) {
      r->writeOffset = half;
      DecodeSoundHalf(*r);
      r->nextHalf = 2;
    } else if (r->nextHalf == 2 && cursor >= half) {
      r->writeOffset = 0;
      DecodeSoundHalf(*r);
      r->nextHalf = 1;
    }
  });
}

void TrackSoundPositions(ObjectNode* node) {
  WalkTree(node, [](ObjectNode* n) {
    SoundRecord* r = SoundOf(n);
    if (!r || n->mGroup || !Streaming(*r) || g_SoundMuted.load() || AbortRequested()) return;
    // The position is what is heard: a loop or the end counts when it is heard, not when the device takes it.
    uint32_t cursor = 0;
    r->playedBytes += HeardSinceLastTick(*r, cursor);
    r->lastCursor = cursor;
    const int64_t endMs = EndInForce(*r);
    int64_t loopMs = r->pendingEndMs != 0 ? r->pendingLoopMs : r->loopMs;
    if (r->bytesPerSecond <= 0 || r->playedBytes * 1000 / r->bytesPerSecond < endMs) return;
    r->pendingEndMs = r->pendingLoopMs = 0;
    ++r->loopsDone;
    if (r->loopLimit != 0 && r->loopsDone >= r->loopLimit) {
      r->loopsDone = r->loopLimit = 0;
      r->playedBytes = 0;
      CloseSoundChannel(*r);
      r->state = kChannelIdle;
      return;
    }
    // What was played past the end already counts from the loop point, so the position never falls behind.
    int64_t over = r->playedBytes - MsToBytes(*r, endMs);
    r->playedBytes = MsToBytes(*r, loopMs >= endMs ? 0 : loopMs) + std::max<int64_t>(over, 0);
  });
}

bool AnyAudibleSound(ObjectNode* node) {
  bool audible = false;
  WalkTree(node, [&](ObjectNode* n) {
    const SoundRecord* r = SoundOf(n);
    if (r && !n->mGroup && n->mKey != kSelfTestKey && IsPlayingState(r->state)) audible = true;
  });
  return audible;
}

void UpdateSoundFades(ObjectNode* node) {
  WalkTree(node, [](ObjectNode* n) {
    SoundRecord* r = SoundOf(n);
    if (!r || n->mGroup || (r->state != kChannelFadingIn && r->state != kChannelFadingOut)) return;
    const uint32_t now = Now();
    if (IsSoundPausedUpTree(n) || g_SoundMuted.load()) {
      // A paused fade goes on where it stopped: its start keeps pace with the clock.
      if (r->pauseTime) {
        r->fadeStart = now - static_cast<uint32_t>(HeldFadeMs(*r));
        r->pauseTime = now;
      }
      return;
    }
    int32_t elapsed = static_cast<int32_t>(now - r->fadeStart);
    if (elapsed < 0) {
      // A start ahead of the clock (the clock went back): the fade goes on from its level, over its whole time from
      // now, rather than stall or jump.
      r->fadeFrom = r->volume;
      r->fadeStart = now;
      elapsed = 0;
    }
    r->volume = FadeLevel(*r, elapsed);
    ApplySoundVolume(n, r->volume);
    if (r->fadeMs <= 0 || elapsed >= r->fadeMs) {
      r->fadeEndMark = now;
      EndFade(*r);
    }
  });
}

int32_t GetEffectiveVolume(const ObjectNode* node) {
  auto own = [](const ObjectNode* n) -> int64_t {
    const SoundRecord* r = SoundOf(n);
    return r ? (r->enabled ? std::clamp(r->volume, 0, 256) : 0) : 256;
  };
  if (!node || !node->mName) return 256;
  int64_t v = own(node);
  for (const ObjectNode* p = node->mParent; p && p->mName; p = p->mParent) v = (v * own(p)) >> 8;
  return static_cast<int32_t>(v);
}

void ApplySoundVolume(ObjectNode* node, int32_t volume) {
  if (!node) return;
  if (node->mGroup) {
    ApplyGroupVolume(node);
    return;
  }
  SoundRecord* r = SoundOf(node);
  if (!r) return;
  int64_t v = r->enabled ? std::clamp(volume, 0, 256) : 0;
  SetBufferVolume(*r, static_cast<int32_t>((v * GetEffectiveVolume(node->mParent)) >> 8));
}

void ApplyGroupVolume(ObjectNode* group) {
  if (!group) return;
  WalkTree(group->mFirstChild, [](ObjectNode* n) {
    SoundRecord* r = SoundOf(n);
    if (r && !n->mGroup) SetBufferVolume(*r, GetEffectiveVolume(n));
  });
}

int32_t VolumeToHundredthsDb(int32_t volume) {
  if (volume <= 0) return plat::kSoundSilence;
  double db = std::trunc(4000.0 * std::log10(volume / 256.0));
  return static_cast<int32_t>(std::clamp(db, -10000.0, 0.0));
}

void SetBufferVolume(SoundRecord& r, int32_t volume) {
  if (r.buffer && SoundMixer()) SoundMixer()->SetVolume(r.buffer, VolumeToHundredthsDb(volume));
}

int32_t PanToHundredthsDb(int32_t pan) {
  if (pan < 0 || pan > 512) pan = 256;
  bool right = pan > 256;
  int32_t p = right ? 512 - pan : pan;
  int32_t level = p == 0 ? plat::kSoundSilence
                         : static_cast<int32_t>(std::clamp(std::trunc(4000.0 * std::log10(p / 256.0)), -10000.0, 0.0));
  return right ? -level : level;
}

void SetBufferPan(SoundRecord& r, int32_t pan) {
  if (r.buffer && SoundMixer()) SoundMixer()->SetPan(r.buffer, PanToHundredthsDb(pan));
}

uint32_t SpeedToFrequency(uint32_t rate, int32_t speed) {
  if (speed < 0 || speed > 512) speed = 256;
  return static_cast<uint32_t>(static_cast<int64_t>(rate) + ((speed - 256) * static_cast<int64_t>(rate / 2)) / 256);
}

void ApplySoundSpeed(SoundRecord& r, int32_t speed) {
  if (r.buffer && SoundMixer()) SoundMixer()->SetFrequency(r.buffer, SpeedToFrequency(r.format.samplesPerSec, speed));
}

bool IsSoundEnabledUpTree(const ObjectNode* node) {
  for (const ObjectNode* n = node; n && n->mName; n = n->mParent) {
    const SoundRecord* r = SoundOf(n);
    if (r && !r->enabled) return false;
  }
  return true;
}

bool IsSoundPausedUpTree(const ObjectNode* node) {
  for (const ObjectNode* n = node; n && n->mName; n = n->mParent) {
    const SoundRecord* r = SoundOf(n);
    if (r && r->paused) return true;
  }
  return false;
}

void SetSoundNodePause(ObjectNode* node, int flag) {
  SoundRecord* r = SoundOf(node);
  if (!r || node->mGroup) return;
  if (flag == 1) {
    SuspendSoundChannel(*r);
  } else if (IsSoundEnabledUpTree(node) && !IsSoundPausedUpTree(node) && !g_SoundMuted.load()) {
    ResumeSoundChannel(node);
  }
}

void SetSoundTreePause(ObjectNode* node, int flag) {
  WalkTree(node, [flag](ObjectNode* n) { SetSoundNodePause(n, flag); });
}

int SuspendSoundChannel(SoundRecord& r) {
  if (!IsPlayingState(r.state) || r.pauseTime != 0) return 0;
  plat::SoundMixer* m = SoundMixer();
  if (AbortRequested()) {
    if (r.buffer && m) m->SetVolume(r.buffer, plat::kSoundSilence);
    r.state = kChannelIdle;
    return 0;
  }
  if (!r.buffer || !m) return kSoundErrSuspendNoBuffer;
  // A resume starts after all the device took: what it still plays out must not be heard twice.
  uint32_t cursor = 0;
  if (m->GetPlayCursor(r.buffer, cursor)) r.playedBytes += RingDistance(r, r.lastCursor, cursor);
  // The reader may have wrapped ahead of what was heard: that pass is played again from where it stood.
  if (r.pendingEndMs != 0) {
    if (r.playCount >= 1) ++r.playCount;
    r.pendingEndMs = r.pendingLoopMs = 0;
  }
  ReleaseStream(r);
  r.pauseTime = Now();
  return 0;
}

int ResumeSoundChannel(ObjectNode* node) {
  SoundRecord& r = *SoundOf(node);
  if (r.pauseTime == 0 || !IsPlayingState(r.state)) return 0;
  // The fade goes on from where it was held, at the level it stands at there.
  const bool fading = r.state != kChannelPlaying;
  const int32_t ranMs = HeldFadeMs(r);
  if (fading) {
    r.fadeStart = Now() - static_cast<uint32_t>(ranMs);
    r.volume = FadeLevel(r, ranMs);
    // A fade-out that ran its time while held (a stop given during a pause) ends here: nothing of it is heard.
    if (r.state == kChannelFadingOut && ranMs >= r.fadeMs) {
      EndFade(r);
      return 0;
    }
  }
  if (r.bytesPerSecond > 0) r.startMs = static_cast<int32_t>(r.playedBytes * 1000 / r.bytesPerSecond);
  r.playedBytes = 0;
  r.lastCursor = 0;
  r.carryBytes = 0;
  r.leadSilence = 0;
  int e = OpenSoundDecoder(r);
  plat::SoundMixer* m = SoundMixer();
  if (e != 0 || !r.buffer || !m) {
    // A channel that cannot come back is closed, never left half made.
    CloseSoundChannel(r);
    r.state = kChannelIdle;
    return e != 0 ? e : kSoundErrResumeNoBuffer;
  }
  MarkSelfTestSilent(node, r);
  if (r.startMs >= r.endMs) r.startMs = 0;
  int64_t seekBytes = 0;
  SeekSoundStream(r, r.startMs, seekBytes);
  r.playedBytes = seekBytes;
  r.writeOffset = 0;
  r.nextHalf = 1;
  DecodeSoundHalf(r);
  ApplySoundVolume(node, r.volume);
  SetBufferPan(r, r.pan);
  ApplySoundSpeed(r, r.speed);
  if (!m->Play(r.buffer)) return kSoundErrResumePlay;
  r.pauseTime = 0;
  return 0;
}

void CloseSoundChannel(SoundRecord& r) {
  ReleaseBuffer(r);
  FreeBlock(r.staging);
  FreeBlock(r.carry);
  FreeBlock(r.fileData);
  EndDecoders(r);
  r.pcm = nullptr;
  r.pcmBytes = 0;
  r.fileSize = 0;
  r.carryBytes = 0;
  r.leadSilence = 0;
  r.pauseTime = 0;
  r.startMs = r.loopMs = 0;
}

void CloseSoundTree(ObjectNode* node) {
  WalkTree(node, [](ObjectNode* n) {
    if (SoundRecord* r = SoundOf(n)) CloseSoundChannel(*r);
  });
}

int32_t ReadSoundLevel(SoundRecord& r, int side) {
  plat::SoundMixer* m = SoundMixer();
  int channels = r.format.channels, bits = r.format.bitsPerSample;
  if (!m || !r.buffer || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return -1;
  uint32_t cursor = 0;
  if (!m->GetHeardCursor(r.buffer, cursor)) return -1;
  uint8_t frame[4] = {};
  uint32_t frameBytes = static_cast<uint32_t>(bits / 8 * channels);
  if (m->ReadBuffer(r.buffer, cursor, frame, frameBytes) < frameBytes) return -1;
  int index = (side == 1 && channels == 2) ? 1 : 0;
  int32_t sample = bits == 8 ? frame[index] - 128 : static_cast<int16_t>(GetU16(frame + 2 * index));
  // The magnitude of -32768 does not fit a signed 16-bit level: it reads as the loudest one.
  return std::min(std::abs(sample), 32767);
}

int32_t SoundVolumeNow(const ObjectNode* node) {
  const SoundRecord* r = SoundOf(node);
  if (!r) return 0;
  if ((r->state != kChannelFadingIn && r->state != kChannelFadingOut) || Held(node, *r)) return r->volume;
  // The tick steps the fade now and then; between its steps the level is the fade's own at this moment. A start
  // ahead of the clock is the tick's to settle.
  const int32_t elapsed = static_cast<int32_t>(Now() - r->fadeStart);
  return elapsed < 0 ? r->volume : FadeLevel(*r, elapsed);
}

int64_t SoundPositionNowMs(const ObjectNode* node) {
  const SoundRecord* r = SoundOf(node);
  if (!r || r->bytesPerSecond <= 0) return 0;
  int64_t bytes = r->playedBytes;
  if (!node->mGroup && Streaming(*r) && !Held(node, *r)) {
    // The tick counts what was heard up to it; the rest is what has been heard since. Past the end it stands at the
    // end until the tick takes the loop or ends the sound, so it never runs ahead of either.
    uint32_t cursor = 0;
    bytes += HeardSinceLastTick(*r, cursor);
    const int64_t endBytes = MsToBytes(*r, EndInForce(*r));
    if (bytes >= endBytes) bytes = std::max<int64_t>(endBytes - 1, 0);
  }
  return bytes * 1000 / r->bytesPerSecond;
}
