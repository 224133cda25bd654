// Acting as another user, or as a user without root's privileges, the same way whether the tests run as root or
// as a plain user, so that both runs check the same thing.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// What RunAsUser gives back: the body's own result (0..125), or -1 with `why` when the child could not take the id.
struct UserRun {
  int result = -1;
  std::string why;
};

// Runs `body` in a child process that is user and group `id` (an id no account needs to have) without any
// privilege, and returns its result. The child gets a user namespace of its own in which `id` stands for the test's
// own user: the test's files are `id`'s there, and every other user's (root's too) show as the system's overflow
// id, which the file-owner checks are told to count as root's, as nearly all of them are outside. Where the system
// allows no user namespace, root takes the id itself.
UserRun RunAsUser(uid_t id, const std::function<int()>& body);

// While it lives, file permissions hold for the calling thread as for every user: root's power to pass them is
// dropped from the thread's effective set and given back at the end. A plain user has none to drop.
class ObeyFilePermissions {
 public:
  ObeyFilePermissions();
  ~ObeyFilePermissions();
  ObeyFilePermissions(const ObeyFilePermissions&) = delete;
  ObeyFilePermissions& operator=(const ObeyFilePermissions&) = delete;

 private:
  bool dropped_ = false;
  unsigned kept_[2] = {};
};
