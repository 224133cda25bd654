// Starting other programs (restart, the settings tool, text editors): always an argument vector, never a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Writes past the file-size limit or into a closed pipe fail with EFBIG or EPIPE instead of ending the program:
// a save then reports its failure, and a message echoed to a closed stderr still shows its dialog. Programs we
// start get the default handling back.
void IgnoreWriteSignals();
// Opens /dev/null on any of the standard descriptors 0, 1 and 2 that the starter left closed: otherwise the next
// file or display connection takes that number, and a message meant for stderr is written into it.
void OpenMissingStandardStreams();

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
// Starts `program` (looked up in PATH) with the arguments `argvUtf8` (the first is the name it is given) in a process
// group of its own, with `fd` (a socket) as its standard input and output: a program one talks with over a socket.
// The child's id, or -1.
int StartSocketProgram(const std::string& program, const std::vector<std::string>& argvUtf8, int fd);
// Ends a child started in a group of its own together with all it started, and reaps it.
void KillChildProcessGroup(int pid);
// Starts `argv[0]` (looked up in PATH) and waits for it to end, collecting what it writes to its standard output
// (at most `maxOutput` bytes are kept); its standard input is /dev/null. `whileWaiting` runs about every 20 ms
// meanwhile, so the caller's thread can keep its own work going. When the abort flag rises the program is killed,
// unless `endOnAbort` is false (a program that tells the player why the run ends), and so is a program still running
// after `timeoutMs` (0: no limit). A program that may be killed so runs in a process group of its own, which is
// killed whole, also when the program has ended and left something running; the wait never outlasts the program
// for a pipe its helpers still hold. False when the program could not be started; else its exit status is in
// `exitCode` (128 + the signal for a program killed by one).
bool RunProgramForOutput(const std::vector<std::string>& argvUtf8, std::string& output, int& exitCode,
                         const std::function<void()>& whileWaiting = {}, size_t maxOutput = 1 << 20,
                         bool endOnAbort = true, uint32_t timeoutMs = 0);
// Appends what the non-blocking pipe `fd` holds now to `output`, keeping at most `maxOutput` bytes; false once the
// writers have all closed it (or it failed).
bool DrainPipe(int fd, std::string& output, size_t maxOutput);
// Whether a program of that name can be found in PATH (an executable file).
bool ProgramInPath(const std::string& name);
// The path a program name is run from: the name itself when it holds a '/', else the first executable file of that
// name in PATH's folders (an empty entry is the current folder); empty when there is none.
std::string FindProgramInPath(const std::string& name);
// Opens a web address with the desktop's browser (xdg-open); only http and https addresses are passed on. False
// when the address is refused or nothing could be started.
bool OpenWebAddress(const std::string& addressUtf8);
// Whether the desktop would run the file (UTF-8 path on disk) rather than show it: a file with an execute bit, a
// program or script by its name's ending (also the ending of the file a link leads to), one that begins as a script
// or a program does, or one whose type the desktop's database (xdg-mime) names a launcher, program, installer,
// script, Java program or Windows shortcut. Folders, documents and pictures are shown, not run.
bool DesktopMayRun(const std::string& diskUtf8);
// Whether the program runs with the administrator's rights (root).
bool IsUserAdmin();
// The running executable's own path (UTF-8).
std::string SelfExecutablePath();
// The program associated with text files for editing ($VISUAL, else $EDITOR), or empty.
std::string TextEditorProgram();
// Splits a parameter text into arguments: blanks separate, double quotes group (and are removed).
std::vector<std::string> SplitParameters(const std::string& params);

}  // namespace plat
