#include "platform/sync.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "platform/reset_for_tests.h"

std::atomic<int> g_LocksReady{0};
std::atomic<uint8_t> g_AbortAll{0};
const StartValues kStart(PlatformStartValues(), g_LocksReady, g_AbortAll);

void ResetAbortForTests() { g_AbortAll.store(0); }

thread_local int CriticalSection::skipDepth_ = 0;

void CriticalSection::Enter() {
  // Nesting is tracked per thread: a lock that was skipped must not be unlocked on Leave even if the locks were
  // made in between, so skips are counted and matched.
  if (g_LocksReady.load(std::memory_order_acquire) == 0 || skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  mutex_.lock();
}

void CriticalSection::Leave() {
  if (skipDepth_ > 0) {
    --skipDepth_;
    return;
  }
  mutex_.unlock();
}

bool Event::Set() {
  bool sleeping = false;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    signaled_ = true;
    sleeping = sleepers_ > 0;
  }
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
  return sleeping;
}

void Event::Reset() {
  std::lock_guard<std::mutex> lk(mutex_);
  signaled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return signaled_;
}

int Event::Sleepers() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return sleepers_;
}

bool Event::TakeLocked() {
  if (!signaled_) return false;
  if (!manual_) signaled_ = false;
  return true;
}

bool Event::Wait(int64_t timeoutMs) {
  std::unique_lock<std::mutex> lk(mutex_);
  ++sleepers_;
  bool set = true;
  if (timeoutMs < 0)
    cv_.wait(lk, [this] { return signaled_; });
  else
    set = cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return signaled_; });
  --sleepers_;
  return set && TakeLocked();
}

bool Event::WaitUntilTime(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lk(mutex_);
  ++sleepers_;
  const bool set = cv_.wait_until(lk, deadline, [this] { return signaled_; });
  --sleepers_;
  return set && TakeLocked();
}

bool Event::WaitOrAbort(const std::atomic<bool>* peerAlive) {
  // The abort flag and the peer's life are plain atomics, not signalled through this event, so the wait polls
  // them at a short interval.
  std::unique_lock<std::mutex> lk(mutex_);
  for (;;) {
    if (TakeLocked()) return true;
    if (AbortRequested()) return false;
    if (peerAlive && !peerAlive->load(std::memory_order_acquire)) return false;
    ++sleepers_;
    cv_.wait_for(lk, std::chrono::milliseconds(2));
    --sleepers_;
  }
}

void SetThreadFloatMode() {
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ | DAZ
#endif
}

void WakeFlag::Set() {
  if (word_.exchange(1, std::memory_order_release) == 0)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool WakeFlag::WaitFor(int64_t timeoutMs) {
  if (word_.exchange(0, std::memory_order_acquire) != 0) return true;
  if (timeoutMs <= 0) return false;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    // Sleeps only while the word is still 0; a Set in between makes the call return at once.
    const long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_BITSET_PRIVATE, 0u, &deadline,
                           nullptr, FUTEX_BITSET_MATCH_ANY);
    const bool timedOut = r != 0 && errno == ETIMEDOUT;
    if (word_.exchange(0, std::memory_order_acquire) != 0) return true;
    if (timedOut) return false;
  }
}

int CurrentProcessor() { return sched_getcpu(); }
