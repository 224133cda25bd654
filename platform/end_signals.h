// The signals that ask a run to end: SIGTERM (a logout, `kill`), SIGHUP (the terminal went away) and SIGINT
// (Ctrl+C). The run ends as a closed window ends it, so its threads stop and its lock files go; then the process
// ends by the signal, as a parent expects of a program it asked to stop.
//
// The handler only notes the first signal and writes a byte into a pipe. A thread of its own reads the pipe and runs
// the program's answer there, where taking locks and posting messages is allowed.
#pragma once

#include <functional>

namespace plat {

// Installs the handlers and starts the watching thread; `onSignal` runs on that thread for the first signal only.
// A signal the program was started with ignored (nohup, a background job's Ctrl+C) stays ignored. False when the
// pipe or the thread could not be made (the signals then keep their default action).
bool CatchEndSignals(std::function<void(int)> onSignal);
// The first end signal received since the handlers were installed, or 0.
int EndSignalReceived();
// Stops and joins the watching thread. The handlers stay: a signal after this is still only noted.
void StopWatchingEndSignals();
// Ends the process by `sig`, as the signal's default action would (the parent sees it killed by the signal).
[[noreturn]] void EndBySignal(int sig);

}  // namespace plat
