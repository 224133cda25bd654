#include "platform/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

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

// A byte that is no signal number: it tells the watching thread to end.
constexpr unsigned char kStopByte = 0;

// The watching thread, stopped at the latest when the program ends (a thread left running would end it badly).
struct Watcher {
  std::thread thread;
  void Stop() {
    if (!thread.joinable()) return;
    const unsigned char stop = kStopByte;
    // The pipe holds at most the bytes of signals not yet read; the thread empties it, so the byte gets in.
    while (write(g_writeFd, &stop, 1) != 1 && (errno == EAGAIN || errno == EINTR)) usleep(1000);
    thread.join();
  }
  ~Watcher() { Stop(); }
} g_watcher;

extern "C" void OnEndSignal(int sig) {
  const int saved = errno;
  int none = 0;
  g_first.compare_exchange_strong(none, sig);
  const unsigned char byte = static_cast<unsigned char>(sig);
  // A full pipe drops the byte: the watching thread has one to read already.
  [[maybe_unused]] const ssize_t n = write(g_writeFd, &byte, 1);
  errno = saved;
}

void Watch() {
  SetThreadFloatMode();
  bool answered = false;
  for (;;) {
    unsigned char byte = kStopByte;
    const ssize_t n = read(g_readFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kStopByte) return;
    // A second signal while the run ends changes nothing: the first one's answer is under way.
    if (!answered) {
      answered = true;
      g_onSignal(byte);
    }
  }
}

}  // namespace

bool CatchEndSignals(std::function<void(int)> onSignal) {
  if (g_writeFd >= 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Only the write end is non-blocking: the handler must never wait, the thread waits for the next byte.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  g_readFd = fds[0];
  g_writeFd = fds[1];
  g_onSignal = std::move(onSignal);
  g_watcher.thread = std::thread(Watch);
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

}  // namespace plat
