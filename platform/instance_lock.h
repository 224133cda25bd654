// Named instance locks (lock files held with flock) standing in for named mutexes, and the marker by which a
// second copy learns whether the first copy's main window exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The folder that holds the lock files and window markers: $XDG_RUNTIME_DIR when it is a folder of this user's
// that no one else may write in, else the user's own folder "qvrun-<uid>" (mode 0700, made when missing) in
// $TMPDIR or /tmp. When another user has taken that name first, the user's own "qvrun" folder in $XDG_CACHE_HOME
// (default ~/.cache), made the same way; once that folder exists it is used before the temporary one, so every copy
// decides alike. Every folder on the way to the one used (links followed) must be one that no one but the user and
// root can change (file_owner.h); when none is, the locks cannot be taken. Files in it are opened without
// following links and must belong to the user.
std::string LockFolder();
// A hash of a name that stays the same from run to run.
uint64_t NameHash(std::string_view s);
// The lock file of a name (any bytes; the file name is made from a hash of them).
std::string LockFilePath(const std::string& name);

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum Result { kAcquired, kAlreadyHeld, kFailed };
  // Takes the lock of `name` without waiting. kAlreadyHeld: another holder (in this or another process) has it.
  // kFailed: the lock file could not be made or locked; error() tells why (EPERM: the folder or the file is not
  // the user's own, ELOOP: the name is a link). The file is removed when the lock is let go.
  Result TryAcquire(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  int endFile_ = -1;  // the file's slot among those a forced end removes
};

// Marks that this process shows a main window of `className` (cleared by Unpublish or when the process ends).
void PublishWindowClass(const std::string& className);
void UnpublishWindowClass(const std::string& className);
// Whether another live process has published a window of `className`.
bool OtherProcessHasWindow(const std::string& className);

}  // namespace plat
