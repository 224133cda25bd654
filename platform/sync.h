// Locks, events and the abort flag shared by every thread of the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// 1 while the critical sections exist. Entering and leaving a CriticalSection is skipped while it is 0, so code
// that runs before the locks are made or after they are deleted (the debug log, early errors) needs no lock.
extern std::atomic<int> g_LocksReady;

// The stop signal of every worker thread and of the frame tick. Set by a fatal error report, the quit request,
// the end command, a failed file read, a failed GPU start and the shutdown; never cleared during a run (tests
// may reset it between cases through ResetAbortForTests).
extern std::atomic<uint8_t> g_AbortAll;

inline bool AbortRequested() { return g_AbortAll.load(std::memory_order_acquire) != 0; }
inline void SetAbortAll() { g_AbortAll.store(1, std::memory_order_release); }
void ResetAbortForTests();

// A recursive lock that does nothing while g_LocksReady is 0.
class CriticalSection {
 public:
  void Enter();
  void Leave();

 private:
  std::recursive_mutex mutex_;
  // Whether the matching Enter really locked: a lock entered before g_LocksReady rose must not be released.
  thread_local static int skipDepth_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

// A Windows-style event: manual reset (stays set until Reset) or automatic reset (one waiter takes it).
class Event {
 public:
  explicit Event(bool manualReset = false, bool initialState = false)
      : manual_(manualReset), signaled_(initialState) {}

  // Sets the event; true when a thread was asleep in one of the waits below and has been woken.
  bool Set();
  void Reset();
  bool IsSet() const;
  // Threads asleep in the waits below.
  int Sleepers() const;

  // Waits until the event is set. Returns true when it was taken, false on timeout. A timeout of -1 waits forever.
  bool Wait(int64_t timeoutMs = -1);
  // The same with a deadline, for waits shorter than a millisecond.
  bool WaitUntilTime(std::chrono::steady_clock::time_point deadline);

  // Waits until the event is set, or g_AbortAll is set, or `peerAlive` (when given) becomes false. Returns true
  // only when the event was taken; a waiter never hangs on a thread that has ended.
  bool WaitOrAbort(const std::atomic<bool>* peerAlive = nullptr);

 private:
  bool TakeLocked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  const bool manual_;
  bool signaled_;
  int sleepers_ = 0;  // threads inside a wait of the condition variable
};

// A wake-up flag that one thread sleeps on with a timeout. The sleep is a single system call and waking from it
// takes no lock again: a loop that sleeps every frame pays for a mutex and condition variable pair a second system
// call per frame (the mutex is marked contended after the wait, so its unlock always calls into the kernel).
class WakeFlag {
 public:
  // Wakes the waiter; with none waiting, the next wait returns at once.
  void Set();
  // Sleeps until the flag is set or `timeoutMs` has passed; true (and the flag cleared) when it was set.
  bool WaitFor(int64_t timeoutMs);

 private:
  std::atomic<uint32_t> word_{0};
};

// Sets the floating-point mode of the calling thread (flush denormals to zero, denormals are zero). Every engine
// thread calls it first.
void SetThreadFloatMode();

// The processor the calling thread runs on now (-1 when the system does not say). A thread that polls for another
// one's answer uses it to keep off the processor where that thread waits to run.
int CurrentProcessor();
