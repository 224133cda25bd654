// The events of the file request hand-over: automatic-reset events for one requester and the I/O thread. A
// request is usually answered within microseconds while a sleeping thread takes tens of microseconds to wake, so
// a waiter polls the flag for a short while before it sleeps on it.
//
// A waiter that has just woken the other side sleeps at once instead: the woken thread is often queued on the
// waker's own processor, and a poll there would only hold it off until the poll ends. Set therefore tells whether
// it woke a sleeper.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class HandOverEvent {
 public:
  static constexpr std::chrono::microseconds kSpin{100};

  explicit HandOverEvent(bool initiallySet) : state_(initiallySet ? 1u : 0u) {}
  HandOverEvent(const HandOverEvent&) = delete;
  HandOverEvent& operator=(const HandOverEvent&) = delete;

  // Sets the event; true when a waiter was asleep on it (or about to sleep) and has been woken.
  bool Set() {
    // Both sides use sequentially consistent order: either the waiter sees the new state before it sleeps, or
    // this sees the waiter's count and wakes it.
    state_.store(1);
    if (sleepers_.load() == 0) return false;
    state_.notify_all();
    return true;
  }
  void Reset() { state_.store(0); }
  bool IsSet() const { return state_.load(std::memory_order_acquire) != 0; }
  // Threads asleep in Wait (or about to sleep there).
  uint32_t Sleepers() const { return sleepers_.load(); }
  // Takes the event if it is set.
  bool TryTake() {
    uint32_t expected = 1;
    return state_.load(std::memory_order_relaxed) == 1 &&
           state_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel, std::memory_order_relaxed);
  }
  // Waits until the event is set and takes it, polling for `spin` before each sleep.
  void Wait(std::chrono::microseconds spin = kSpin) {
    for (;;) {
      if (spin.count() > 0) {
        const auto until = std::chrono::steady_clock::now() + spin;
        do {
          for (int i = 0; i < 64; ++i) {
            if (TryTake()) return;
            CpuRelax();
          }
        } while (std::chrono::steady_clock::now() < until);
      }
      sleepers_.fetch_add(1);
      if (state_.load() == 0) state_.wait(0);
      sleepers_.fetch_sub(1);
      if (TryTake()) return;
    }
  }

 private:
  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::atomic<uint32_t> state_;
  std::atomic<uint32_t> sleepers_{0};
};
