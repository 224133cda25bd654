/*
 * Runs three script commands on sound objects under the sound root: load and set one, delete one
 * or a whole group, and read a value of one into a script variable. Each handler fetches its
 * arguments, resolves the path against the current sound path and finds the node under g_MainLock.
 * Record fields are written under that lock. Work for the sound thread goes through the sound
 * command ring, outside the lock, and the handler waits on an entry when later steps need its
 * effect.
 */
#include "sound/commands/sound_commands.h"

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/runtime_state.h"
#include "files/file_lookup.h"
#include "files/file_types.h"
#include "objects/object_path.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/engine_config.h"
#include "script/flow_support.h"
#include "script/script_errors.h"
#include "script/variables.h"
#include "sound/sound_channel.h"
#include "sound/sound_ring.h"
#include "sound/sound_state.h"

namespace {

constexpr uint8_t kSlotLoadSound = 89;
constexpr uint8_t kSlotDeleteSound = 90;
constexpr uint8_t kSlotGetSoundInfo = 91;

constexpr uint32_t kErrSoundFileType = 100030;       // command, file name
constexpr uint32_t kErrSoundGroupWithFile = 101292;  // command

constexpr cmd::TextArg kPath = cmd::Text(kSlotLoadSound, "path");
constexpr cmd::NumberArg kEnabled = cmd::Number(kSlotLoadSound, "enabled");
constexpr cmd::TextArg kFile = cmd::Text(kSlotLoadSound, "file");
constexpr cmd::NumberArg kPlay = cmd::Number(kSlotLoadSound, "play");
constexpr cmd::NumberArg kPause = cmd::Number(kSlotLoadSound, "pause");
constexpr cmd::NumberArg kFade = cmd::Number(kSlotLoadSound, "fade");
constexpr cmd::NumberArg kStart = cmd::Number(kSlotLoadSound, "start");
constexpr cmd::NumberArg kLoop = cmd::Number(kSlotLoadSound, "loop");
constexpr cmd::NumberArg kEnd = cmd::Number(kSlotLoadSound, "end");
constexpr cmd::NumberArg kLoops = cmd::Number(kSlotLoadSound, "loops");
constexpr cmd::NumberArg kVolume = cmd::Number(kSlotLoadSound, "volume");
constexpr cmd::NumberArg kPan = cmd::Number(kSlotLoadSound, "pan");
constexpr cmd::NumberArg kSpeed = cmd::Number(kSlotLoadSound, "speed");
constexpr cmd::NumberArg kCheck = cmd::Number(kSlotLoadSound, "check");

constexpr cmd::TextArg kDeletePath = cmd::Text(kSlotDeleteSound, "path");
constexpr cmd::TextArg kInfoPath = cmd::Text(kSlotGetSoundInfo, "path");
constexpr cmd::RawArg kInfoVar = cmd::Raw(kSlotGetSoundInfo, "var");
constexpr uint8_t kInfoPosition = 15;

uint32_t U32(int64_t v) { return static_cast<uint32_t>(v); }

// Queues one entry and, when asked, waits until the sound thread has run it.
void Queue(ObjectNode* node, uint8_t code, int64_t parameter, bool wait = false, const char* name = nullptr) {
  // The parameter is cut to 32 bits, so a negative value wraps: -1 is sent as 0xFFFFFFFF.
  int32_t entry = QueueSoundCommand(node, code, U32(parameter), name);
  if (wait) WaitSoundCommand(entry);
}

// Any file type other than these three gives kStreamNone, which CmdLoadSound reports as a file
// type error.
uint8_t StreamKindOf(uint8_t fileType) {
  switch (fileType) {
    case kFileTypeWav: return kStreamPcm;
    case kFileTypeOgg: return kStreamOgg;
    case kFileTypeOpus: return kStreamOpus;
    default: return kStreamNone;
  }
}

int32_t CmdLoadSound() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotLoadSound, args) != 0) return -1;
  // With sound mode off the command succeeds and does nothing, but argument errors have already
  // been reported by the fetch.
  if (!g_SoundMode) return 0;
  std::string path;
  int resolved = ResolveObjectPath(path, args.Text(kPath), g_CurrentObjectPaths[kKindSound], false);
  if (resolved < 0) return -1;
  // ResolveObjectPath gives 1 for a group path, another non-negative value for a sound object, and
  // a negative value on failure.
  const bool group = resolved == 1;
  const bool fileGiven = args.Given(kFile);
  // A group never plays a file, whether it exists yet or not.
  if (group && fileGiven) {
    // This is checked before any lookup, so it fails whether or not the group exists.
    ReportScriptErrorF(kErrSoundGroupWithFile, true, CommandName(kSlotLoadSound));
    return -1;
  }
  ObjectNode* node;
  SoundRecord* record;
  int8_t state;
  {
    ScopedLock lock(g_MainLock);
    if (!SoundRoot()) return 0;
    node = FindObjectNode(SoundRoot(), path, group ? 1 : 0);
    if (!node) {
      // A missing group is always created. A missing sound object is created only when a file is
      // given; otherwise settings for an unknown sound are ignored and the command succeeds.
      if (!group && !fileGiven) return 0;
      node = CreateObjectNode(SoundRoot(), path, group ? 1 : 0, 0);
      if (!node || !NewSoundRecord(node)) return -1;
    }
    record = SoundOf(node);
    // An existing node without a record gets one, and the record is read again after
    // NewSoundRecord attaches it.
    if (!record && !NewSoundRecord(node)) return -1;
    record = SoundOf(node);
    state = record->state;
  }

  if (fileGiven) {
    // A channel that is not idle is stopped, and the stop is waited on, before the new file is
    // looked up and opened.
    if (state != kChannelIdle) Queue(node, kSoundCmdStop, 0, true);
    std::string name = args.Text(kFile), found;
    LoadedFile located;
    LookupResult lookup = ResolveFileExtension(located, found, name, kLookupSound);
    if (lookup == kLookupFailed) return -1;
    // A file that is not found is no error: the old sound stays stopped and nothing is opened.
    if (lookup == kLookupNotFound) return 0;
    uint8_t kind = StreamKindOf(located.type);
    if (kind == kStreamNone) {
      ReportScriptErrorF(kErrSoundFileType, true, CommandName(kSlotLoadSound), found);
      return -1;
    }
    {
      ScopedLock lock(g_MainLock);
      // The stream kind is set before the open is queued. The wait on the open means it has run
      // before any of the settings below are queued.
      record->streamKind = kind;
    }
    Queue(node, kSoundCmdOpen, 0, true, found.c_str());
  }

  if (args.Given(kEnabled)) {
    int32_t volume;
    {
      ScopedLock lock(g_MainLock);
      record->enabled = static_cast<uint8_t>(args.Int(kEnabled));
      // The record's current volume is queued again unchanged, so the new enabled flag is applied
      // to the buffer.
      volume = record->volume;
    }
    Queue(node, kSoundCmdSetVolume, volume);
  }
  if (args.Given(kStart)) Queue(node, kSoundCmdSetStartPos, args.Int(kStart));
  if (args.Given(kLoop)) Queue(node, kSoundCmdSetLoopPos, args.Int(kLoop));
  if (args.Given(kEnd)) Queue(node, kSoundCmdSetEndPos, args.Int(kEnd));
  if (args.Given(kLoops)) {
    {
      ScopedLock lock(g_MainLock);
      // The loop limit is kept in the record as well as sent to the thread.
      record->loopLimit = static_cast<int32_t>(args.Int(kLoops));
    }
    Queue(node, kSoundCmdSetPlayCount, args.Int(kLoops));
  }
  if (args.Given(kPan)) Queue(node, kSoundCmdSetPan, args.Int(kPan));
  if (args.Given(kSpeed)) Queue(node, kSoundCmdSetSpeed, args.Int(kSpeed));
  if (args.Given(kCheck)) Queue(node, kSoundCmdCheck, args.Int(kCheck));
  // When play is also given, the volume is sent as the fade target for the play that follows;
  // otherwise it is set at once.
  if (args.Given(kVolume))
    Queue(node, args.Given(kPlay) ? kSoundCmdSetFadeVolume : kSoundCmdSetVolume, args.Int(kVolume));
  const int64_t fade = args.Given(kFade) ? args.Int(kFade) : 0;
  // Play 1 plays, with a wait, over the fade time; any other play value fades out over it without
  // a wait. The fade defaults to 0 ms.
  if (args.Given(kPlay)) {
    if (args.Int(kPlay) == 1)
      Queue(node, kSoundCmdPlay, fade, true);
    else
      Queue(node, kSoundCmdFadeOut, fade);
  }
  // Pause comes after play, and any value other than 1 is sent as 0.
  if (args.Given(kPause)) Queue(node, kSoundCmdPause, args.Int(kPause) == 1 ? 1 : 0, true);
  return 0;
}

