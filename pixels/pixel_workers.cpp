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
  std::counting_semaphore<> start{0};
  int index = 0;
  // Wakes handed to the worker and not yet taken by it; -1 once it has ended, after which it is handed none.
  std::atomic<int32_t> wakes{0};
};

std::array<std::unique_ptr<Worker>, kMaxWorkers> g_workers;
int g_workerCount = 0;
std::mutex g_postMutex;                  // one poster at a time (also guards g_workers and g_workerCount)
std::atomic<int32_t> g_pendingBands{0};  // wakes handed out and not yet finished
std::atomic<bool> g_stopping{false};
std::atomic<uint64_t> g_started{0}, g_done{0};

// The post being worked on. Its rows are cut into more pieces than there are threads; the poster and every woken
// worker take pieces in turn until none is left. A small post is thus mostly done by the poster before the others
// have even woken, and a large one is shared evenly. Pieces are disjoint runs of rows, so who draws which piece
// never changes a byte of the result.
//
// The poster writes the fields, then publishes the post in the claim word. A thread reads the fields only after it
// has claimed one of the post's pieces, and the post does not end (nor the next begin) before each of its pieces
// is done, so the fields never change under a reader. A worker that wakes late finds every piece taken and goes
// back to sleep; nobody waits for it, and a wake it has not yet taken when the next post comes serves that post.
// The pieces shrink as the post goes on (each a share of the rows still left), so the threads finish close
// together: a thread that takes the last piece, or is held up by the system, keeps the others waiting only for a
// small one.
constexpr int kMaxPieces = 1024;
struct Post {
  int32_t kind = 0;
  const PixelJobParams* params = nullptr;
  int32_t pieceStart[kMaxPieces + 1] = {};  // piece i is the rows [pieceStart[i], pieceStart[i + 1])
};
Post g_post;
uint32_t g_postNumber = 0;  // the poster's count of posts
// Post number (bits 32..63), piece count (bits 16..31), next piece to take (bits 0..15).
std::atomic<uint64_t> g_claim{0};
// Each piece is at least 1/kSmallestShare of a thread's even share of the rows: small enough to even out the end,
// large enough that a handler's set-up per piece stays a small part of it.
constexpr int kSmallestShare = 16;
// Pieces of the current post not yet finished: what the poster waits for.
std::atomic<int32_t> g_piecesLeft{0};

bool ClaimPiece(int32_t& piece) {
  uint64_t c = g_claim.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t next = static_cast<uint32_t>(c & 0xFFFF), count = static_cast<uint32_t>((c >> 16) & 0xFFFF);
    if (next >= count) return false;
    if (g_claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      piece = static_cast<int32_t>(next);
      return true;
    }
  }
}

// Takes pieces of the current post until none is left. Once the abort flag is up the pieces left are taken and
// dropped unrun, so that the post ends at once.
void RunPieces(int worker) {
  int32_t piece = 0;
  while (ClaimPiece(piece)) {
    if (!AbortRequested()) {
      const Post& p = g_post;
      const int32_t first = p.pieceStart[piece], end = p.pieceStart[piece + 1];
      if (PixelJobHandler run = FindPixelJobHandler(p.kind)) run(PixelJob{p.kind, worker, first, end, p.params});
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
// woken worker that finds no piece is done at once), while a waiter put to sleep takes tens of microseconds to
// wake, so it polls for a short while first.
void WaitForZero(std::atomic<int32_t>& counter) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (counter.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 32 && counter.load(std::memory_order_relaxed) != 0; ++i) CpuRelax();
  }
  for (int32_t p = counter.load(std::memory_order_acquire); p != 0; p = counter.load(std::memory_order_acquire))
    counter.wait(p, std::memory_order_acquire);
}

// g_ThreadIdle[1] counts the wakes handed out and not yet finished: the workers are idle while it is 0.
std::atomic<uint32_t>& BusyCount() { return g_ThreadIdle[1]; }

void FinishBand() {
  g_done.fetch_add(1, std::memory_order_relaxed);
  BusyCount().fetch_sub(1, std::memory_order_acq_rel);
  if (g_pendingBands.fetch_sub(1, std::memory_order_acq_rel) == 1) g_pendingBands.notify_all();
}

// Hands a wake to a worker; false when it has ended. The caller holds g_postMutex.
bool HandWake(Worker& w) {
  // Counted first: the worker may finish the wake as soon as it is handed over.
  g_pendingBands.fetch_add(1, std::memory_order_acq_rel);
  BusyCount().fetch_add(1, std::memory_order_acq_rel);
  int32_t n = w.wakes.load(std::memory_order_acquire);
  do {
    if (n < 0) {
      g_pendingBands.fetch_sub(1, std::memory_order_acq_rel);
      BusyCount().fetch_sub(1, std::memory_order_acq_rel);
      return false;
    }
  } while (!w.wakes.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_acquire));
  g_started.fetch_add(1, std::memory_order_relaxed);
  w.start.release();
  return true;
}

