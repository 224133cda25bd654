#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/end_signals.h"
#include "platform/file_association.h"
#include "platform/sync.h"

extern char** environ;

namespace plat {

namespace {

// The signals that IgnoreWriteSignals turns off in this process, reset to their defaults for a started program
// (an ignored signal would stay ignored across exec).
struct DefaultSignalsAttr {
  posix_spawnattr_t attr;
  DefaultSignalsAttr() {
    posix_spawnattr_init(&attr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &set);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  ~DefaultSignalsAttr() { posix_spawnattr_destroy(&attr); }
  DefaultSignalsAttr(const DefaultSignalsAttr&) = delete;
  DefaultSignalsAttr& operator=(const DefaultSignalsAttr&) = delete;
};

}  // namespace

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > 2) close(opened);
  }
}

bool StartProcess(const std::vector<std::string>& argvUtf8) {
  if (argvUtf8.empty() || argvUtf8[0].empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A double fork keeps the started program from becoming our zombie: the middle child spawns and exits.
  pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    setsid();
    pid_t pid;
    DefaultSignalsAttr defaults;
    int rc = posix_spawnp(&pid, argv[0], nullptr, &defaults.attr, argv.data(), environ);
    _exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int StartChildProcess(const std::vector<std::string>& argvUtf8, const std::vector<std::string>& extraEnv) {
  if (argvUtf8.empty() || argvUtf8[0].empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) env.push_back(*e);
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  DefaultSignalsAttr defaults;
  if (posix_spawn(&pid, argv[0], nullptr, &defaults.attr, argv.data(), env.data()) != 0) return -1;
  return static_cast<int>(pid);
}

bool ChildProcessEnded(int pid, int& exitCode) {
  int status = 0;
  const pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  if (r == 0) return false;
  exitCode = r < 0 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return true;
}

void KillChildProcess(int pid) {
  int code = 0;
  if (ChildProcessEnded(pid, code)) return;
  kill(static_cast<pid_t>(pid), SIGKILL);
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
}

bool DrainPipe(int fd, std::string& output, size_t maxOutput) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      output.append(buf, std::min(static_cast<size_t>(n), maxOutput - std::min(maxOutput, output.size())));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

namespace {

// Whether the child has ended, looked at without reaping it: while it is not reaped, its id still names its process
// group, so the group can be ended without hitting a process that reused the id. -1: it is no child of ours any more.
int ChildState(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == EINTR ? 0 : -1;
  return info.si_pid == pid ? 1 : 0;
}

}  // namespace

int StartSocketProgram(const std::string& program, const std::vector<std::string>& argvUtf8, int fd) {
  if (program.empty() || argvUtf8.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  DefaultSignalsAttr defaults;
  posix_spawnattr_setpgroup(&defaults.attr, 0);
  posix_spawnattr_setflags(&defaults.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &defaults.attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<int>(pid) : -1;
}

void KillChildProcessGroup(int pid) {
  // Killed while it is not reaped: its id still names its group.
  if (ChildState(static_cast<pid_t>(pid)) >= 0) kill(-static_cast<pid_t>(pid), SIGKILL);
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
}

bool RunProgramForOutput(const std::vector<std::string>& argvUtf8, std::string& output, int& exitCode,
                         const std::function<void()>& whileWaiting, size_t maxOutput, bool endOnAbort,
                         uint32_t timeoutMs) {
  output.clear();
  exitCode = -1;
  if (argvUtf8.empty() || argvUtf8[0].empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // The reading end never blocks: a helper's helper may keep the pipe open long after the program has ended.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  // A program we may have to end gets a process group of its own, so that whatever it started ends with it (a
  // shell script's commands, a helper left running in the background). One we always wait for stays in ours and
  // gets the terminal's signals with us.
  const bool ownGroup = endOnAbort || timeoutMs != 0;
  DefaultSignalsAttr defaults;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&defaults.attr, 0);
    posix_spawnattr_setflags(&defaults.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  const int rc = posix_spawnp(&pid, argv[0], &actions, &defaults.attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  // A run ended by force ends the group too, as its orderly end would.
  const int endGroup = ownGroup ? AddEndProcessGroup(pid) : -1;
  bool open = true, killed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int state = 0;
  while ((state = ChildState(pid)) == 0) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, open ? 1 : 0, 20) > 0) open = DrainPipe(fds[0], output, maxOutput);
    // The program is shutting down: nobody will read the answer, and the thread must not stay behind.
    if (!killed && ((endOnAbort && AbortRequested()) || (timeoutMs && std::chrono::steady_clock::now() >= deadline))) {
      kill(-pid, SIGKILL);
      killed = true;
    }
    // Asked to end (a logout, Ctrl+C, kill): also a program we would wait for through the shutdown (a box that
    // tells the player something) goes, or the run would wait for a player who is gone.
    if (!killed && EndSignalReceived()) {
      kill(ownGroup ? -pid : pid, SIGKILL);
      killed = true;
    }
    if (whileWaiting) whileWaiting();
  }
  // What the program left running ends with it; then what it wrote just before it ended.
  RemoveEndProcessGroup(endGroup);
  int status = 0;
  if (state == 1) {
    if (ownGroup) kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (open) DrainPipe(fds[0], output, maxOutput);
  close(fds[0]);
  if (state == 1)
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
  return true;
}

bool ProgramInPath(const std::string& name) { return !FindProgramInPath(name).empty(); }

std::string FindProgramInPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string all = path;
  size_t i = 0;
  while (i <= all.size()) {
    size_t j = all.find(':', i);
    if (j == std::string::npos) j = all.size();
    std::string full = j > i ? all.substr(i, j - i) : std::string(1, '.');
    i = j + 1;
    full.push_back('/');
    full.append(name);
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

bool OpenWebAddress(const std::string& addressUtf8) {
  auto startsWithNoCase = [&](const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    if (addressUtf8.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(addressUtf8[i])) != prefix[i]) return false;
    return true;
  };
  // Anything else (a file, a program, a "file:" address) would let a script start programs on the machine.
  if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return false;
  return StartProcess({"xdg-open", addressUtf8});
}

namespace {

// Endings of programs, scripts, packages and launchers: what a desktop (or Wine behind it) starts when asked to open.
constexpr const char* kRunnableEndings[] = {
    // Windows programs, installers, shortcuts and scripts
    "exe", "bat", "cmd", "com", "scr", "lnk", "pif", "msi", "msp", "cpl", "hta", "vbs", "vbe", "js", "jse", "wsf",
    "wsh", "ps1", "psm1", "reg", "msc", "application", "gadget",
    // desktop launchers, scripts and programs
    "desktop", "sh", "bash", "zsh", "csh", "ksh", "fish", "command", "py", "pyw", "pyc", "pyo", "pl", "pm", "rb", "php",
    "lua", "tcl", "jar", "run", "bin", "elf", "out", "x86", "x86_64", "so", "ko",
    // packages and bundles that install or run programs
    "appimage", "deb", "rpm", "snap", "flatpak", "flatpakref", "flatpakrepo", "apk",
    // launchers and shortcuts of other desktops, Java Web Start, Windows' web shortcuts and ClickOnce
    "kdelnk", "jnlp", "url", "appref-ms"};

// The types a desktop runs rather than shows (as its own type database names them, aliases included): launchers,
// programs, installers and packages, scripts, Java programs, Windows shortcuts.
constexpr const char* kRunnableTypes[] = {
    // launchers
    "application/x-desktop", "application/x-kdelnk", "application/x-gnome-app-info",
    // programs
    "application/x-executable", "application/x-pie-executable", "application/x-sharedlib", "application/x-mach-binary",
    "application/x-ms-dos-executable", "application/x-msdownload", "application/x-dosexec",
    "application/x-msdos-program", "application/vnd.microsoft.portable-executable", "application/x-ms-ne-executable",
    "application/x-appimage", "application/vnd.appimage", "application/x-iso9660-appimage",
    // installers and packages
    "application/x-msi", "application/x-ms-application", "application/vnd.debian.binary-package", "application/x-deb",
    "application/x-debian-package", "application/x-rpm", "application/x-redhat-package-manager", "application/vnd.snap",
    "application/vnd.flatpak", "application/vnd.flatpak.ref", "application/vnd.flatpak.repo",
    "application/vnd.android.package-archive",
    // scripts
    "application/x-shellscript", "text/x-shellscript", "application/x-sh", "text/x-sh", "application/x-csh",
    "text/x-csh", "application/x-perl", "text/x-perl", "text/x-python", "text/x-python3", "application/x-python",
    "application/x-python-code", "application/x-ruby", "text/x-ruby", "application/x-php", "text/x-php", "text/x-lua",
    "application/x-tcl", "text/x-tcl", "application/x-bat", "text/x-msdos-batch", "text/x-ms-regedit",
    "application/x-vbscript", "text/vbscript", "text/x-vbscript", "application/javascript", "text/javascript",
    "application/x-javascript", "application/hta",
    // Java programs
    "application/x-java-archive", "application/java-archive", "application/x-jar", "application/x-java",
    "application/x-java-applet", "application/x-java-jnlp-file",
    // Windows shortcuts
    "application/x-ms-shortcut", "application/x-mswinurl"};

// How programs, scripts, launchers and shortcuts begin.
constexpr std::string_view kRunnableHeads[] = {"#!",
                                               "\x7f"
                                               "ELF",
                                               "MZ",
                                               "[Desktop Entry]",
                                               "[Desktop Action",
                                               "[KDE Desktop Entry]",
                                               "[InternetShortcut]"};

bool IsRunnableType(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Every type Wine registers for a Windows file it runs.
  if (type.starts_with("application/x-wine-extension-")) return true;
  for (const char* t : kRunnableTypes)
    if (type == t) return true;
  return false;
}

bool HasRunnableEnding(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ending = path.substr(dot + 1);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* e : kRunnableEndings)
    if (ending == e) return true;
  return false;
}

}  // namespace

bool DesktopMayRun(const std::string& diskUtf8) {
  struct stat st;
  if (stat(diskUtf8.c_str(), &st) != 0) return HasRunnableEnding(diskUtf8);
  if (S_ISDIR(st.st_mode)) return false;
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  if (HasRunnableEnding(diskUtf8)) return true;
  char real[PATH_MAX];
  if (realpath(diskUtf8.c_str(), real) && HasRunnableEnding(real)) return true;
  // Without a telling name the desktop looks at the first bytes: a script's "#!", a Linux or a Windows program's
  // header, a launcher's or a Windows shortcut's first line.
  char head[32] = {};
  const int fd = open(diskUtf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  const std::string_view first(head, n > 0 ? static_cast<size_t>(n) : 0);
  for (std::string_view runs : kRunnableHeads)
    if (first.starts_with(runs)) return true;
  // Last, what the desktop itself takes the file for. When it cannot tell (no xdg-mime, no answer in time), the
  // name and the first bytes above have decided.
  return IsRunnableType(DesktopFileType(diskUtf8));
}

bool IsUserAdmin() { return geteuid() == 0; }

std::string SelfExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

std::string TextEditorProgram() {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::vector<std::string> parts = SplitParameters(v);
      if (!parts.empty()) return parts[0];
    }
  }
  return {};
}

std::vector<std::string> SplitParameters(const std::string& params) {
  std::vector<std::string> out;
  std::string cur;
  bool inQuote = false, have = false;
  for (char c : params) {
    if (c == '"') {
      inQuote = !inQuote;
      have = true;
    } else if ((c == ' ' || c == '\t') && !inQuote) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

}  // namespace plat
