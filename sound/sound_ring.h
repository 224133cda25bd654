// The sound command ring: script commands hand every sound operation to the sound thread through it. An entry names
// the sound node, a code 1..14, a file name and one parameter; the sound thread runs the entries in order on each
// tick and marks each done. Everything but the done flags is guarded by g_MainLock.
#pragma once

#include <atomic>
#include <cstdint>

#include "objects/object_tree.h"
#include "plugins/sound_record.h"

constexpr int32_t kSoundRingSize = 1024;  // at most kSoundRingSize - 1 pending entries
constexpr uint32_t kErrSoundRingFull = 110200;

enum SoundCommandCode : uint8_t {
  kSoundCmdOpen = 1,
  kSoundCmdPlay = 2,
  kSoundCmdPause = 3,
  kSoundCmdFadeOut = 4,
  kSoundCmdSetVolume = 5,
  kSoundCmdSetFadeVolume = 6,
  kSoundCmdSetPlayCount = 7,
  kSoundCmdSetEndPos = 8,
  kSoundCmdSetStartPos = 9,
  kSoundCmdSetLoopPos = 10,
  kSoundCmdSetPan = 11,
  kSoundCmdSetSpeed = 12,
  kSoundCmdCheck = 13,
  kSoundCmdStop = 14,
};

struct SoundCommandRing {
  int32_t read = 0;
  int32_t write = 0;
  ObjectNode* nodes[kSoundRingSize] = {};  // a null node is skipped
  uint8_t codes[kSoundRingSize] = {};
  char names[kSoundRingSize][kSoundNameBytes] = {};
  uint32_t parameters[kSoundRingSize] = {};
  std::atomic<uint32_t> done[kSoundRingSize] = {};
};

extern SoundCommandRing* g_SoundRing;

// A handler of one code: 1 handled, 0 nothing to do, or a negative sound error (ignored by the pump).
using SoundCommandHandler = int (*)(int32_t entry);
extern const SoundCommandHandler g_SoundCommandTable[15];

// Makes the ring once; 0, or -1 when it cannot be allocated.
int InitSoundCommandRing();
void FreeSoundCommandRing();
// Queues one entry under g_MainLock (the caller must not hold it) and wakes the sound thread. The entry's index, or
// -1 when there is no ring or it is full (110200 is then reported, not fatal, once the lock is left).
int32_t QueueSoundCommand(ObjectNode* node, uint8_t code, uint32_t parameter, const char* name = nullptr);
// Waits, 1 ms at a time, until the entry is done; also ends for a refused entry (-1), on the abort flag, and when
// the sound thread is not running. True when the entry was run.
bool WaitSoundCommand(int32_t entry);
// Runs every pending entry in order (the sound thread's tick, under g_MainLock).
void PumpSoundCommands();
// Forgets the node in every pending entry, so that it may be freed (under g_MainLock).
void ForgetSoundNodeInRing(const ObjectNode* node);
// Woken by every queued entry; the sound thread waits on it between ticks.
void WaitForSoundWork(uint32_t ms);
// Ends the thread's current wait.
void WakeSoundThread();