// How long a worker that has finished keeps looking for its next wake before it sleeps. Posts come in runs (the
// layers of one frame, a series of CG commands), and a sleeping thread takes tens of microseconds to wake (more on
// a virtual machine), longer than a small post takes; a short watch costs little when no post follows.
constexpr auto kWorkerWatch = std::chrono::microseconds(50);

bool TakeWakeWatching(Worker* w) {
  const auto until = std::chrono::steady_clock::now() + kWorkerWatch;
  do {
    for (int i = 0; i < 32; ++i) {
      if (w->start.try_acquire()) return true;
      CpuRelax();
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

void PixelWorkerMain(Worker* w) {
  SetThreadFloatMode();
  for (;;) {
    if (!TakeWakeWatching(w)) w->start.acquire();
    w->wakes.fetch_sub(1, std::memory_order_acq_rel);
    if (AbortRequested() || g_stopping.load(std::memory_order_acquire)) {
      // Ends without running the job it was woken for; the wakes handed to it and not taken end with it.
      const int32_t untaken = w->wakes.exchange(-1, std::memory_order_acq_rel);
      for (int32_t i = 0; i <= untaken; ++i) FinishBand();
      return;
    }
    RunPieces(w->index);
    FinishBand();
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
    w->index = i;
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
  for (int i = 0; i < g_workerCount; ++i) HandWake(*g_workers[i]);
  // Every worker still running wakes, sees the flag and ends, finishing each wake it was handed.
  WaitForZero(g_pendingBands);
  for (int i = 0; i < g_workerCount; ++i) {
    if (g_workers[i]->thread.joinable()) g_workers[i]->thread.join();
    g_workers[i].reset();
  }
  g_workerCount = 0;
  g_stopping.store(false, std::memory_order_release);
}

void ResetPixelWorkersForTests() {
  StopPixelWorkers();
  g_started.store(0);
  g_done.store(0);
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
  const int threads = g_workerCount + 1;  // the workers and the poster
  g_post.kind = kind;
  g_post.params = params;
  // Each piece takes half of an even share of the rows left, down to the smallest piece.
  const int32_t smallest = std::max<int32_t>(1, rowCount / (threads * kSmallestShare));
  int32_t pieceCount = 0;
  for (int32_t at = firstRow, left = rowCount; left > 0; ++pieceCount) {
    int32_t rows = std::max(smallest, static_cast<int32_t>((int64_t{left} + 2 * threads - 1) / (2 * threads)));
    if (pieceCount == kMaxPieces - 1 || rows > left) rows = left;
    g_post.pieceStart[pieceCount] = at;
    at += rows;
    left -= rows;
    g_post.pieceStart[pieceCount + 1] = at;
  }
  g_piecesLeft.store(pieceCount, std::memory_order_relaxed);
  ++g_postNumber;
  g_claim.store(uint64_t{g_postNumber} << 32 | static_cast<uint64_t>(pieceCount) << 16, std::memory_order_release);
  // No more workers are woken than there are pieces for them.
  const int wanted = std::min<int>(g_workerCount, pieceCount);
  bool missing = false;  // a worker that ended on the abort flag
  for (int i = 0; i < wanted; ++i) missing = !HandWake(*g_workers[i]) || missing;
  RunPieces(g_workerCount);
  WaitForZero(g_piecesLeft);
  // On the abort flag every woken worker ends: the post returns once they all have.
  if (AbortRequested()) WaitForZero(g_pendingBands);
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
