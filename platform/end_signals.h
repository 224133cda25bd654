// The signals that ask a run to end: SIGTERM (a logout, `kill`), SIGHUP (the terminal went away) and SIGINT
// (Ctrl+C). The run ends as a closed window ends it, so its threads stop and its lock files go; then the process
// ends by the signal, as a parent expects of a program it asked to stop.
//
// The handler only notes the first signal and writes a byte into a pipe. A thread of its own reads the pipe and runs
// the program's answer there, where taking locks and posting messages is allowed.
//
// That orderly end has a bound: a run still there `orderlyEndMs` after the first signal (a thread stuck in a library
// that nothing can wake), or one that gets a second signal, ends by force at once: the files registered below are
// removed, the programs registered below are killed, and the process ends by the signal, wherever its threads are.
#pragma once

#include <functional>
#include <string>

namespace plat {

// How long the orderly end may take after the first end signal.
inline constexpr int kOrderlyEndMs = 2000;

// Installs the handlers and starts the watching thread; `onSignal` runs on that thread for the first signal only.
// A signal the program was started with ignored (nohup, a background job's Ctrl+C) stays ignored. False when the
// pipe or the thread could not be made (the signals then keep their default action).
bool CatchEndSignals(std::function<void(int)> onSignal, int orderlyEndMs = kOrderlyEndMs);
// The first end signal received since the handlers were installed, or 0.
int EndSignalReceived();
// Stops and joins the watching thread, and with it the bound of the orderly end. The handlers stay: a first signal
// after this is only noted, a second one still ends the process by force.
void StopWatchingEndSignals();
// Ends the process by `sig`, as the signal's default action would (the parent sees it killed by the signal).
[[noreturn]] void EndBySignal(int sig);

// Files that must not outlive the run even when its end is forced: the lock files, the window marker, a temporary
// file being written. Each is removed once, by its owner or by a forced end, never by both: a name that the owner
// has let go of may already be another copy's file.
// The file's slot, or -1 when all are taken (its owner alone removes it then).
int AddEndFile(const std::string& path);
// Removes the file now, unless a forced end has taken it on, and frees its slot (-1: only removes the file).
void RemoveEndFile(int slot, const std::string& path);
// Frees the slot and leaves the file (it was renamed into place, or its name is no longer ours).
void ForgetEndFile(int slot);

// A write the player cannot afford to lose (a save being written and renamed into place) holds off the forced end
// of a second signal until it is done: a logout sends its signals one right after the other, and the save that was
// under way when they came is kept. The bound of the orderly end still applies, so a write that hangs cannot hold
// the run. Hold and release in pairs, on the writing thread.
void HoldForcedEnd();
void ReleaseForcedEnd();

// Programs that end with the run (a dialog program, a helper it asked something), each in a process group of its
// own: a forced end kills their groups. The group's slot, or -1 when all are taken.
int AddEndProcessGroup(int group);
// Frees the slot before the group's leader is reaped (its id may be another process's after that).
void RemoveEndProcessGroup(int slot);

}  // namespace plat
