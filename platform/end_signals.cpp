#include "platform/end_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/reset_for_tests.h"
#include "platform/sync.h"

namespace plat {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler: only lock-free atomics and write() may be used there.
std::atomic<int> g_first{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The pipe's write end is never closed once made: a handler running late must never write into a descriptor that
// has been given to another file meanwhile.
int g_readFd = -1;
int g_writeFd = -1;
std::function<void(int)> g_onSignal;
// The process whose run the handlers end; a child forked from it has none.
pid_t g_ownerPid = 0;

// The files a forced end removes. A slot is taken by its owner (filling, then live) and claimed once, either by its
// owner's removal or by the forced end; the forced end may run in the handler, so only atomics guard them.
enum : int { kSlotFree, kSlotFilling, kSlotLive, kSlotClaimed };
constexpr int kEndFileSlots = 16;
std::atomic<int> g_endFileState[kEndFileSlots];
char g_endFilePath[kEndFileSlots][PATH_MAX];
std::atomic<bool> g_forcing{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The process groups a forced end kills, claimed the same way.
constexpr int kEndGroupSlots = 16;
std::atomic<int> g_endGroupState[kEndGroupSlots];
int g_endGroup[kEndGroupSlots];
// Writes under way that a second signal waits for, and that signal once it came (0: none).
std::atomic<int> g_heldWrites{0};
std::atomic<int> g_insisted{0};
const StartValues kStart(PlatformStartValues(), g_endFileState, g_endGroupState, g_forcing, g_heldWrites,
                         g_insisted);

// Ends the process by `sig` through the signal's default action. Safe in a signal handler.
[[noreturn]] void RaiseWithDefaultAction(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Only a signal whose default is to go on (none of the end signals) comes back here.
  _exit(128 + sig);
}

// Removes the registered files and ends the process by `sig` at once. Safe in a signal handler and while other
// threads hold any lock: no lock, no allocation, no stdio (a stuck thread may hold a stream's lock).
[[noreturn]] void ForceEnd(int sig) {
  g_forcing.store(true);
  for (int i = 0; i < kEndFileSlots; ++i) {
    int live = kSlotLive;
    if (g_endFileState[i].compare_exchange_strong(live, kSlotClaimed)) unlink(g_endFilePath[i]);
  }
  for (int i = 0; i < kEndGroupSlots; ++i) {
    int live = kSlotLive;
    if (g_endGroupState[i].compare_exchange_strong(live, kSlotClaimed)) kill(-g_endGroup[i], SIGKILL);
  }
  RaiseWithDefaultAction(sig);
}

// A byte that is no signal number: it tells the watching thread to end.
constexpr unsigned char kStopByte = 0;

// The watching thread, stopped at the latest when the program ends (a thread left running would end it badly).
// The answer to the first signal runs on a thread of its own, so that the bound holds even when the answer hangs.
struct Watcher {
  std::thread thread;
  std::thread answer;
  void Stop() {
    if (thread.joinable()) {
      const unsigned char stop = kStopByte;
      // The pipe holds at most the bytes of signals not yet read; the thread empties it, so the byte gets in.
      while (write(g_writeFd, &stop, 1) != 1 && (errno == EAGAIN || errno == EINTR)) usleep(1000);
      thread.join();
    }
    if (answer.joinable()) answer.join();
  }
  ~Watcher() { Stop(); }
} g_watcher;

extern "C" void OnEndSignal(int sig) {
  const int saved = errno;
  // A child that has not set its own signals yet (between fork and exec) takes the signal's default action.
  if (getpid() != g_ownerPid) {
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
    return;
  }
  int none = 0;
  // A second end signal: the player or the system insists, and a run stuck anywhere must go now, once a save
  // under way is in place (the writer ends the run then).
  if (!g_first.compare_exchange_strong(none, sig)) {
    g_insisted.store(sig);
    if (g_heldWrites.load() == 0) ForceEnd(sig);
  }
  const unsigned char byte = static_cast<unsigned char>(sig);
  // A full pipe drops the byte: the watching thread has one to read already.
  [[maybe_unused]] const ssize_t n = write(g_writeFd, &byte, 1);
  errno = saved;
}

void Watch(int orderlyEndMs) {
  SetThreadFloatMode();
  bool answered = false;
  std::chrono::steady_clock::time_point deadline{};
  for (;;) {
    int timeout = -1;
    if (answered) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      // The orderly end is overdue: something holds it that nothing can wake.
      if (left <= 0) ForceEnd(g_first.load());
      timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    pollfd p{g_readFd, POLLIN, 0};
    const int r = poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return;
    if (r == 0) continue;
    unsigned char byte = kStopByte;
    const ssize_t n = read(g_readFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kStopByte) return;
    // Later bytes are the second signal's, whose handler has ended the process already.
    if (!answered) {
      answered = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orderlyEndMs);
      try {
        g_watcher.answer = std::thread(
            [](int sig) {
              SetThreadFloatMode();
              g_onSignal(sig);
            },
            static_cast<int>(byte));
      } catch (...) {
        g_onSignal(byte);
      }
    }
  }
}

}  // namespace

bool CatchEndSignals(std::function<void(int)> onSignal, int orderlyEndMs) {
  if (g_writeFd >= 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Only the write end is non-blocking: the handler must never wait, the thread waits for the next byte.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  g_readFd = fds[0];
  g_writeFd = fds[1];
  g_onSignal = std::move(onSignal);
  g_ownerPid = getpid();
  g_watcher.thread = std::thread(Watch, orderlyEndMs);
  for (int sig : kEndSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    // Calls that the signal interrupts go on by themselves.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
  return true;
}

int EndSignalReceived() { return g_first.load(); }

void StopWatchingEndSignals() { g_watcher.Stop(); }

void EndBySignal(int sig) {
  std::fflush(nullptr);
  RaiseWithDefaultAction(sig);
}

int AddEndFile(const std::string& path) {
  if (path.empty() || path.size() >= sizeof g_endFilePath[0]) return -1;
  for (int i = 0; i < kEndFileSlots; ++i) {
    int free = kSlotFree;
    if (!g_endFileState[i].compare_exchange_strong(free, kSlotFilling)) continue;
    std::memcpy(g_endFilePath[i], path.c_str(), path.size() + 1);
    g_endFileState[i].store(kSlotLive);
    return i;
  }
  return -1;
}

void RemoveEndFile(int slot, const std::string& path) {
  if (slot >= 0 && slot < kEndFileSlots) {
    int live = kSlotLive;
    if (g_endFileState[slot].compare_exchange_strong(live, kSlotClaimed)) {
      unlink(path.c_str());
      g_endFileState[slot].store(kSlotFree);
      return;
    }
  }
  // Not in a slot (none was free, or the slots were put back for the next test): the owner removes it, unless the
  // forced end has claimed the slots.
  if (!g_forcing.load()) unlink(path.c_str());
}

void ForgetEndFile(int slot) {
  if (slot < 0 || slot >= kEndFileSlots) return;
  int live = kSlotLive;
  g_endFileState[slot].compare_exchange_strong(live, kSlotFree);
}

void HoldForcedEnd() { g_heldWrites.fetch_add(1); }

void ReleaseForcedEnd() {
  // The handler stores the signal before it looks at the count, and the count goes down here before the signal is
  // looked at: one of the two always sees the other.
  if (g_heldWrites.fetch_sub(1) != 1) return;
  if (const int sig = g_insisted.load()) ForceEnd(sig);
}

int AddEndProcessGroup(int group) {
  // Group 1 would be every process the run may signal, and 0 the run's own.
  if (group <= 1) return -1;
  for (int i = 0; i < kEndGroupSlots; ++i) {
    int free = kSlotFree;
    if (!g_endGroupState[i].compare_exchange_strong(free, kSlotFilling)) continue;
    g_endGroup[i] = group;
    g_endGroupState[i].store(kSlotLive);
    return i;
  }
  return -1;
}

void RemoveEndProcessGroup(int slot) {
  if (slot < 0 || slot >= kEndGroupSlots) return;
  int live = kSlotLive;
  g_endGroupState[slot].compare_exchange_strong(live, kSlotFree);
}

}  // namespace plat
