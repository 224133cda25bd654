#include "pixels/pixel_workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>

#include "core/errors.h"
#include "core/runtime_state.h"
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
std::atomic<int32_t> g_pendingBands{0};  // woken workers that have not yet finished their wake
std::atomic<bool> g_stopping{false};
std::atomic<uint64_t> g_started{0}, g_done{0};

// The post being worked on. Its rows are cut into more pieces than there are threads; the poster and every woken
// worker take pieces in turn until none is left. A small post is thus mostly done by the poster before the others
// have even woken, and a large one is shared evenly. Pieces are disjoint runs of rows, so who draws which piece
// never changes a byte of the result.
struct Post {
  int32_t kind = 0;
  const PixelJobParams* params = nullptr;
  int32_t firstRow = 0, rowCount = 0;
  int32_t pieceRows = 1, pieceCount = 0;
  std::atomic<int32_t> next{0};
};
Post g_post;
constexpr int kPiecesPerThread = 4;

// Pieces of the current post not yet finished. The poster waits for this, not for every worker it woke: a worker
// that wakes after the last piece was taken finds nothing to do, and nobody waits for it to say so.
std::atomic<int32_t> g_piecesLeft{0};

// Takes pieces of the current post until none is left. Once the abort flag is up the pieces left are taken and
// dropped unrun, so that the post ends at once.
void RunPieces(int worker) {
  PixelJobHandler run = FindPixelJobHandler(g_post.kind);
  for (;;) {
    int32_t piece = g_post.next.fetch_add(1, std::memory_order_acq_rel);
    if (piece >= g_post.pieceCount) return;
    if (!AbortRequested()) {
      int32_t first = g_post.firstRow + piece * g_post.pieceRows;
      int32_t end = std::min(first + g_post.pieceRows, g_post.firstRow + g_post.rowCount);
      if (run) run(PixelJob{g_post.kind, worker, first, end, g_post.params});
    }
    if (g_piecesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) g_piecesLeft.notify_all();
  }
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `counter` is 0. Its last steps are microseconds away when a waiter gets here (a piece is a few rows; a
// woken worker that finds no piece ends at once), while a waiter put to sleep takes tens of microseconds to wake,
// so it polls for a short while first.
void WaitForZero(std::atomic<int32_t>& counter) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (counter.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 32 && counter.load(std::memory_order_relaxed) != 0; ++i) CpuRelax();
  }
  for (int32_t p = counter.load(std::memory_order_acquire); p != 0; p = counter.load(std::memory_order_acquire))
    counter.wait(p, std::memory_order_acquire);
}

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
    RunPieces(w->job.worker);
    FinishBand();
  }
}

// Wakes each listed worker; the poster takes pieces of the post itself (when `posterWorks`) and waits until every
// piece is done. Without `posterWorks` (the stop) it waits until every woken worker has ended. The caller holds
// g_postMutex and has let the previous post's late wakers go back to sleep (WaitForZero(g_pendingBands)).
void StartAndWait(const bool* wake, bool posterWorks = false) {
  int count = 0;
  for (int i = 0; i < g_workerCount; ++i) count += wake[i] ? 1 : 0;
  if (count > 0) {
    g_pendingBands.store(count, std::memory_order_release);
    BusyCount().fetch_add(static_cast<uint32_t>(count), std::memory_order_acq_rel);
    for (int i = 0; i < g_workerCount; ++i) {
      if (!wake[i]) continue;
      g_started.fetch_add(1, std::memory_order_relaxed);
      g_workers[i]->start.release();
    }
  }
  if (posterWorks) {
    RunPieces(g_workerCount);
    WaitForZero(g_piecesLeft);
    // On the abort flag every woken worker ends: the post returns once they all have.
    if (AbortRequested()) WaitForZero(g_pendingBands);
  } else {
    WaitForZero(g_pendingBands);
  }
}

}  // namespace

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
  WaitForZero(g_pendingBands);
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
  // The post and every worker's record are filled before any worker starts, and once the last post's late wakers
  // are asleep again (they read both).
  WaitForZero(g_pendingBands);
  const int threads = g_workerCount + 1;  // the workers and the poster
  g_post.kind = kind;
  g_post.params = params;
  g_post.firstRow = firstRow;
  g_post.rowCount = rowCount;
  g_post.pieceCount = std::min<int32_t>(rowCount, threads * kPiecesPerThread);
  g_post.pieceRows = (rowCount + g_post.pieceCount - 1) / g_post.pieceCount;
  g_post.pieceCount = (rowCount + g_post.pieceRows - 1) / g_post.pieceRows;
  g_piecesLeft.store(g_post.pieceCount, std::memory_order_relaxed);
  g_post.next.store(0, std::memory_order_release);
  bool wake[kMaxWorkers] = {};
  bool missing = false;
  // No more workers are woken than there are pieces for them.
  const int wanted = std::min<int>(g_workerCount, g_post.pieceCount);
  for (int i = 0; i < g_workerCount; ++i) {
    Worker& w = *g_workers[i];
    w.job = PixelJob{kind, i, firstRow, firstRow + rowCount, params};
    if (i >= wanted) continue;
    if (w.alive.load(std::memory_order_acquire))
      wake[i] = true;
    else
      missing = true;  // a worker that ended on the abort flag
  }
  StartAndWait(wake, true);
  return (missing || AbortRequested()) ? -1 : 0;
}

PixelWorkerStats GetPixelWorkerStats() {
  // Taken at rest: a worker woken late for the last post counts once it has finished.
  std::lock_guard<std::mutex> lk(g_postMutex);
  WaitForZero(g_pendingBands);
  return PixelWorkerStats{g_started.load(), g_done.load()};
}

namespace {
// Joins workers still running when the program ends without a shutdown (a test, an early exit); defined after
// the pool's state, so it runs before that state goes away.
struct PoolExitGuard {
  ~PoolExitGuard() { StopPixelWorkers(); }
} g_poolExitGuard;
}  // namespace
