// Whether a file is the player's own. Every check of who made a file or folder that another user could have made
// first goes through here, so that a test can make one look like another user's.
#pragma once

#include <sys/stat.h>

#include <functional>

namespace plat {

// Whether the file `st` describes belongs to the user this process runs as.
bool OwnedByUser(const struct stat& st);
// Tests: `foreign` tells for each file whether it is to count as another user's; empty goes back to the real owner.
void SetForeignFilesForTests(std::function<bool(const struct stat&)> foreign);

}  // namespace plat
