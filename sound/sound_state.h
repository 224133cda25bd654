// The sound subsystem's shared state: the device, the start-up flags, the mute of the whole tree, and the sound
// objects (nodes of the sound kind whose payloads are SoundRecords). Everything here is guarded by g_MainLock
// unless it says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "objects/object_tree.h"
#include "platform/sound_device.h"
#include "plugins/sound_record.h"

// 1 once the device open has returned (read by the start-up watchdog).
extern std::atomic<uint8_t> g_SoundCreateTried;
// 1 while the sound thread holds the whole sound tree paused.
extern std::atomic<uint8_t> g_SoundMuted;
// The open device (null when sound is off); made and released by the sound thread.
extern std::unique_ptr<plat::SoundDevice> g_SoundDevice;

// The order key of the start-up test sound: an open of a node with it builds half a second of silence.
constexpr DrawOrderKey kSelfTestKey = 999999999;

inline plat::SoundMixer* SoundMixer() { return g_SoundDevice ? &g_SoundDevice->mixer() : nullptr; }
inline ObjectNode* SoundRoot() { return g_ObjectRoots[kKindSound]; }
inline SoundRecord* SoundOf(const ObjectNode* node) {
  return node ? static_cast<SoundRecord*>(node->mPayload) : nullptr;
}

// A new record for the node (its payload); null after reporting 100010 (fatal).
SoundRecord* NewSoundRecord(ObjectNode* node);
// Frees a record and what it holds (its channel must be closed).
void FreeSoundRecord(SoundRecord* record);