// Stops the sound, waits for it, and frees the node once no ring entry names it.
void DeleteSoundObject(ObjectNode* node) {
  // The stop is waited on before the node is detached and freed. ForgetSoundNodeInRing clears ring
  // entries that still name the node.
  int32_t entry = QueueSoundCommand(node, kSoundCmdStop, 0);
  WaitSoundCommand(entry);
  ScopedLock lock(g_MainLock);
  ForgetSoundNodeInRing(node);
  DetachObjectNode(node);
  FreeSoundRecord(SoundOf(node));
  // The payload is cleared after its record is freed, so the node holds no pointer to freed
  // storage.
  node->mPayload = nullptr;
  FreeNodeStorage(node);
}

// Every node under the group, children before their parents, then the group.
void DeleteSoundNode(ObjectNode* node) {
  while (node->mFirstChild) DeleteSoundNode(node->mFirstChild);
  // The loop relies on DeleteSoundObject detaching each child, so mFirstChild moves on to the next
  // sibling; the group itself is freed last.
  DeleteSoundObject(node);
}

int32_t CmdDeleteSound() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotDeleteSound, args) != 0) return -1;
  std::string path;
  int resolved = ResolveObjectPath(path, args.Text(kDeletePath), g_CurrentObjectPaths[kKindSound], false);
  if (resolved < 0) return -1;
  ObjectNode* node;
  {
    ScopedLock lock(g_MainLock);
    node = SoundRoot() ? FindObjectNode(SoundRoot(), path, resolved == 1 ? 1 : 0) : nullptr;
  }
  if (!node) return 0;
  // The node's own mGroup flag decides whether its whole subtree is deleted.
  if (node->mGroup)
    DeleteSoundNode(node);
  else
    DeleteSoundObject(node);
  return 0;
}

