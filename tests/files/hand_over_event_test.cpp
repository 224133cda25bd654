// The file hand-over's event: a set tells whether it woke a sleeper, and no wake is lost whether the waiter polls
// first or sleeps at once.
#include "files/hand_over_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Whether a thread comes to sleep on `event`.
bool SleeperArrives(const HandOverEvent& event) {
  return WaitUntil([&] { return event.Sleepers() != 0; });
}

// Ends the process when a hand-over hangs, so that a lost wake shows as a failure, not as a stuck suite.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          const auto until = std::chrono::steady_clock::now() + limit;
          while (!done_.load())
            if (std::chrono::steady_clock::now() > until) {
              std::fprintf(stderr, "a hand-over hung\n");
              std::abort();
            } else {
              std::this_thread::sleep_for(10ms);
            }
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(HandOverEvent, SetTellsWhetherItWokeASleeper) {
  HandOverEvent event(false);
  EXPECT_FALSE(event.Set());  // nobody waits
  EXPECT_TRUE(event.TryTake());
  EXPECT_FALSE(event.TryTake());
  for (auto spin : {0us, 100us}) {
    SCOPED_TRACE(spin.count());
    std::thread waiter([&] { event.Wait(spin); });
    ASSERT_TRUE(SleeperArrives(event));
    EXPECT_TRUE(event.Set());
    waiter.join();
    EXPECT_FALSE(event.IsSet());  // the waiter took it
    EXPECT_EQ(event.Sleepers(), 0u);
  }
  // A set that comes first is taken without sleeping, by a waiter that polls and by one that does not.
  for (auto spin : {0us, 100us}) {
    event.Set();
    event.Wait(spin);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Sleepers(), 0u);
  }
}

// A requester and a worker hand a job back and forth as the file hand-over does: each sleeps at once after it woke
// the other side and polls first otherwise. Pauses of varied length find the worker both awake and asleep.
TEST(HandOverEvent, JobsHandedBackAndForthLoseNoWake) {
  Watchdog watchdog(120s);
  HandOverEvent job(false), done(false);
  constexpr int kRounds = 3000;
  std::atomic<int> served{0};
  std::thread worker([&] {
    bool woke = false;
    for (int i = 0; i < kRounds; ++i) {
      job.Wait(woke ? 0us : HandOverEvent::kSpin);
      served.fetch_add(1);
      woke = done.Set();
    }
  });
  int woken = 0;
  for (int i = 0; i < kRounds; ++i) {
    if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 7)));
    const bool wokeWorker = job.Set();
    woken += wokeWorker ? 1 : 0;
    done.Wait(wokeWorker ? 0us : 1000us);
    ASSERT_EQ(served.load(), i + 1);
  }
  worker.join();
  EXPECT_GT(woken, 0);
}

}  // namespace
