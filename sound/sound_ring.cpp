/*
 * Passes sound commands from script threads to the sound thread through a fixed ring of 1024
 * slots. QueueSoundCommand fills the slot at `write` under g_MainLock, clears its done flag and
 * wakes the thread. PumpSoundCommands, on the sound thread's tick, runs each slot from `read` up
 * to `write` through the handler table and then sets its done flag. WaitSoundCommand polls that
 * flag without the lock.
 */
#include "sound/sound_ring.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "core/errors.h"
#include "core/runtime_state.h"
#include "platform/sync.h"

SoundCommandRing* g_SoundRing = nullptr;

namespace {
Event g_soundWake(false, false);
}

int InitSoundCommandRing() {
  if (g_SoundRing) return 0;
  // The ring's arrays are allocated at once; a failed allocation returns -1 instead of throwing.
  g_SoundRing = new (std::nothrow) SoundCommandRing();
  return g_SoundRing ? 0 : -1;
}

void FreeSoundCommandRing() {
  delete g_SoundRing;
  g_SoundRing = nullptr;
}

int32_t QueueSoundCommand(ObjectNode* node, uint8_t code, uint32_t parameter, const char* name) {
  int32_t entry = -1;
  {
    ScopedLock lock(g_MainLock);
    SoundCommandRing* ring = g_SoundRing;
    if (!ring) return -1;
    // One slot always stays empty, so that read == write means empty: with write 1023 and read 0,
    // next is 0 and the entry is refused.
    int32_t next = (ring->write + 1) % kSoundRingSize;
    if (next != ring->read) {
      entry = ring->write;
      ring->nodes[entry] = node;
      ring->codes[entry] = code;
      ring->parameters[entry] = parameter;
      ring->names[entry][0] = 0;
      if (name) {
        std::strncpy(ring->names[entry], name, kSoundNameBytes - 1);
        ring->names[entry][kSoundNameBytes - 1] = 0;
      }
      // Cleared before `write` moves, so a waiter on a reused slot cannot see the previous entry's
      // 1.
      ring->done[entry].store(0, std::memory_order_release);
      ring->write = next;
    }
  }
  // Reported outside the lock: the error dialog must not hold up the sound thread.
  if (entry < 0) {
    ReportError(kErrSoundRingFull, false);
    return -1;
  }
  g_soundWake.Set();
  return entry;
}

bool WaitSoundCommand(int32_t entry) {
  if (entry < 0 || entry >= kSoundRingSize || !g_SoundRing) return false;
  for (;;) {
    if (g_SoundRing->done[entry].load(std::memory_order_acquire)) return true;
    // Any thread state but 0 means the thread is not running, so nothing would ever set the flag.
    if (AbortRequested() || g_SoundThreadState.load(std::memory_order_acquire) != 0) return false;
    // The sound thread runs on real time, whatever clock a test installs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PumpSoundCommands() {
  SoundCommandRing* ring = g_SoundRing;
  if (!ring) return;
  while (ring->read != ring->write) {
    int32_t entry = ring->read;
    uint8_t code = ring->codes[entry];
    // Codes outside 1..14 and forgotten (null) nodes are skipped; the handler's result is ignored.
    if (ring->nodes[entry] && code >= 1 && code <= 14) g_SoundCommandTable[code](entry);
    ring->nodes[entry] = nullptr;
    // Set for skipped entries too, so a waiter on a forgotten entry still ends.
    ring->done[entry].store(1, std::memory_order_release);
    ring->read = (entry + 1) % kSoundRingSize;
  }
}

void ForgetSoundNodeInRing(const ObjectNode* node) {
  SoundCommandRing* ring = g_SoundRing;
  if (!ring) return;
  // Walks only the pending slots, wrapping at the ring's end.
  for (int32_t i = ring->read; i != ring->write; i = (i + 1) % kSoundRingSize)
    if (ring->nodes[i] == node) ring->nodes[i] = nullptr;
}

void WaitForSoundWork(uint32_t ms) { g_soundWake.Wait(ms); }
void WakeSoundThread() { g_soundWake.Set(); }
