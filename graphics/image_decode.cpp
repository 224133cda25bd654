#include "graphics/image_decode.h"

#include <atomic>
#include <thread>

#include "base/sjis.h"
#include "core/runtime_state.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/layer_record.h"

ImageDecodeJob g_ImageDecodeJob;
Event g_DecodeStartEvent(true, false);
Event g_DecodeTakenEvent(true, false);
Event g_DecodeDoneEvent(true, true);

namespace {

std::thread g_decodeThread;
std::atomic<bool> g_decodeAlive{false};
// Job numbers: the last one handed over, the last one whose slot the decoder let go, the last one finished.
std::atomic<uint64_t> g_jobIssued{0};
std::atomic<uint64_t> g_jobTaken{0};
std::atomic<uint64_t> g_jobDone{0};

thread_local uint64_t t_currentJob = 0;          // the job this thread decodes (0 outside the decode thread)
thread_local bool t_transparentApplied = false;  // the decoder left nothing for the transparent-colour pass

// Waits on a manual-reset event until `ready` holds. The event only wakes the waiter: it is reset before the
// condition is looked at again, so a set that says nothing about this job costs one more look, never an early
// return, and a set that comes after the look is not lost.
template <typename Ready>
void WaitUntil(Event& event, Ready ready) {
  for (;;) {
    if (ready()) return;
    event.Reset();
    if (ready()) return;
    event.Wait();
  }
}

}  // namespace

void MarkDecodeTaken() {
  const uint64_t job = t_currentJob;
  if (job == 0 || g_jobTaken.load(std::memory_order_acquire) >= job) return;
  g_jobTaken.store(job, std::memory_order_release);
  g_DecodeTakenEvent.Set();
}

void MarkTransparentApplied() {
  if (t_currentJob != 0) t_transparentApplied = true;
}

int ImageDecodeThreadMain() {
  SetThreadFloatMode();
  for (;;) {
    g_ThreadIdle[3] = 1;
    g_DecodeStartEvent.Wait();
    g_ThreadIdle[3] = 0;
    g_DecodeDoneEvent.Reset();
    if (AbortRequested()) break;
    const uint64_t job = g_jobIssued.load(std::memory_order_acquire);
    t_currentJob = job;
    t_transparentApplied = false;
    ImageDecodeJob& slot = g_ImageDecodeJob;
    // An unknown type or an empty slot is a failure like any other.
    int result = -1;
    const ImageDecoderFn decoder = ImageDecoderFor(slot.type);
    if (decoder && slot.source && slot.destination) result = decoder(*slot.source, *slot.destination, slot.name);
    MarkDecodeTaken();
    // The pass runs after failed jobs too; a decoder that already did its work saves a pass over the picture.
    if (slot.destination && !(result == 0 && t_transparentApplied)) FillTransparentPixels(*slot.destination);
    if (slot.source) {
      slot.source->data.reset();
      slot.source->size = 0;
    }
    if (slot.destination) slot.destination->mDecodePending = 0;
    slot.result = result;
    t_currentJob = 0;
    g_DecodeStartEvent.Reset();
    g_jobDone.store(job, std::memory_order_release);
    g_DecodeDoneEvent.Set();
  }
  // From now on requests fail at once; a requester still waiting is released.
  g_decodeAlive.store(false, std::memory_order_release);
  g_ThreadIdle[3] = 1;
  g_DecodeTakenEvent.Set();
  g_DecodeDoneEvent.Set();
  return 0;
}

void StartImageDecodeThread() {
  if (g_decodeThread.joinable()) return;
  g_DecodeStartEvent.Reset();
  g_DecodeTakenEvent.Reset();
  g_DecodeDoneEvent.Set();
  g_decodeAlive.store(true, std::memory_order_release);
  g_decodeThread = std::thread(ImageDecodeThreadMain);
  // FIXME: the 16 qdg strip workers start here once the qdg decoder exists.
}

void StopImageDecodeThread() {
  if (!g_decodeThread.joinable()) return;
  SetAbortAll();
  g_DecodeStartEvent.Set();
  g_decodeThread.join();
}

bool ImageDecodeThreadAlive() { return g_decodeAlive.load(std::memory_order_acquire); }

void WakeImageDecodeRequesters() {
  g_DecodeTakenEvent.Set();
  g_DecodeDoneEvent.Set();
}

int RequestImageDecode(const std::string& name, LoadedFile& record, LayerRecord* layer, uint32_t type) {
  if (AbortRequested()) return -1;
  ScopedLock lock(g_DecodeLock);
  auto alive = [] { return g_decodeAlive.load(std::memory_order_acquire); };
  if (!alive()) return -1;
  if (layer) layer->mDecodePending = 1;
  // The previous job is over (it always is once its requester has left the lock, unless the thread ended).
  WaitUntil(g_DecodeDoneEvent, [&] {
    return g_jobDone.load(std::memory_order_acquire) >= g_jobIssued.load(std::memory_order_acquire) || !alive();
  });
  ImageDecodeJob& slot = g_ImageDecodeJob;
  const size_t length = SjisCutLength(name, kDecodeNameSize - 1);
  name.copy(slot.name, length);
  slot.name[length] = '\0';
  slot.source = &record;
  slot.destination = layer;
  slot.type = type;
  slot.result = -1;
  int result = -1;
  if (!AbortRequested() && alive()) {
    const uint64_t job = g_jobIssued.fetch_add(1, std::memory_order_acq_rel) + 1;
    g_DecodeStartEvent.Set();
    WaitUntil(g_DecodeTakenEvent, [&] { return g_jobTaken.load(std::memory_order_acquire) >= job || !alive(); });
    g_DecodeTakenEvent.Reset();
    // The slot and the file stay in use until the job is over, so this wait is never cut short.
    WaitUntil(g_DecodeDoneEvent, [&] { return g_jobDone.load(std::memory_order_acquire) >= job || !alive(); });
    if (g_jobDone.load(std::memory_order_acquire) >= job) result = slot.result;
  }
  slot.source = nullptr;
  slot.destination = nullptr;
  if (layer) layer->mDecodePending = 0;
  if (AbortRequested()) return -1;
  return result == 0 ? 0 : (result < 0 ? result : -1);
}
