// Whether a file is the player's own. Every check of who made a file or folder that another user could have made
// first goes through here, so that a test can make one look like another user's (or root's).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace plat {

// Whether the file `st` describes belongs to the user this process runs as.
bool OwnedByUser(const struct stat& st);
// Whether `path` names a folder that no one but the player and root can change, and so do all the folders its
// lookup passes through, from / down, links followed (a link counts as the folder it lies in, and its target is
// walked in turn): each belongs to the player or root, and no one else may write in it, unless it is sticky (others
// may add names there, but neither rename nor remove the owner's). False when the path is not absolute or anything
// on the way is missing, not a folder, or a chain of links that does not end.
bool FolderPathIsPrivate(const std::string& path);
// Makes the folder `path` (mode 0700) when it is missing, but only inside a folder for which FolderPathIsPrivate
// holds: nothing is made where another user could take it away.
void MakeFolderInPrivatePath(const std::string& path);
// Tests: `owner` gives the owner that the checks above see for a file; empty goes back to the real owner.
void SetFileOwnersForTests(std::function<uid_t(const struct stat&)> owner);

}  // namespace plat
