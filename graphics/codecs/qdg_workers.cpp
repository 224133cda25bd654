#include "graphics/codecs/qdg_workers.h"

#include <webp/decode.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "graphics/codecs/image_decoders.h"
#include "graphics/codecs/qdg_format.h"
#include "platform/sync.h"
#include "plugins/plugin_table.h"

namespace {

// One worker: its thread, its job and its two events (auto-reset). Each start is answered by exactly one done, so
// the loader hands out every strip first and then waits for them all: the job records are the loader's own, and
// none is refilled before its done.
struct QdgWorker {
  std::thread thread;
  std::atomic<bool> alive{false};
  QdgStripJob* job = nullptr;
  Event start{false, false};
  Event done{false, false};
};

QdgWorker g_workers[kQdgMaxStrips];
std::atomic<bool> g_workersRunning{false};
std::mutex g_runMutex;  // one picture's strips at a time
std::mutex g_startMutex;

constexpr int64_t kPollMs = 20;

// Waits for a worker's event; gives up only when the worker has ended, which it does between strips, never while
// writing into a band.
bool WaitForWorker(QdgWorker& worker, Event& event) {
  for (;;) {
    if (event.Wait(kPollMs)) return true;
    if (!worker.alive.load(std::memory_order_acquire)) return event.Wait(0);
  }
}

void DecodeQoiStrip(QdgStripJob& job) {
  uint32_t w = 0, h = 0;
  if (GetQoiImageSize(job.source, job.size, w, h) != 0 || w != job.width || h != job.rows) return;
  job.wrote = DecodeQoiImage(job.source, job.size, job.destination, size_t(job.width) * job.rows * 4, w, h);
}

void DecodeWebpStrip(QdgStripJob& job) {
  int w = 0, h = 0;
  if (!WebPGetInfo(job.source, job.size, &w, &h) || uint32_t(w) != job.width || uint32_t(h) != job.rows) return;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    job.reports.push_back(DecodeReport::MessageBox(nullptr, "WebPInitDecoderConfig Err."));
    return;
  }
  if (WebPGetFeatures(job.source, job.size, &config.input) != VP8_STATUS_OK) {
    job.reports.push_back(DecodeReport::MessageBox(nullptr, "WebPGetFeatures Err."));
    return;
  }
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = job.destination;
  config.output.u.RGBA.stride = static_cast<int>(job.width * 4);
  config.output.u.RGBA.size = size_t(job.width) * job.rows * 4;
  config.options.use_threads = 0;
  const VP8StatusCode status = WebPDecode(job.source, job.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) job.reports.push_back(DecodeReport::MessageBox(nullptr, "idec Err."));
  job.wrote = status == VP8_STATUS_OK;
}

// The module keeps the file between its two calls per calling thread, so strips decoding at once never mix.
void DecodeJxlStrip(QdgStripJob& job) {
  if (!g_Plugins.varod.module || !g_Plugins.varod.preload || !g_Plugins.varod.load) return;
  int32_t w = 0, h = 0, third = 0;
  if (g_Plugins.varod.preload(job.source, job.size, &w, &h, &third) != 0) return;
  if (w < 0 || h < 0 || uint32_t(w) != job.width || uint32_t(h) != job.rows) {
    // The module's kept file is released by a load into no block.
    g_Plugins.varod.load(nullptr, 0, 0);
    return;
  }
  job.wrote =
      g_Plugins.varod.load(job.destination, static_cast<int32_t>(job.rows), static_cast<int32_t>(job.width * 4)) == 0;
}

}  // namespace

void DecodeQdgStrip(QdgStripJob& job) {
  job.wrote = false;
  if (!job.destination || !job.source || job.rows == 0 || job.width == 0) return;
  switch (job.codec) {
    case kQdgCodecQoi: DecodeQoiStrip(job); break;
    case kQdgCodecWebp: DecodeWebpStrip(job); break;
    case kQdgCodecJxl: DecodeJxlStrip(job); break;
    default: break;
  }
}

int QdgStripDecodeThreadMain(uint32_t index) {
  SetThreadFloatMode();
  QdgWorker& worker = g_workers[index];
  for (;;) {
    worker.start.Wait();
    QdgStripJob* job = worker.job;
    if (AbortRequested()) break;
    if (job) DecodeQdgStrip(*job);
    worker.done.Set();
  }
  worker.alive.store(false, std::memory_order_release);
  worker.done.Set();
  return 0;
}

void StartQdgWorkers() {
  std::lock_guard<std::mutex> lk(g_startMutex);
  if (g_workersRunning.load()) return;
  for (uint32_t k = 0; k < kQdgMaxStrips; ++k) {
    QdgWorker& w = g_workers[k];
    w.start.Reset();
    w.done.Reset();
    w.job = nullptr;
    w.alive.store(true, std::memory_order_release);
    w.thread = std::thread(QdgStripDecodeThreadMain, k);
  }
  g_workersRunning.store(true, std::memory_order_release);
}

void StopQdgWorkers() {
  std::lock_guard<std::mutex> lk(g_startMutex);
  if (!g_workersRunning.load()) return;
  SetAbortAll();
  for (QdgWorker& w : g_workers) {
    w.start.Set();
    if (w.thread.joinable()) w.thread.join();
  }
  g_workersRunning.store(false, std::memory_order_release);
}

void RunQdgStrips(std::vector<QdgStripJob>& jobs) {
  std::lock_guard<std::mutex> lk(g_runMutex);
  if (!g_workersRunning.load(std::memory_order_acquire) || AbortRequested()) {
    for (QdgStripJob& job : jobs) DecodeQdgStrip(job);
    return;
  }
  const size_t count = jobs.size() < kQdgMaxStrips ? jobs.size() : kQdgMaxStrips;
  std::vector<bool> handed(count, false);
  for (size_t k = 0; k < count; ++k) {
    QdgWorker& w = g_workers[k];
    if (!w.alive.load(std::memory_order_acquire)) continue;
    w.job = &jobs[k];
    w.start.Set();
    handed[k] = true;
  }
  for (size_t k = 0; k < count; ++k)
    if (handed[k]) WaitForWorker(g_workers[k], g_workers[k].done);
}
