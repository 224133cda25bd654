// The events of the file request hand-over: automatic-reset events for one requester and the I/O thread. A
// request is usually answered within microseconds while a sleeping thread takes tens of microseconds to wake, so
// a waiter polls the flag for a short while before it sleeps on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class HandOverEvent {
 public:
  explicit HandOverEvent(bool initiallySet) : state_(initiallySet ? 1u : 0u) {}
  HandOverEvent(const HandOverEvent&) = delete;
  HandOverEvent& operator=(const HandOverEvent&) = delete;

  void Set() {
    state_.store(1, std::memory_order_release);
    state_.notify_all();
  }
  void Reset() { state_.store(0, std::memory_order_release); }
  bool IsSet() const { return state_.load(std::memory_order_acquire) != 0; }
  // Takes the event if it is set.
  bool TryTake() {
    uint32_t expected = 1;
    return state_.load(std::memory_order_relaxed) == 1 &&
           state_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel, std::memory_order_relaxed);
  }
  // Waits until the event is set and takes it.
  void Wait() {
    for (;;) {
      const auto until = std::chrono::steady_clock::now() + kSpin;
      do {
        for (int i = 0; i < 64; ++i) {
          if (TryTake()) return;
          CpuRelax();
        }
      } while (std::chrono::steady_clock::now() < until);
      state_.wait(0, std::memory_order_acquire);
      if (TryTake()) return;
    }
  }

 private:
  static constexpr auto kSpin = std::chrono::microseconds(100);
  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::atomic<uint32_t> state_;
};
