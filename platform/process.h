// Starting other programs (restart, the settings tool, text editors): always an argument vector, never a shell.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Starts `argv[0]` (a path, or a name looked up in PATH) with the arguments, detached; does not wait.
// Returns false when the program could not be started.
bool StartProcess(const std::vector<std::string>& argvUtf8);
// Starts a child that this process waits for: `argv[0]` a path, the environment ours plus `extraEnv`
// ("NAME=value"). The child's id, or -1.
int StartChildProcess(const std::vector<std::string>& argvUtf8, const std::vector<std::string>& extraEnv);
// Whether the child has ended (reaped then, its exit status in `exitCode`); false while it runs.
bool ChildProcessEnded(int pid, int& exitCode);
// Ends a child that is still running (SIGKILL) and reaps it.
void KillChildProcess(int pid);
// The running executable's own path (UTF-8).
std::string SelfExecutablePath();
// The program associated with text files for editing ($VISUAL, else $EDITOR), or empty.
std::string TextEditorProgram();
// Splits a parameter text into arguments: blanks separate, double quotes group (and are removed).
std::vector<std::string> SplitParameters(const std::string& params);

}  // namespace plat
