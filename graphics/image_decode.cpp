#include "graphics/image_decode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/sjis.h"
#include "core/runtime_state.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/gif_frames.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/codecs/qdg_workers.h"
#include "graphics/layer_record.h"
#include "graphics/reset_for_tests.h"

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

// Nudges given (NudgeImageDecodeThread), the processor the last one came from, and the thread's answers to them.
std::atomic<uint64_t> g_nudges{0};
std::atomic<int> g_nudgerProcessor{-1};
std::atomic<uint64_t> g_nudgesTaken{0};
std::atomic<uint64_t> g_nudgesBeforeStart{0};  // nudges given before the thread started (it answers the later ones)
std::atomic<bool> g_polling{false};
std::atomic<int64_t> g_nudgePollUs{2000};
std::atomic<bool> g_pollAnywhere{false};
const StartValues kStart(GraphicsStartValues(), g_nudgePollUs, g_pollAnywhere);
// The processor the thread runs its job on.
std::atomic<int> g_decoderProcessor{-1};

// How long a type's decoder took per KiB of file in the last jobs (ns; 0 while unknown), so that a requester can
// sleep through most of a decode and poll across its expected end. Written by the thread only.
constexpr uint32_t kTypeSlots = 16;
std::atomic<uint64_t> g_nsPerKib[kTypeSlots];
// A timed sleep may end this much late (the wake-up and the timer's slack), so the requester wakes this early.
constexpr std::chrono::microseconds kWakeMargin{300};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr std::chrono::microseconds kSpin{50};
constexpr std::chrono::microseconds kNoSpin{0};

// Polls `ready` for up to `spin`; whether it came true. The other side is often ready within microseconds (a
// small picture, a job handed over right after the last one), while a thread put to sleep takes tens of
// microseconds to wake, so each wait of the hand-over polls before it sleeps. But a waiter that has just woken the
// other side does not poll: the woken thread is often queued on the waker's own processor and would only start
// once the poll ends.
template <typename Ready>
bool SpinUntil(Ready ready, std::chrono::microseconds spin) {
  if (spin.count() <= 0) return ready();
  const auto until = std::chrono::steady_clock::now() + spin;
  do {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      CpuRelax();
    }
  } while (std::chrono::steady_clock::now() < until);
  return ready();
}

// Waits on a manual-reset event until `ready` holds. The event only wakes the waiter: it is reset before the
// condition is looked at again, so a set that says nothing about this job costs one more look, never an early
// return, and a set that comes after the look is not lost.
template <typename Ready>
void WaitUntil(Event& event, Ready ready, std::chrono::microseconds spin = kSpin) {
  if (SpinUntil(ready, spin)) return;
  for (;;) {
    if (ready()) return;
    event.Reset();
    if (ready()) return;
    event.Wait();
  }
}

bool JobWaiting() { return g_jobIssued.load(std::memory_order_acquire) > g_jobDone.load(std::memory_order_acquire); }

// Whether `processor` is known and another than the caller's: polling there keeps no one off a processor.
bool OtherProcessor(int processor) {
  const int mine = CurrentProcessor();
  return processor >= 0 && mine >= 0 && processor != mine;
}