struct InfoValue {
  bool text = false;
  int64_t number = 0;
  std::string chars;
  // Set for position id 15 on a sound whose bytesPerSecond is 0 when the variable is not numeric;
  // it turns into an error when the values are stored.
  bool noRate = false;  // a play position asked of a sound without a rate, into a text
};

// Id 8, the name, is read by the caller. Unknown ids give 0. Id 3 is 1 for any state from fading
// in through fading out.
int64_t RecordValue(const ObjectNode* node, SoundRecord& r, uint8_t id) {
  switch (id) {
    case 1: return r.streamKind != kStreamNone ? 1 : 0;
    case 2: return r.enabled;
    case 3: return r.state >= kChannelFadingIn && r.state <= kChannelFadingOut ? 1 : 0;
    case 4: return r.paused;
    case 5: return SoundVolumeNow(node);
    case 6: return r.pan;
    case 7: return r.speed;
    case 9: return r.streamKind;
    case 10: return r.startMs;
    case 11: return r.loopMs;
    case 12: return r.endMs;
    case 13: return r.loopLimit;
    case 14: return r.loopsDone;
    case kInfoPosition: return SoundPositionNowMs(node);
    case 16: return r.lengthMs;
    case 17: return r.format.channels;
    case 18: return r.format.bitsPerSample;
    case 19: return r.format.samplesPerSec;
    case 20: return ReadSoundLevel(r, 0);
    case 21: return ReadSoundLevel(r, 1);
    case 22: return r.wavConversion;
    default: return 0;
  }
}

