// The handlers of the sound command codes, run by the sound thread in ring order under g_MainLock. "Nothing in
// state 0" means the handler returns 1 without effect while the channel is idle.
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "sound/sound_channel.h"
#include "sound/sound_ring.h"
#include "sound/sound_state.h"

namespace {

ObjectNode* NodeOf(int32_t entry) { return g_SoundRing->nodes[entry]; }
int32_t Param(int32_t entry) { return static_cast<int32_t>(g_SoundRing->parameters[entry]); }
// A clock reading of 0 becomes 1, so a stored start time is never 0.
uint32_t Now() {
  uint32_t t = plat::TimeGetTime();
  return t ? t : 1;
}
// Volumes are kept in 0..256: 300 becomes 256 and -5 becomes 0.
int32_t ClampVolume(int32_t v) { return std::clamp(v, 0, 256); }

// Silent first, then closed: the last buffered sound must not be heard while the channel goes.
void SilenceAndClose(SoundRecord& r) {
  SetBufferVolume(r, 0);
  CloseSoundChannel(r);
  r.state = kChannelIdle;
}

int SoundCmdOpen(int32_t entry) {
  ObjectNode* node = NodeOf(entry);
  SoundRecord* r = SoundOf(node);
  if (!r) return 0;
  // An open on a channel that is not idle only closes it; the file is not loaded until another
  // open.
  if (r->state != kChannelIdle) {
    SilenceAndClose(*r);
    return 1;
  }
  // Copies the whole name field, which the queue has already terminated.
  std::memcpy(r->name, g_SoundRing->names[entry], kSoundNameBytes);
  r->playCount = 0;
  r->nextHalf = 1;
  r->pan = r->speed = 256;
  r->startMs = r->loopMs = r->endMs = 0;
  r->playedBytes = 0;
  r->pendingLoopMs = r->pendingEndMs = 0;
  int e = LoadSoundData(node);
  if (e != 0) return e;  // the channel stays idle, with nothing allocated
  r->state = kChannelOpened;
  return 1;
}

int SoundCmdPlay(int32_t entry) {
  ObjectNode* node = NodeOf(entry);
  SoundRecord* r = SoundOf(node);
  // Group nodes never play.
  if (!r || node->mGroup) return 0;
  uint32_t ms = g_SoundRing->parameters[entry];
  switch (r->state) {
    case kChannelIdle:
      // An idle channel with a name reloads its last file; Stop clears the name, so a play after
      // it does nothing.
      if (!r->name[0]) return 0;
      if (int e = LoadSoundData(node); e != 0) return e;  // a play whose load fails stops here
      r->state = kChannelOpened;
      [[fallthrough]];
    case kChannelOpened:
      // A failed start leaves the channel closed and idle.
      if (int e = StartSoundChannel(node, ms); e != 0) {
        SilenceAndClose(*r);
        return e;
      }
      return 1;
    case kChannelFadingIn:
    case kChannelPlaying: {
      // A play while sounding restarts the fade-in from the current volume with the new duration,
      // clamped to INT32_MAX.
      r->fadeFrom = r->volume;
      r->fadeMs = static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX));
      r->fadeStart = Now();
      r->fadeEndMark = 0;
      r->state = kChannelFadingIn;
      return 1;
    }
    // A play during a fade-out does not resume the sound: the channel ends idle.
    default:  // fading out: stopped at once
      std::swap(r->fadeFrom, r->fadeTarget);
      SilenceAndClose(*r);
      return 1;
  }
}

int SoundCmdPause(int32_t entry) {
  ObjectNode* node = NodeOf(entry);
  SoundRecord* r = SoundOf(node);
  if (!r) return 0;
  // Only the parameter 1 pauses; any other value resumes.
  int flag = Param(entry) == 1 ? 1 : 0;
  r->paused = static_cast<uint8_t>(flag);
  SetSoundNodePause(node, flag);
  // A group passes the flag on to its whole subtree.
  if (node->mGroup) SetSoundTreePause(node->mFirstChild, flag);
  return 1;
}

int SoundCmdFadeOut(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  // Idle and opened channels are left alone.
  if (!r || r->state < kChannelFadingIn) return 1;
  int64_t ms = g_SoundRing->parameters[entry];
  // From where the volume stands, even in the middle of a fade-in, to silence over the whole time.
  r->fadeFrom = r->volume;
  r->fadeMs = static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
  r->fadeStart = Now();
  r->fadeEndMark = 0;
  r->state = kChannelFadingOut;
  return 1;
}

int SoundCmdSetVolume(int32_t entry) {
  ObjectNode* node = NodeOf(entry);
  SoundRecord* r = SoundOf(node);
  if (!r) return 0;
  // Setting the volume ends any pending fade target: all three values become the clamped
  // parameter.
  r->volume = r->previousTarget = r->fadeTarget = ClampVolume(Param(entry));
  ApplySoundVolume(node, r->volume);
  return 1;
}

int SoundCmdSetFadeVolume(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  if (!r) return 0;
  // Only the target moves; the tick's fade pass carries the volume there.
  r->previousTarget = r->fadeTarget;
  r->fadeTarget = ClampVolume(Param(entry));
  return 1;
}

int SoundCmdSetPlayCount(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  // Negative counts become 0.
  if (r && r->state != kChannelIdle) r->playCount = std::max(Param(entry), 0);
  return 1;
}

int SoundCmdSetEndPos(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  if (r && r->state != kChannelIdle)
    r->endMs = static_cast<int32_t>(std::clamp<int64_t>(Param(entry), 0, std::min<int64_t>(r->lengthMs, INT32_MAX)));
  return 1;
}

int SoundCmdSetStartPos(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  // A start at or past the length falls back to 0: with lengthMs 5000, 6000 gives 0.
  if (r && r->state != kChannelIdle) r->startMs = Param(entry) < r->lengthMs ? Param(entry) : 0;
  return 1;
}

int SoundCmdSetLoopPos(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  if (r && r->state != kChannelIdle) r->loopMs = Param(entry) < r->lengthMs ? Param(entry) : 0;
  return 1;
}

int SoundCmdSetPan(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  if (!r || r->state == kChannelIdle) return 1;
  r->pan = Param(entry);
  SetBufferPan(*r, r->pan);
  return 1;
}

int SoundCmdSetSpeed(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  if (!r || r->state == kChannelIdle) return 1;
  r->speed = Param(entry);
  ApplySoundSpeed(*r, r->speed);
  return 1;
}

// The pump sets each entry's done flag in ring order, so waiting on a check waits for every entry
// queued before it.
int SoundCmdCheck(int32_t) { return 1; }

int SoundCmdStop(int32_t entry) {
  SoundRecord* r = SoundOf(NodeOf(entry));
  if (!r || r->state == kChannelIdle) return 1;
  r->name[0] = 0;
  SilenceAndClose(*r);
  return 1;
}

// Slot 0 of the table; the pump never calls it.
int SoundCmdNone(int32_t) { return 0; }

}  // namespace

// The index is the command code.
const SoundCommandHandler g_SoundCommandTable[15] = {
    SoundCmdNone,       SoundCmdOpen,          SoundCmdPlay,         SoundCmdPause,     SoundCmdFadeOut,
    SoundCmdSetVolume,  SoundCmdSetFadeVolume, SoundCmdSetPlayCount, SoundCmdSetEndPos, SoundCmdSetStartPos,
    SoundCmdSetLoopPos, SoundCmdSetPan,        SoundCmdSetSpeed,     SoundCmdCheck,     SoundCmdStop,
};
