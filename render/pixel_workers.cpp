#include "render/pixel_workers.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>

#include "app/errors.h"
#include "app/startup.h"
#include "platform/sync.h"

namespace {

constexpr int kMaxWorkers = 64;

struct Worker {
  std::thread thread;
  std::binary_semaphore start{0};
  PixelJob job;
  // Cleared by the worker before its last "done", so a poster that runs after that done never waits for it.
  std::atomic<bool> alive{false};
};

std::array<std::unique_ptr<Worker>, kMaxWorkers> g_workers;
int g_workerCount = 0;
std::mutex g_postMutex;              // one poster at a time (also guards g_workers and g_workerCount)
std::atomic<int> g_pendingBands{0};  // bands of the current post not yet done
std::atomic<bool> g_stopping{false};
std::atomic<uint64_t> g_started{0}, g_done{0};

// g_ThreadIdle[1] counts the bands handed out and not yet finished: the workers are idle while it is 0.
std::atomic<uint32_t>& BusyCount() { return g_ThreadIdle[1]; }

void FinishBand() {
  g_done.fetch_add(1, std::memory_order_relaxed);
  BusyCount().fetch_sub(1, std::memory_order_acq_rel);
  if (g_pendingBands.fetch_sub(1, std::memory_order_acq_rel) == 1) g_pendingBands.notify_all();
}

void PixelWorkerMain(Worker* w) {
  SetThreadFloatMode();
  for (;;) {
    w->start.acquire();
    if (AbortRequested() || g_stopping.load(std::memory_order_acquire)) {
      // Ends without running the job it was woken for.
      w->alive.store(false, std::memory_order_release);
      FinishBand();
      return;
    }
    if (PixelJobHandler run = FindPixelJobHandler(w->job.kind)) run(w->job);
    FinishBand();
  }
}

// Hands one band to each listed worker, then waits for all of them. The caller holds g_postMutex.
void StartAndWait(const bool* wake) {
  int count = 0;
  for (int i = 0; i < g_workerCount; ++i) count += wake[i] ? 1 : 0;
  if (count == 0) return;
  g_pendingBands.store(count, std::memory_order_release);
  BusyCount().fetch_add(static_cast<uint32_t>(count), std::memory_order_acq_rel);
  for (int i = 0; i < g_workerCount; ++i) {
    if (!wake[i]) continue;
    g_started.fetch_add(1, std::memory_order_relaxed);
    g_workers[i]->start.release();
  }
  for (int p = g_pendingBands.load(std::memory_order_acquire); p != 0; p = g_pendingBands.load())
    g_pendingBands.wait(p);
}

}  // namespace

void PixelJobBand(int32_t rows, int i, int n, int32_t& first, int32_t& end) {
  if (rows <= 0 || n <= 0 || i < 0 || i >= n) {
    first = end = 0;
    return;
  }
  first = static_cast<int32_t>(static_cast<int64_t>(rows) * i / n);
  end = static_cast<int32_t>(static_cast<int64_t>(rows) * (i + 1) / n);
}

int StartPixelWorkers(int count) {
  std::lock_guard<std::mutex> lk(g_postMutex);
  if (g_workerCount > 0) return 0;
  if (count < 1) count = 1;
  if (count > kMaxWorkers) count = kMaxWorkers;
  g_stopping.store(false);
  for (int i = 0; i < count; ++i) {
    auto w = std::unique_ptr<Worker>(new (std::nothrow) Worker);
    if (!w) {
      ShowMessageBox(nullptr, "[エラー]\n\nイベントが作成できませんでした。");
      return -1;
    }
    w->alive.store(true);
    Worker* raw = w.get();
    try {
      w->thread = std::thread(PixelWorkerMain, raw);
    } catch (const std::system_error&) {
      ShowMessageBox(nullptr, "[エラー]\n\nスレッドが起動できませんでした。");
      return -1;
    }
    g_workers[i] = std::move(w);
    g_workerCount = i + 1;
  }
  return 0;
}

void StopPixelWorkers() {
  std::lock_guard<std::mutex> lk(g_postMutex);
  if (g_workerCount == 0) return;
  g_stopping.store(true, std::memory_order_release);
  bool wake[kMaxWorkers] = {};
  for (int i = 0; i < g_workerCount; ++i) wake[i] = g_workers[i]->alive.load(std::memory_order_acquire);
  StartAndWait(wake);
  for (int i = 0; i < g_workerCount; ++i) {
    if (g_workers[i]->thread.joinable()) g_workers[i]->thread.join();
    g_workers[i].reset();
  }
  g_workerCount = 0;
  g_stopping.store(false, std::memory_order_release);
}

int PixelWorkerCount() {
  std::lock_guard<std::mutex> lk(g_postMutex);
  return g_workerCount;
}

int PostPixelJobs(int32_t kind, int32_t firstRow, int32_t rowCount, const PixelJobParams* params) {
  std::lock_guard<std::mutex> lk(g_postMutex);
  if (rowCount <= 0) return 0;
  if (g_workerCount == 0) {
    if (AbortRequested()) return -1;
    PixelJob job{kind, 0, firstRow, firstRow + rowCount, params};
    if (PixelJobHandler run = FindPixelJobHandler(kind)) run(job);
    return 0;
  }
  // Every record is filled before any worker starts.
  bool wake[kMaxWorkers] = {};
  bool missing = false;
  for (int i = 0; i < g_workerCount; ++i) {
    int32_t first, end;
    PixelJobBand(rowCount, i, g_workerCount, first, end);
    Worker& w = *g_workers[i];
    w.job = PixelJob{kind, i, firstRow + first, firstRow + end, params};
    if (first == end) continue;  // an empty band: nothing for this worker to do
    if (w.alive.load(std::memory_order_acquire))
      wake[i] = true;
    else
      missing = true;  // a worker that ended on the abort flag
  }
  StartAndWait(wake);
  return (missing || AbortRequested()) ? -1 : 0;
}

PixelWorkerStats GetPixelWorkerStats() { return PixelWorkerStats{g_started.load(), g_done.load()}; }

namespace {
// Joins workers still running when the program ends without a shutdown (a test, an early exit); defined after
// the pool's state, so it runs before that state goes away.
struct PoolExitGuard {
  ~PoolExitGuard() { StopPixelWorkers(); }
} g_poolExitGuard;
}  // namespace
