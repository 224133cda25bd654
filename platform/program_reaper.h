// A program run under a reaper of its own: a desktop tool whose scripts start helpers, some of which leave the
// program's process group or session (setsid), so that ending the group misses them. The reaper is a child process
// that adopts whatever its program leaves behind (a child subreaper) and, once the program has ended, at the limit,
// when the run is ending and when this process dies, ends every process below it before it ends itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Runs `argvUtf8[0]` (a path, or a name looked up in PATH) with the arguments under a reaper and collects what it
// writes to its standard output (at most `maxOutput` bytes are kept); its standard input is /dev/null. Everything it
// started is ended when it ends. It is ended, with all it started, after `limitMs`, when the abort flag rises or an
// end signal comes. False when the program was not found or the reaper could not be started; else the program's exit
// status is in `exitCode` (128 + the signal for a program killed by one, 127 when it could not be run).
bool RunReapedProgramForOutput(const std::vector<std::string>& argvUtf8, std::string& output, int& exitCode,
                               size_t maxOutput, uint32_t limitMs);

// Where the children of a process are read from: the kernel's list of a task's children, or every process's parent
// in /proc (kernels built without that list).
enum class ChildSource { kTaskList, kProcScan };
// Up to `max` ids of the children of process `parent` (its main thread's, for the task list) into `out`; the count,
// or -1 when that source cannot be read. No allocation and no lock: a child forked from a threaded process may call
// it.
int ListChildProcesses(pid_t parent, ChildSource source, pid_t* out, int max);

}  // namespace plat