// The expected decode time of `bytes` of a file of `type`, from the last jobs (zero while unknown).
std::chrono::nanoseconds ExpectedDecodeTime(uint32_t type, uint32_t bytes) {
  const uint64_t perKib = g_nsPerKib[type % kTypeSlots].load(std::memory_order_relaxed);
  return std::chrono::nanoseconds(static_cast<int64_t>(std::min<uint64_t>(perKib * bytes / 1024, 1'000'000'000)));
}

// Folds a finished job's time into its type's figure; tiny files say little about larger ones.
void LearnDecodeTime(uint32_t type, uint32_t bytes, std::chrono::nanoseconds took) {
  if (bytes < 4096 || took.count() <= 0) return;
  const uint64_t sample = std::min<uint64_t>(static_cast<uint64_t>(took.count()) * 1024 / bytes, 1'000'000'000);
  std::atomic<uint64_t>& figure = g_nsPerKib[type % kTypeSlots];
  const uint64_t old = figure.load(std::memory_order_relaxed);
  figure.store(old ? (old * 3 + sample) / 4 : sample, std::memory_order_relaxed);
}

// The requester's wait for its job. A picture takes milliseconds, and a thread woken on an idle processor may take
// a tenth of one to start (on a virtual machine): the requester sleeps through most of the time the decoder is expected
// to take (the job's end still wakes it), then polls across the expected end, unless it woke on the decoder's own
// processor. Past that it sleeps until the end.
template <typename Ready>
void AwaitDecode(Ready ready, std::chrono::nanoseconds expected, bool wokeDecoder) {
  if (expected > kWakeMargin) {
    const auto wakeAt = std::chrono::steady_clock::now() + (expected - kWakeMargin);
    while (!ready() && std::chrono::steady_clock::now() < wakeAt) {
      g_DecodeDoneEvent.Reset();
      if (ready()) return;
      g_DecodeDoneEvent.WaitUntilTime(wakeAt);
    }
    if (!ready() && OtherProcessor(g_decoderProcessor.load(std::memory_order_relaxed)))
      SpinUntil(ready, 2 * kWakeMargin + std::chrono::duration_cast<std::chrono::microseconds>(expected / 8));
  }
  WaitUntil(g_DecodeDoneEvent, ready, wokeDecoder ? kNoSpin : kSpin);
}

// After a wake-up without a job: a new nudge makes the thread poll for the job that follows it, on a processor
// other than the nudger's (the nudger and its file read are not kept waiting). Whether a job came.
bool AnswerNudge(uint64_t& nudgesSeen) {
  const uint64_t nudges = g_nudges.load(std::memory_order_acquire);
  if (nudges == nudgesSeen) return false;
  nudgesSeen = nudges;
  if (g_pollAnywhere.load(std::memory_order_relaxed) ||
      OtherProcessor(g_nudgerProcessor.load(std::memory_order_relaxed))) {
    g_polling.store(true, std::memory_order_release);
    SpinUntil([] { return JobWaiting() || AbortRequested(); },
              std::chrono::microseconds(g_nudgePollUs.load(std::memory_order_relaxed)));
    g_polling.store(false, std::memory_order_release);
  }
  g_nudgesTaken.fetch_add(1, std::memory_order_release);
  // The abort flag alone ends the poll but not the thread: that takes a wake-up (the stop sets the event after
  // the flag, so it finds the thread asleep again or about to sleep).
  return JobWaiting();
}

void MarkDecodeTaken(uint64_t job) {
  g_jobTaken.store(job, std::memory_order_release);
  g_DecodeTakenEvent.Set();
}

// The slot's decoder on the file's bytes; an unknown type or an empty slot is a failure like any other.
DecodedImage DecodeSlot(const ImageDecodeJob& slot) {
  const ImageDecoderFn decoder = ImageDecoderFor(slot.type);
  if (!decoder || !slot.source || !slot.destination) return DecodeFailure(-1);
  const LoadedFile& file = *slot.source;
  return decoder(std::span<const uint8_t>(file.data.get(), file.data ? file.size : 0));
}

// The picture becomes the layer's; the transparent-colour pass runs after failed jobs too (over the earlier
// picture), and a decoder that already did its work saves a pass over the picture.
void DeliverPicture(LayerRecord& layer, DecodedImage& image) {
  const bool decoded = image.decoded();
  if (decoded) {
    AttachDecodedPixels(layer, image.pixels.release(), image.width, image.height);
    layer.mTransparent = image.transparent;
    if (image.gifFrames) {
      FreeGifFrameTable(layer.mGifFrames);
      layer.mGifFrames = image.gifFrames.release();
    }
  }
  if (!(decoded && image.transparentApplied)) FillTransparentPixels(layer);
}

}  // namespace

int ImageDecodeThreadMain() {
  SetThreadFloatMode();
  bool sleepAtOnce = false;
  uint64_t nudgesSeen = g_nudgesBeforeStart.load(std::memory_order_acquire);
  for (;;) {
    g_ThreadIdle[3] = 1;
    // The next job may follow at once (pictures are often loaded several in a row), unless the requester had to
    // be woken or a nudge has just been answered.
    SpinUntil([&] { return JobWaiting() || AbortRequested() || g_nudges.load() != nudgesSeen; },
              sleepAtOnce ? kNoSpin : kSpin);
    sleepAtOnce = true;
    // Set by a hand-over, a nudge or the stop.
    g_DecodeStartEvent.Wait();
    if (!JobWaiting() && !AbortRequested()) {
      // A nudge (or a set left over from a job already done) starts no job. A job and the abort flag are looked
      // at again after the reset, so neither a hand-over's set nor the stop's is lost.
      g_DecodeStartEvent.Reset();
      if (!JobWaiting() && !AbortRequested() && !AnswerNudge(nudgesSeen)) continue;
    }
    g_ThreadIdle[3] = 0;
    g_DecodeDoneEvent.Reset();
    if (AbortRequested()) break;
    const uint64_t job = g_jobIssued.load(std::memory_order_acquire);
    ImageDecodeJob& slot = g_ImageDecodeJob;
    g_decoderProcessor.store(CurrentProcessor(), std::memory_order_relaxed);
    const auto began = std::chrono::steady_clock::now();
    const uint32_t bytes = slot.source && slot.source->data ? slot.source->size : 0;
    DecodedImage image = DecodeSlot(slot);
    MarkDecodeTaken(job);
    const int32_t result = image.decoded() ? 0 : (image.result < 0 ? image.result : -1);
    slot.reported = MakeDecodeReports(image.reports, slot.name);
    slot.boxShown = std::any_of(image.reports.begin(), image.reports.end(),
                                [](const DecodeReport& r) { return r.kind == DecodeReport::Kind::kMessageBox; });
    if (slot.destination) DeliverPicture(*slot.destination, image);
    if (slot.source) {
      slot.source->data.reset();
      slot.source->size = 0;
    }
    if (slot.destination) slot.destination->mDecodePending = 0;
    slot.result = result;
    if (result == 0) LearnDecodeTime(slot.type, bytes, std::chrono::steady_clock::now() - began);
    g_DecodeStartEvent.Reset();
    g_jobDone.store(job, std::memory_order_release);
    sleepAtOnce = g_DecodeDoneEvent.Set();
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
  g_nudgesBeforeStart.store(g_nudges.load(std::memory_order_acquire), std::memory_order_release);
  g_decodeThread = std::thread(ImageDecodeThreadMain);
  StartQdgWorkers();
}

void StopImageDecodeThread() {
  if (!g_decodeThread.joinable()) return;
  SetAbortAll();
  g_DecodeStartEvent.Set();
  g_decodeThread.join();
  // Shutdown has stopped them already; a caller that stops only the decode thread stops them here.
  StopQdgWorkers();
}

bool ImageDecodeThreadAlive() { return g_decodeAlive.load(std::memory_order_acquire); }

void NudgeImageDecodeThread() {
  if (!ImageDecodeThreadAlive() || AbortRequested()) return;
  g_nudgerProcessor.store(CurrentProcessor(), std::memory_order_relaxed);
  g_nudges.fetch_add(1, std::memory_order_acq_rel);
  g_DecodeStartEvent.Set();
}

ImageDecodeStats GetImageDecodeStats() {
  return {g_jobDone.load(std::memory_order_acquire), g_nudgesTaken.load(std::memory_order_acquire),
          g_polling.load(std::memory_order_acquire)};
}

void SetImageDecodePollForTests(int64_t microseconds, bool anyProcessor) {
  g_nudgePollUs.store(microseconds);
  g_pollAnywhere.store(anyProcessor);
}

void WakeImageDecodeRequesters() {
  g_DecodeTakenEvent.Set();
  g_DecodeDoneEvent.Set();
}

ImageRequestResult RequestImageDecode(const std::string& name, LoadedFile& record, LayerRecord* layer, uint32_t type) {
  if (AbortRequested()) return {};
  ScopedLock lock(g_DecodeLock);
  auto alive = [] { return g_decodeAlive.load(std::memory_order_acquire); };
  if (!alive()) return {};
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
  slot.reported = false;
  slot.boxShown = false;
  ImageRequestResult outcome;
  if (!AbortRequested() && alive()) {
    const auto expected = ExpectedDecodeTime(type, record.data ? record.size : 0);
    const uint64_t job = g_jobIssued.fetch_add(1, std::memory_order_acq_rel) + 1;
    const bool woken = g_DecodeStartEvent.Set();
    // The slot and the file stay in use until the job is over, so this wait is never cut short. The job's end
    // comes after the decoder let go of the slot, so the requester waits for the end alone: one wake per picture.
    AwaitDecode([&] { return g_jobDone.load(std::memory_order_acquire) >= job || !alive(); }, expected, woken);
    g_DecodeTakenEvent.Reset();
    if (g_jobDone.load(std::memory_order_acquire) >= job) outcome = {slot.result, slot.reported, slot.boxShown};
  }
  slot.source = nullptr;
  slot.destination = nullptr;
  if (layer) layer->mDecodePending = 0;
  if (AbortRequested()) outcome.result = -1;
  return outcome;
}
