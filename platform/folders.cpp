#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "base/sjis.h"
#include "platform/end_signals.h"
#include "platform/reset_for_tests.h"
#include "platform/text_convert.h"

namespace plat {
namespace {

std::mutex g_folderMutex;
std::string g_gameDisk;
std::string g_gameEngine;  // lower-cased
std::string g_currentDisk;  // where relative paths start; the game folder until the scripts change it

// Folders mapped besides the game folder: the engine form lower-cased with '\' separators, both ending in their
// separator.
struct MappedFolder {
  std::string engine;
  std::string disk;
};
std::vector<MappedFolder> g_mappedFolders;
const StartValues kStart(PlatformStartValues(), g_gameDisk, g_gameEngine, g_currentDisk, g_mappedFolders);

// The engine form of a folder as the paths are compared: lower-case, '\'-separated, ending in '\'.
std::string EngineFolderKey(const std::string& engineSjis) {
  std::string key = ToLowerSjisCopy(engineSjis);
  ReplaceSjis(key, '/', '\\');
  if (key.empty() || key.back() != '\\') key += '\\';
  return key;
}

// Without HOME (a launcher or service that clears the environment) the account's own home still holds the saves.
// Without either there is no home: empty, and `why` says so. A stand-in under the shared /tmp would let other users
// read and replace the saves (and is lost at the next boot); so would a home every user may write in (HOME=/tmp).
std::string Home(std::string* why = nullptr) {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) {
    if (why) *why = "HOME is not set and the account has no home folder";
    return {};
  }
  struct stat st;
  if (stat(home.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0) {
    if (why) *why = "the home folder \"" + home + "\" is open to every user";
    return {};
  }
  if (why) why->clear();
  return home;
}

std::string Trim(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualFold(const std::string& a, const char* b) {
  size_t n = a.size();
  for (size_t i = 0; i < n; ++i)
    if (b[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return b[n] == '\0';
}

// Finds `component` in folder `dir` ignoring ASCII case; the entry's own spelling, or the component itself.
std::string MatchComponent(const std::string& dir, const std::string& component) {
  std::string full = dir.empty() ? component : (dir == "/" ? "/" + component : dir + "/" + component);
  if (Exists(full)) return component;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return component;
  std::string found = component;
  while (dirent* e = readdir(d)) {
    if (EqualFold(component, e->d_name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

bool IsDiskFolder(const std::string& diskUtf8) {
  struct stat st;
  return stat(diskUtf8.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AppDataFolder() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && *x == '/') return Trim(x);
  const std::string home = Home();
  return home.empty() ? home : home + "/.local/share";
}

std::string HomeFolder() { return Trim(Home()); }

std::string NoHomeReason() {
  std::string why;
  Home(&why);
  return why;
}

std::string DocumentsFolder() {
  const char* x = std::getenv("XDG_DOCUMENTS_DIR");
  if (x && *x == '/') return Trim(x);
  const std::string home = Home();
  return home.empty() ? home : home + "/Documents";
}

void SetGameFolder(const std::string& diskUtf8, const std::string& engineSjis) {
  std::lock_guard<std::mutex> lk(g_folderMutex);
  g_gameDisk = diskUtf8;
  if (!g_gameDisk.empty() && g_gameDisk.back() != '/') g_gameDisk += '/';
  g_gameEngine = ToLowerSjisCopy(engineSjis);
  ReplaceSjis(g_gameEngine, '/', '\\');
  g_currentDisk = g_gameDisk;
  g_mappedFolders.clear();
}

void MapFolder(const std::string& diskUtf8, const std::string& engineSjis) {
  MappedFolder m{EngineFolderKey(engineSjis), diskUtf8};
  if (m.disk.empty() || m.disk.back() != '/') m.disk += '/';
  std::lock_guard<std::mutex> lk(g_folderMutex);
  for (MappedFolder& old : g_mappedFolders) {
    if (old.engine == m.engine) {
      old.disk = m.disk;
      return;
    }
  }
  g_mappedFolders.push_back(std::move(m));
}

bool SetCurrentFolder(const std::string& engineSjis) {
  auto disk = ToDiskPath(engineSjis);
  if (!disk || !IsDiskFolder(*disk)) return false;
  std::string folder = *disk;
  if (folder.back() != '/') folder += '/';
  std::lock_guard<std::mutex> lk(g_folderMutex);
  g_currentDisk = folder;
  return true;
}

std::string CurrentFolderDisk() {
  std::lock_guard<std::mutex> lk(g_folderMutex);
  return g_currentDisk;
}

uint64_t DiskFreeBytes(const std::string& diskUtf8) {
  struct statvfs st;
  if (statvfs(diskUtf8.empty() ? "." : diskUtf8.c_str(), &st) != 0) return 0;
  return uint64_t{st.f_bavail} * st.f_frsize;
}

const std::string& GameFolderDisk() { return g_gameDisk; }

std::optional<std::string> ToDiskPath(const std::string& engineSjis) {
  std::string p = engineSjis;
  std::string rest;
  std::string base;
  {
    std::lock_guard<std::mutex> lk(g_folderMutex);
    std::string lowered = ToLowerSjisCopy(p);
    ReplaceSjis(lowered, '/', '\\');
    // A mapped folder named without its last separator is the folder itself.
    const std::string asFolder = lowered.empty() || lowered.back() == '\\' ? lowered : lowered + '\\';
    size_t matched = 0;
    if (!g_gameEngine.empty() && lowered.compare(0, g_gameEngine.size(), g_gameEngine) == 0) {
      base = g_gameDisk;
      matched = g_gameEngine.size();
    }
    for (const MappedFolder& m : g_mappedFolders) {
      if (m.engine.size() > matched && asFolder.compare(0, m.engine.size(), m.engine) == 0) {
        base = m.disk;
        matched = m.engine.size();
      }
    }
    if (matched > 0) {
      p = p.substr(std::min(matched, p.size()));
    } else if (!p.empty() && (p[0] == '\\' || p[0] == '/')) {
      base = "/";
    } else {
      base = g_currentDisk;
    }
  }
  ReplaceSjis(p, '\\', '/');
  rest = SjisToUtf8(p);

  std::string out = base.empty() ? std::string() : Trim(base);
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    std::string comp = rest.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      out += out.empty() || out.back() == '/' ? ".." : "/..";
      continue;
    }
    comp = MatchComponent(out, comp);
    if (out.empty())
      out = comp;
    else if (out == "/")
      out += comp;
    else
      out += "/" + comp;
  }
  if (out.empty()) out = ".";
  return out;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& engineSjis) {
  auto path = ToDiskPath(engineSjis);
  if (!path) return std::nullopt;
  // Non-blocking, as data files are opened: a pipe under a settings or save file's name must not stall the game.
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxWholeFileBytes) {
    close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {  // the memory is not there: as a file that cannot be read
    close(fd);
    return std::nullopt;
  }
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(got);
  return data;
}

bool FileExists(const std::string& engineSjis) {
  auto path = ToDiskPath(engineSjis);
  struct stat st;
  // Through links: a link whose target is gone holds nothing to read, and a save into it makes the target.
  return path && stat(path->c_str(), &st) == 0;
}

bool DeleteFile(const std::string& engineSjis) {
  auto path = ToDiskPath(engineSjis);
  return path && unlink(path->c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& engineSjis) {
  auto path = ToDiskPath(engineSjis);
  return path && rmdir(path->c_str()) == 0;
}

bool AppendToFile(const std::string& engineSjis, const void* data, size_t size) {
  auto path = ToDiskPath(engineSjis);
  if (!path) return false;
  int fd = open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  bool ok = true;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

namespace {
int g_failStep = 0;
int g_failError = 0;
int g_runStep = 0;
std::function<void()> g_runAtStep;
const StartValues kFailStart(PlatformStartValues(), g_failStep, g_failError, g_runStep, g_runAtStep);
}  // namespace

void FailAtomicWriteStepForTests(int step, int error) {
  g_failStep = step;
  g_failError = error;
}

void RunAtAtomicWriteStepForTests(int step, std::function<void()> run) {
  g_runStep = step;
  g_runAtStep = std::move(run);
}

namespace {

// The file a path finally names, following links in its last component: a save the player linked into a synced
// folder is replaced there, and the link stays. False (ELOOP) for a chain of links that does not end.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return false;
    target.resize(static_cast<size_t>(n));
    if (target.empty() || target[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  errno = ELOOP;
  return false;
}

constexpr char kTempInfix[] = ".tmp";
constexpr size_t kTempRandomLength = 6;  // mkostemp's letters after the infix

// Removes the temporary files that earlier writes of `path` left behind when their program was killed part way:
// each is as large as the file, and a game killed often enough would fill the player's disk with them. A writer
// holds a lock on its temporary file while it lives, so only the files of dead writers are removed.
void RemoveDeadTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTempInfix;
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + kTempRandomLength || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string full = folder + "/" + name;
    const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(full.c_str());
    close(fd);
  }
  closedir(d);
}

}  // namespace

bool WriteFileAtomic(const std::string& engineSjis, const void* data, size_t size, int* error) {
  const int failStep = std::exchange(g_failStep, 0);
  const int runStep = std::exchange(g_runStep, 0);
  const std::function<void()> runAtStep = std::exchange(g_runAtStep, nullptr);
  // Runs one step, unless a test chose it to fail: then it is not run and fails with the test's error number.
  auto step = [&](int number, auto&& run) {
    if (number == runStep && runAtStep) runAtStep();
    if (number == failStep) {
      errno = g_failError;
      return false;
    }
    return run();
  };
  auto path = ToDiskPath(engineSjis);
  if (!path) {
    if (error) *error = EINVAL;
    return false;
  }
  if (!FollowLinks(*path)) {
    if (error) *error = errno;
    return false;
  }
  mode_t mode = 0644;
  if (struct stat old; stat(path->c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // A file the player made read-only (a save kept from being overwritten) is refused, as opening it for writing
    // would be: the rename alone would replace it all the same.
    if ((old.st_mode & 0222) == 0 || (access(path->c_str(), W_OK) != 0 && errno == EACCES)) {
      if (error) *error = EACCES;
      return false;
    }
    // The new file keeps the old one's permissions: a save the player keeps private stays so.
    mode = old.st_mode & 07777;
  }
  RemoveDeadTemporaries(*path);
  // A second end signal lets this write finish and the file go into place before the run ends.
  struct HeldEnd {
    HeldEnd() { HoldForcedEnd(); }
    ~HeldEnd() { ReleaseForcedEnd(); }
  } heldEnd;
  std::string tmp = *path + kTempInfix + "XXXXXX";
  int fd = -1;
  if (!step(1, [&] { return (fd = mkostemp(tmp.data(), O_CLOEXEC)) >= 0; })) {
    if (error) *error = errno;
    return false;
  }
  flock(fd, LOCK_EX | LOCK_NB);  // marks the file as a live writer's (see RemoveDeadTemporaries)
  // A run ended by force while it writes leaves the old file whole and takes the temporary one with it.
  const int endFile = AddEndFile(tmp);
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  int err = 0;
  bool ok = step(2, [&] {
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  });
  if (!ok) err = errno;
  if (ok) fchmod(fd, mode);
  if (ok && !step(3, [&] { return fsync(fd) == 0; })) {
    ok = false;
    err = errno;
  }
  if (!step(4, [&] { return close(fd) == 0; }) && ok) {
    ok = false;
    err = errno;
  }
  if (failStep == 4) close(fd);
  if (ok && !step(5, [&] { return rename(tmp.c_str(), path->c_str()) == 0; })) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    RemoveEndFile(endFile, tmp);
    if (error) *error = err;
    return false;
  }
  ForgetEndFile(endFile);
  // The rename is kept across a power loss only once the folder is flushed. A folder that cannot be flushed
  // (some file systems refuse) leaves the new file in place all the same, so it is no failure.
  std::string folder = *path;
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  if (error) *error = 0;
  return true;
}

bool CreateFolderPath(const std::string& engineSjisFolder, int* error) {
  auto path = ToDiskPath(engineSjisFolder);
  if (!path) {
    if (error) *error = EINVAL;
    return false;
  }
  std::string& p = *path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (size_t at = 1; at <= p.size(); ++at) {
    if (at < p.size() && p[at] != '/') continue;
    std::string part = p.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      if (error) *error = errno;
      return false;
    }
  }
  if (!IsDiskFolder(p)) {
    if (error) *error = ENOTDIR;
    return false;
  }
  return true;
}

bool FolderWritable(const std::string& engineSjisFolder) {
  auto path = ToDiskPath(engineSjisFolder);
  if (!path) return false;
  std::string tmp = *path + "/iniXXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return unlink(tmp.c_str()) == 0;
}

}  // namespace plat
