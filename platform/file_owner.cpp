#include "platform/file_owner.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/reset_for_tests.h"

namespace plat {

namespace {
std::function<uid_t(const struct stat&)> g_ownerForTests;
const StartValues kStart(PlatformStartValues(), g_ownerForTests);

uid_t Owner(const struct stat& st) { return g_ownerForTests ? g_ownerForTests(st) : st.st_uid; }

// A folder of the player's or root's that no one else can change: others may write in it only when it is sticky.
bool UnchangeableByOthers(const struct stat& st) {
  const uid_t owner = Owner(st);
  return S_ISDIR(st.st_mode) && (owner == 0 || owner == geteuid()) &&
         ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Puts the components of `path` on the stack of those still to walk, the first one on top.
void PushComponents(const std::string& path, std::vector<std::string>& todo) {
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) todo.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

std::string Parent(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}
}  // namespace

bool OwnedByUser(const struct stat& st) { return Owner(st) == geteuid(); }

bool FolderPathIsPrivate(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  // Walked as the system looks it up, one name at a time, each in a folder already found unchangeable: nothing
  // seen on the way can be swapped by another user after it was checked, a link included.
  struct stat st;
  if (lstat("/", &st) != 0 || !UnchangeableByOthers(st)) return false;
  std::string at = "/";
  std::vector<std::string> todo;
  PushComponents(path, todo);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {  // `at` has no links in it: its parent was checked on the way down
      at = Parent(at);
      continue;
    }
    const std::string next = at == "/" ? "/" + name : at + "/" + name;
    if (lstat(next.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return false;
      std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
      const ssize_t n = readlink(next.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
      target.resize(static_cast<size_t>(n));
      if (target[0] == '/') at = "/";
      PushComponents(target, todo);
      continue;
    }
    if (!UnchangeableByOthers(st)) return false;
    at = next;
  }
  return true;
}

void MakeFolderInPrivatePath(const std::string& path) {
  if (FolderPathIsPrivate(Parent(path))) mkdir(path.c_str(), 0700);
}

void SetFileOwnersForTests(std::function<uid_t(const struct stat&)> owner) { g_ownerForTests = std::move(owner); }

}  // namespace plat
