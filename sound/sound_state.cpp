/*
 * Creates sound records and frees them: a new record becomes the node's payload, a failed
 * allocation is reported as fatal, and freeing closes the record's channel before deleting it.
 */
#include "sound/sound_state.h"

#include <new>

#include "core/errors.h"
#include "sound/sound_channel.h"

std::atomic<uint8_t> g_SoundCreateTried{0};
std::atomic<uint8_t> g_SoundMuted{0};
std::unique_ptr<plat::SoundDevice> g_SoundDevice;

SoundRecord* NewSoundRecord(ObjectNode* node) {
  auto* r = new (std::nothrow) SoundRecord();
  if (!r) {
    ReportError(kErrOutOfMemory, true);
    return nullptr;
  }
  if (node) node->mPayload = r;
  return r;
}

void FreeSoundRecord(SoundRecord* record) {
  if (!record) return;
  CloseSoundChannel(*record);
  delete record;
}