int32_t CmdGetSoundInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotGetSoundInfo, args) != 0) return -1;
  // Without a variable there is nothing to store into, so the command succeeds at once.
  if (!args.Given(kInfoVar)) return 0;
  std::string path;
  int resolved = ResolveObjectPath(path, args.Text(kInfoPath), g_CurrentObjectPaths[kKindSound], false);
  if (resolved < 0) return -1;
  uint32_t id;
  int64_t element;
  if (!args.Reference(kInfoVar, id, element)) return -1;
  ScriptVariable* v = Variable(id);
  if (!v) return 0;
  const bool numeric = v->mType == qbn::kTypeInt || v->mType == qbn::kTypeFloat;

  // The values are read under the lock and stored after it: a store may report, and the sound thread must not wait.
  std::vector<InfoValue> values;
  bool found;
  {
    ScopedLock lock(g_MainLock);
    ObjectNode* node = SoundRoot() ? FindObjectNode(SoundRoot(), path, resolved == 1 ? 1 : 0) : nullptr;
    SoundRecord* r = SoundOf(node);
    found = r != nullptr;
    if (r) {
      bool first = false;
      // Among ids 1 to 7, only the first one given is read, and then the second list is skipped.
      for (uint8_t i = 1; i <= 7 && !first; ++i) {
        if (!args.GivenId(i)) continue;
        values.push_back({false, RecordValue(node, *r, i), {}});
        first = true;
      }
      static const uint8_t kOrder[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
      // Otherwise every given id in kOrder is read, in that order, and each is stored into the
      // same element in turn.
      for (uint8_t i : first ? std::span<const uint8_t>() : std::span<const uint8_t>(kOrder)) {
        if (!args.GivenId(i)) continue;
        if (i == 8) {
          values.push_back({true, 0, r->name});
        } else {
          bool noRate = i == kInfoPosition && r->bytesPerSecond == 0 && !numeric;
          values.push_back({false, RecordValue(node, *r, i), {}, noRate});
        }
      }
    }
  }
  if (!found) {
    // For an unknown sound, a string variable gets a zero-length text with no element check. A
    // numeric variable gets 0 only when the element is in range; otherwise the command returns 0
    // and stores nothing.
    if (v->mType == qbn::kTypeString) return AfterStore(StoreVariableString(id, element, "", 0));
    if (element < 0 || element >= v->mCount) return 0;
    return AfterStore(v->mType == qbn::kTypeFloat ? StoreVariableFloat(id, element, 0.0)
                                                  : StoreVariableNumber(id, element, 0));
  }
  for (const InfoValue& value : values) {
    // Values before this one are already stored when the error is reported.
    if (value.noRate) {
      ReportScriptError(kErrTextNumberMix, true);
      return -1;
    }
    int stored = value.text
                     ? StoreVariableString(id, element, value.chars.data(), static_cast<uint32_t>(value.chars.size()))
                     : StoreVariableNumber(id, element, value.number);
    if (AfterStore(stored) != 0) return -1;
  }
  return 0;
}

// Each row ties a command slot to its handler and the handler's name.
const CommandTableRow kRows[] = {
    {kSlotLoadSound, CmdLoadSound, "CmdLoadSound"},
    {kSlotDeleteSound, CmdDeleteSound, "CmdDeleteSound"},
    {kSlotGetSoundInfo, CmdGetSoundInfo, "CmdGetSoundInfo"},
};

}  // namespace

std::span<const CommandTableRow> SoundCommandRows() { return kRows; }
