/*
 * Runs private Xvfb, openbox and PulseAudio processes for tests through ChildProcess, which starts
 * a child with an exact environment and ends it with SIGTERM, then SIGKILL. Each Start first
 * checks that the program is on PATH and launches it. It then polls until the process's socket or
 * display takes a client, or until the process exits. PrivatePulse also hands out the client
 * environment and runs parec on its sink's monitor.
 */
#include "tests/support/private_servers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/child_spawn.h"
#include "tests/support/wait_until.h"

namespace {

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// True once a connection to the Unix socket at `path` is taken: the server listens.
bool Accepts(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // sa is zeroed and at most sun_path's size minus one bytes are copied, so the path stays
  // terminated; a longer path is cut off.
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

// True once the X server at `display` has taken a client.
bool Answers(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d) XCloseDisplay(d);
  return d != nullptr;
}

// True once a window manager has announced itself on the display's root window.
bool HasWindowManager(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A window manager following EWMH sets this root property to one window; anything else reads as
  // none yet.
  const bool set = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                      &after, &data) == Success &&
                   type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  XCloseDisplay(d);
  return set;
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& stdoutPath, const std::string& stderrPath, int keepFd) {
  pid_ = SpawnChild(argv, env, {.out = stdoutPath, .err = stderrPath, .mode = 0600, .passFd = keepFd});
  return pid_ > 0;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG gives 0 while the child runs, and any result other than its pid counts as still
  // running. Once the child is reaped, pid_ is cleared, so a later Stop returns -1.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

int ChildProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // A server that ignores the request is not waited for long.
  WaitUntil([&] { return (done = waitpid(pid_, &status, WNOHANG)) != 0; }, std::chrono::seconds(5));
  if (done == 0) {
    kill(pid_, SIGKILL);
    done = waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (done <= 0) return -1;
  // Shell-style: the exit code, or 128 plus the signal, e.g. 143 after SIGTERM and 137 after
  // SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool HaveProgram(const std::string& program) {
  const std::string path = EnvValue("PATH");
  size_t start = 0;
  // The `<=` lets a trailing colon give one last, empty segment. Empty segments are skipped rather
  // than read as the working folder, and an empty PATH finds nothing.
  while (start <= path.size()) {
    const size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool PrivateDisplay::Start(std::string& why, bool windowManager) {
  // Without a window manager the list names Xvfb twice, so only Xvfb is checked.
  for (const char* program : {"Xvfb", windowManager ? "openbox" : "Xvfb"}) {
    if (!HaveProgram(program)) {
      why = std::string(program) + " is not installed";
      return false;
    }
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return false;
  }
  const bool started = server_.Start({"Xvfb", "-displayfd", std::to_string(kChildPassedFd), "-screen", "0",
                                      "800x600x24", "-noreset", "-nolisten", "tcp"},
                                     {"PATH=" + EnvValue("PATH")}, "", "/dev/null", fds[1]);
  // The parent's copy of the write end is closed so that read sees end-of-file once Xvfb closes
  // its copy or dies.
  close(fds[1]);
  // The server writes its display number on the pipe as it starts.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  // Reads one byte at a time until a newline, end-of-file, a dead server or kHangLimit. A 100 ms
  // poll timeout only checks that the server is still alive.
  while (started && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      if (!server_.Running()) break;
      continue;
    }
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    why = "Xvfb did not come up";
    server_.Stop();
    return false;
  }
  name_ = ":" + number;
  // The number comes before the server takes clients.
  if (!WaitUntil([&] { return Answers(name_) || !server_.Running(); }) || !Answers(name_)) {
    why = "Xvfb does not answer";
    server_.Stop();
    return false;
  }
  if (!windowManager) return true;
  const std::string h = home_.path();
  // openbox gets a home, XDG folders and a bus address all inside home_, with a bus socket path
  // nothing here creates, so it reads and writes nothing of the user's.
  if (!manager_.Start({"openbox"},
                      {"PATH=" + EnvValue("PATH"), "DISPLAY=" + name_, "HOME=" + h, "XDG_CONFIG_HOME=" + h + "config",
                       "XDG_CACHE_HOME=" + h + "cache", "XDG_DATA_HOME=" + h + "data",
                       "DBUS_SESSION_BUS_ADDRESS=unix:path=" + h + "no-bus"},
                      "", h + "openbox.err") ||
      !WaitUntil([&] { return HasWindowManager(name_) || !manager_.Running(); }) || !HasWindowManager(name_)) {
    why = "openbox did not come up";
    return false;
  }
  return true;
}

bool PrivatePulse::Start(std::string& why) {
  if (!HaveProgram("pulseaudio")) {
    why = "pulseaudio is not installed";
    return false;
  }
  // The server below runs with -n (no default script), and its only modules are the null sink
  // 'rec' and the Unix protocol module with anonymous auth. exit-idle-time -1 and --disallow-exit
  // keep it running.
  const std::string d = dir_.path();
  // Its own home and runtime folder, no D-Bus and no display: it reaches nothing of the machine's.
  const bool started = server_.Start(
      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
       "--disallow-exit", "--log-level=info", "--log-target=file:" + d + "pulse.log",
       "--load=module-null-sink sink_name=rec rate=48000 channels=2 format=s16le",
       "--load=module-native-protocol-unix socket=" + d + "native auth-anonymous=1"},
      {"PATH=" + EnvValue("PATH"), "HOME=" + d, "XDG_RUNTIME_DIR=" + d, "PULSE_RUNTIME_PATH=" + d + "runtime",
       "PULSE_STATE_PATH=" + d + "state", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + d + "no-bus"},
      "", d + "pulse.err");
  if (!started || !WaitUntil([&] { return Accepts(d + "native") || !server_.Running(); }) || !Accepts(d + "native")) {
    why = "PulseAudio did not come up (" + d + "pulse.log)";
    server_.Stop();
    return false;
  }
  return true;
}

std::string PrivatePulse::Log() const {
  std::ifstream f(dir_.path() + "pulse.log");
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// PULSE_CLIENTCONFIG=/dev/null keeps the client from reading any client.conf. The cookie path lies
// in the server's own folder.
std::vector<std::string> PrivatePulse::ClientEnv() const {
  const std::string d = dir_.path();
  return {"PULSE_SERVER=unix:" + d + "native", "PULSE_COOKIE=" + d + "cookie", "PULSE_CLIENTCONFIG=/dev/null"};
}

bool PrivatePulse::StartRecording(const std::string& path, std::string& why) {
  if (!HaveProgram("parec")) {
    why = "parec (pulseaudio-utils) is not installed";
    return false;
  }
  std::vector<std::string> env = ClientEnv();
  env.push_back("PATH=" + EnvValue("PATH"));
  env.push_back("HOME=" + dir_.path());
  // rec.monitor is the monitor source of the null sink, so the file gets whatever is played into
  // 'rec', as raw samples.
  if (!recorder_.Start({"parec", "-d", "rec.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=2"}, env,
                       path, dir_.path() + "parec.err")) {
    why = "parec did not start";
    return false;
  }
  return true;
}
