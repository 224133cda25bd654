// Servers that one test starts for itself and ends with itself: an X server and a PulseAudio sound server, each
// reachable only through a socket in a folder of its own (made with mkdtemp), so that parallel runs never meet and
// no display test sees the game's window. Nothing outlives the object: the server is ended and waited for, and its
// folder removed; nor the test program, if it ends without the object's end (child_spawn.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_spawn.h"
#include "tests/support/temp_dir.h"

// A started child process, ended (SIGTERM, then SIGKILL after a while) and reaped by its destructor.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // Starts `argv` with exactly `env` as its environment; its stdout goes to `stdoutPath` (none: /dev/null), its
  // stderr to `stderrPath`; `keepFd` (when >= 0) stays open in the child as kChildPassedFd.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& stdoutPath,
             const std::string& stderrPath, int keepFd = -1);
  // Ends it: SIGTERM, and SIGKILL when it has not ended within a few seconds; its exit status (-1 for none).
  int Stop();
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// True when `program` is found on PATH.
bool HaveProgram(const std::string& program);

// An Xvfb that picks a free display number itself (-displayfd) and listens on no network port; with a window
// manager (openbox, which gives a new window the focus, so that a game is active and heard) when asked.
class PrivateDisplay {
 public:
  // False with the reason when a server cannot be started; `name()` is ":N" afterwards.
  bool Start(std::string& why, bool windowManager = false);
  const std::string& name() const { return name_; }
  pid_t serverPid() const { return server_.pid(); }
  pid_t managerPid() const { return manager_.pid(); }

 private:
  // Members end in reverse order: the window manager, its server, then the manager's home.
  TempDir home_;
  ChildProcess server_, manager_;
  std::string name_;
};

// A PulseAudio with one null sink "rec" (48 kHz, 16-bit stereo), loading no configuration, reachable only at
// `folder/native`, that never exits on its own while the test runs.
class PrivatePulse {
 public:
  // False with the reason when the server cannot be started or does not take a connection.
  bool Start(std::string& why);
  // What a client's environment needs to reach this server and no other.
  std::vector<std::string> ClientEnv() const;
  // Starts recording the sink's monitor, raw 16-bit stereo at 48 kHz, into `path`.
  bool StartRecording(const std::string& path, std::string& why);
  void StopRecording() { recorder_.Stop(); }
  // What the server has logged so far (its information lines: the streams' buffering among them).
  std::string Log() const;
  const std::string& folder() const { return dir_.path(); }
  pid_t serverPid() const { return server_.pid(); }

 private:
  TempDir dir_;
  ChildProcess server_, recorder_;
};
