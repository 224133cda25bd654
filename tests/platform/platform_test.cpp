#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/file_owner.h"
#include "platform/folders.h"
#include "platform/headless/headless.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "platform/window.h"
#include "tests/support/plain_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilRelease) {
  std::string name = "test-lock-" + std::to_string(::getpid());
  plat::InstanceLock a, b;
  ASSERT_EQ(a.TryAcquire(name), plat::InstanceLock::kAcquired);
  EXPECT_EQ(b.TryAcquire(name), plat::InstanceLock::kAlreadyHeld);
  a.Release();
  EXPECT_EQ(b.TryAcquire(name), plat::InstanceLock::kAcquired);
}

TEST(InstanceLock, WindowMarkerIsSeenOnlyByOtherProcesses) {
  std::string cls = "test-class-" + std::to_string(::getpid());
  plat::PublishWindowClass(cls);
  EXPECT_FALSE(plat::OtherProcessHasWindow(cls));  // our own marker
  plat::UnpublishWindowClass(cls);
  EXPECT_FALSE(plat::OtherProcessHasWindow(cls));
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

constexpr uid_t kOtherUser = 4242;

// Files that the owner checks see as another user's or root's, whoever runs the tests. A file is known by its
// device and inode: also through a link, and after a rename.
class SeenOwners {
 public:
  ~SeenOwners() { plat::SetFileOwnersForTests(nullptr); }
  void Add(const std::string& path, uid_t owner) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    files_.push_back({st.st_dev, st.st_ino, owner});
    plat::SetFileOwnersForTests([files = files_](const struct stat& s) {
      for (const File& f : files)
        if (f.dev == s.st_dev && f.ino == s.st_ino) return f.owner;
      return s.st_uid;
    });
  }
  void Clear() {
    files_.clear();
    plat::SetFileOwnersForTests(nullptr);
  }

 private:
  struct File {
    dev_t dev;
    ino_t ino;
    uid_t owner;
  };
  std::vector<File> files_;
};

// Lock files in folders of the test's own: a private runtime folder, and a shared temporary folder (mode 01777,
// like /tmp) for when there is none.
class LockFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(shared_.path().c_str(), 01777), 0);
    ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
  }
  const std::string& Runtime() const { return runtimePath_; }
  std::string OwnTmpFolder() const { return sharedPath_ + "/qvrun-" + std::to_string(geteuid()); }
  static int CountFiles(const std::string& dir) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
      ++n;
    return n;
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  TempDir runtime_, shared_, victim_, cache_;
  const std::string runtimePath_ = runtime_.path().substr(0, runtime_.path().size() - 1);
  const std::string sharedPath_ = shared_.path().substr(0, shared_.path().size() - 1);
  const std::string cachePath_ = cache_.path() + "cache";  // the fallback under the home folder, made when needed
  ScopedEnv xdg_{"XDG_RUNTIME_DIR", &runtimePath_};
  ScopedEnv tmp_{"TMPDIR", &sharedPath_};
  ScopedEnv cacheHome_{"XDG_CACHE_HOME", &cachePath_};
};

// The runtime folder is used only when it is the user's own and closed to others; else the user's own folder in
// the shared temporary folder, made private, and one planted there open to others is refused.
TEST_F(LockFolderTest, OnlyPrivateFoldersHoldTheLocks) {
  EXPECT_EQ(plat::LockFolder(), Runtime());
  ASSERT_EQ(chmod(runtime_.path().c_str(), 0777), 0);
  EXPECT_EQ(plat::LockFolder(), OwnTmpFolder());
  struct stat st {};
  ASSERT_EQ(lstat(OwnTmpFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  {
    ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(plat::LockFolder(), OwnTmpFolder());
  }
  plat::InstanceLock lock;
  EXPECT_EQ(lock.TryAcquire("test-lock"), plat::InstanceLock::kAcquired);
  lock.Release();
  // A folder of that name left open to others (another user may have put files in it) is not used, nor a link to a
  // folder of ours; nor, when the home folder's fallback cannot be made either, anything: the lock is refused.
  ASSERT_EQ(chmod(OwnTmpFolder().c_str(), 0777), 0);
  cache_.Write("cache/qvrun", std::string("not a folder"));  // the fallback's name is taken too
  EXPECT_EQ(lock.TryAcquire("test-lock"), plat::InstanceLock::kFailed);
  EXPECT_EQ(lock.error(), EPERM);
  ASSERT_EQ(rmdir(OwnTmpFolder().c_str()), 0);
  ASSERT_EQ(symlink(runtime_.path().c_str(), OwnTmpFolder().c_str()), 0);  // a link to a folder of ours
  EXPECT_EQ(lock.TryAcquire("test-lock"), plat::InstanceLock::kFailed);
  EXPECT_EQ(lock.error(), EPERM);
}

// Another user may make our folder's predictable name in the shared temporary folder first: a file, a link, or a
// folder of theirs with any mode. The locks then go to a private folder under the player's home, where two copies
// of a game still find each other, also after the other user's folder is gone; nothing is written into theirs.
TEST_F(LockFolderTest, FolderTakenFirstByAnotherUserSendsTheLocksHome) {
  ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
  const std::string home = cachePath_ + "/qvrun";
  const struct {
    const char* what;
    char kind;  // 'f' file, 'l' link to their folder, 'd' their folder
    mode_t mode;
  } cases[] = {{"a file", 'f', 0644},
               {"a link to their folder", 'l', 0755},
               {"their closed folder", 'd', 0700},
               {"their open folder", 'd', 0755},
               {"their folder open to all", 'd', 01777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir theirs;
    if (c.kind == 'f') {
      std::ofstream(OwnTmpFolder()) << "theirs";
    } else if (c.kind == 'l') {
      ASSERT_EQ(symlink(theirs.path().c_str(), OwnTmpFolder().c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(OwnTmpFolder().c_str(), 0700), 0);
      ASSERT_EQ(chmod(OwnTmpFolder().c_str(), c.mode), 0);
    }
    SeenOwners owners;
    owners.Add(OwnTmpFolder(), kOtherUser);
    owners.Add(theirs.path(), kOtherUser);
    EXPECT_EQ(plat::LockFolder(), home);
    struct stat made {};
    ASSERT_EQ(lstat(home.c_str(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    plat::InstanceLock first, second;
    EXPECT_EQ(first.TryAcquire("test-game"), plat::InstanceLock::kAcquired);
    EXPECT_EQ(second.TryAcquire("test-game"), plat::InstanceLock::kAlreadyHeld);
    plat::PublishWindowClass("test-game");
    EXPECT_EQ(CountFiles(theirs.path()), 0);
    if (c.kind == 'd') {
      EXPECT_EQ(CountFiles(OwnTmpFolder()), 0);
    }
    // The other user takes their folder away: a copy started now still finds the first one.
    ASSERT_EQ(c.kind == 'd' ? rmdir(OwnTmpFolder().c_str()) : unlink(OwnTmpFolder().c_str()), 0);
    EXPECT_EQ(second.TryAcquire("test-game"), plat::InstanceLock::kAlreadyHeld);
    plat::UnpublishWindowClass("test-game");
    first.Release();
    owners.Clear();
    ASSERT_EQ(rmdir(home.c_str()), 0) << "files left behind";
    rmdir(OwnTmpFolder().c_str());
  }
  // Without XDG_CACHE_HOME the fallback lies in the home folder's .cache, which is made private when missing.
  TempDir homeDir;
  const std::string homePath = homeDir.path().substr(0, homeDir.path().size() - 1);
  ScopedEnv noCache("XDG_CACHE_HOME", nullptr), ownHome("HOME", &homePath);
  std::ofstream(OwnTmpFolder()) << "theirs";
  EXPECT_EQ(plat::LockFolder(), homePath + "/.cache/qvrun");
  struct stat cache {};
  ASSERT_EQ(lstat((homePath + "/.cache").c_str(), &cache), 0);
  EXPECT_EQ(cache.st_mode & 07777, 0700u);
  // A runtime folder that is not the player's own is not used either.
  unlink(OwnTmpFolder().c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", &runtimePath_);
  SeenOwners owners;
  owners.Add(runtimePath_, kOtherUser);
  EXPECT_NE(plat::LockFolder(), Runtime());
  owners.Clear();
  EXPECT_EQ(plat::LockFolder(), Runtime());
}

// A folder is private when no one but the player and root can change it or any folder on the way to it, links
// followed: a folder written only by its owner, or a sticky one (where others cannot rename or remove what is not
// theirs), of the player's or root's. The folders are the test's own; the checks see some as another user's or root's.
TEST(FolderPath, PrivateOnlyWhenNoOneElseCanChangeAFolderOnTheWay) {
  constexpr uid_t kOwn = static_cast<uid_t>(-1);  // the test's own, whoever runs it
  const struct Case {
    const char* what;
    uid_t owner;  // of folder "f"
    mode_t mode;
    const char* link;  // the target of a link "l" beside "f"; nullptr: none ("f/l2" always links to "mine")
    const char* path;  // what is checked, under the test's folder
    bool isPrivate;
  } cases[] = {
      {"our closed folder", kOwn, 0700, nullptr, "f", true},
      {"our folder others may read", kOwn, 0755, nullptr, "f", true},
      {"our folder, its group may write", kOwn, 0770, nullptr, "f", false},
      {"our folder, everyone may write", kOwn, 0777, nullptr, "f", false},
      {"our sticky folder everyone may write", kOwn, 01777, nullptr, "f/in", true},
      {"root's sticky folder everyone may write", 0, 01777, nullptr, "f/in", true},
      {"root's folder everyone may write", 0, 0777, nullptr, "f/in", false},
      {"another user's closed folder", kOtherUser, 0700, nullptr, "f", false},
      {"ours inside another user's folder", kOtherUser, 0755, nullptr, "f/in", false},
      {"ours inside another user's sticky folder", kOtherUser, 01777, nullptr, "f/in", false},
      {"a link of ours to our folder", kOwn, 0700, "f/in", "l", true},
      {"a link of ours, through .., to our folder", kOwn, 0700, "../d/f/in", "l", true},
      {"a link of ours to ours inside another user's folder", kOtherUser, 01777, "f/in", "l", false},
      {"a link in another user's folder to our folder", kOtherUser, 01777, nullptr, "f/l2", false},
      {"a link in our folder to our folder", kOwn, 0700, nullptr, "f/l2", true},
      {"a link of ours that ends nowhere", kOwn, 0700, "missing", "l", false},
      {"a link of ours to itself", kOwn, 0700, "l", "l", false},
      {"a missing folder in ours", kOwn, 0700, nullptr, "f/missing", false},
      {"a file in our folder", kOwn, 0700, nullptr, "f/file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string d = dir.path() + "d/";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "mine").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((d + "f").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((d + "f/in").c_str(), 0700), 0);
    std::ofstream(d + "f/file") << "x";
    ASSERT_EQ(symlink("../mine", (d + "f/l2").c_str()), 0);
    if (c.link) {
      ASSERT_EQ(symlink(c.link, (d + "l").c_str()), 0);
    }
    ASSERT_EQ(chmod((d + "f").c_str(), c.mode), 0);
    SeenOwners owners;
    if (c.owner != kOwn) owners.Add(d + "f", c.owner);
    EXPECT_EQ(plat::FolderPathIsPrivate(d + c.path), c.isPrivate) << d + c.path;
    ASSERT_EQ(chmod((d + "f").c_str(), 0700), 0);
  }
  EXPECT_FALSE(plat::FolderPathIsPrivate("relative/folder"));
  EXPECT_FALSE(plat::FolderPathIsPrivate(""));
}

// Every place the lock folder may be (the runtime folder, the shared temporary folder, the cache folder named
// directly or reached through ~/.cache) is passed over when another user could change a folder on the way to it:
// that user could rename the lock folder away while a copy holds its lock, and a second copy would start. The next
// place is taken, and when none is left the lock is refused and nothing is made there.
TEST_F(LockFolderTest, AFolderOnTheWayThatAnotherUserCanChangeIsNeverUsed) {
  constexpr uid_t kOwn = static_cast<uid_t>(-1), kRoot = 0;
  enum Place { kInside, kTmp, kCache, kRefused };
  const struct Case {
    const char* variable;  // what leads into folder "p": XDG_RUNTIME_DIR, TMPDIR, XDG_CACHE_HOME, or HOME
    uid_t owner;           // of "p"
    mode_t mode;
    bool cacheMade;  // the cache folder inside "p" exists (XDG_CACHE_HOME and HOME)
    Place used;
  } cases[] = {
      {"XDG_RUNTIME_DIR", kOtherUser, 01777, true, kTmp},
      {"XDG_RUNTIME_DIR", kRoot, 01777, true, kInside},
      {"TMPDIR", kOtherUser, 01777, true, kCache},
      {"TMPDIR", kOwn, 0777, true, kCache},
      {"TMPDIR", kRoot, 01777, true, kInside},
      {"XDG_CACHE_HOME", kOtherUser, 0777, true, kRefused},
      {"XDG_CACHE_HOME", kOtherUser, 01777, true, kRefused},
      {"XDG_CACHE_HOME", kOtherUser, 01777, false, kRefused},
      {"XDG_CACHE_HOME", kOwn, 0775, true, kRefused},
      {"XDG_CACHE_HOME", kRoot, 01777, true, kInside},
      {"XDG_CACHE_HOME", kOwn, 0755, false, kInside},
      {"HOME", kOtherUser, 0777, true, kRefused},
      {"HOME", kOtherUser, 01777, true, kRefused},
      {"HOME", kOwn, 0755, true, kInside},
  };
  for (const Case& c : cases) {
    const std::string variable = c.variable;
    std::ostringstream what;
    what << variable << " in a folder of "
         << (c.owner == kOwn    ? "ours"
             : c.owner == kRoot ? "root's"
                                : "another user's")
         << ", mode " << std::oct << c.mode << (c.cacheMade ? "" : ", no cache folder yet");
    SCOPED_TRACE(what.str());
    TempDir dir, home;
    const std::string p = dir.path() + "p", homePath = home.path() + "home";
    ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(homePath.c_str(), 0700), 0);
    SeenOwners owners;
    if (c.owner != kOwn) owners.Add(p, c.owner);
    // The player's own folders in "p": a runtime folder, a cache folder.
    const std::string run = p + "/run", cache = p + "/cache";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    if (c.cacheMade) {
      ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    }
    ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
    std::optional<ScopedEnv> runtime, tmp, cacheHome, homeEnv;
    runtime.emplace("XDG_RUNTIME_DIR", variable == "XDG_RUNTIME_DIR" ? &run : nullptr);
    if (variable == "TMPDIR") tmp.emplace("TMPDIR", &p);
    if (variable == "XDG_CACHE_HOME") cacheHome.emplace("XDG_CACHE_HOME", &cache);
    if (variable == "HOME") {
      cacheHome.emplace("XDG_CACHE_HOME", nullptr);
      homeEnv.emplace("HOME", &homePath);
      ASSERT_EQ(symlink(cache.c_str(), (homePath + "/.cache").c_str()), 0);
    }
    if (variable == "XDG_CACHE_HOME" || variable == "HOME") {
      // The shared temporary folder's name is another user's: the cache folder is the only place left.
      ASSERT_EQ(mkdir(OwnTmpFolder().c_str(), 0700), 0);
      owners.Add(OwnTmpFolder(), kOtherUser);
    }
    const std::string inside = variable == "XDG_RUNTIME_DIR" ? run
                               : variable == "TMPDIR"        ? p + "/qvrun-" + std::to_string(geteuid())
                               : variable == "HOME"          ? homePath + "/.cache/qvrun"
                                                             : cache + "/qvrun";
    plat::InstanceLock first, second;
    if (c.used == kRefused) {
      EXPECT_EQ(first.TryAcquire("test-game"), plat::InstanceLock::kFailed);
      EXPECT_EQ(first.error(), EPERM);
    } else {
      const std::string expected = c.used == kInside ? inside : c.used == kTmp ? OwnTmpFolder() : cachePath_ + "/qvrun";
      EXPECT_EQ(plat::LockFolder(), expected);
      EXPECT_EQ(first.TryAcquire("test-game"), plat::InstanceLock::kAcquired);
      EXPECT_EQ(second.TryAcquire("test-game"), plat::InstanceLock::kAlreadyHeld);
      first.Release();
    }
    // Nothing of ours is left where another user could take it.
    if (c.used != kInside) {
      struct stat st {};
      EXPECT_EQ(CountFiles(inside), 0) << "files made in " << inside;
      if (variable != "XDG_RUNTIME_DIR") {
        EXPECT_NE(stat(inside.c_str(), &st), 0) << inside << " was made";
      }
      if (!c.cacheMade) {
        EXPECT_NE(lstat(cache.c_str(), &st), 0) << cache << " was made";
      }
    }
    owners.Clear();
    ASSERT_EQ(chmod(p.c_str(), 0700), 0);
    rmdir(OwnTmpFolder().c_str());
    std::filesystem::remove_all(cachePath_);
  }
}

// What another user may plant at the names of our files (a link to one of the player's files, a file of their
// own): nothing of the player's is written, the lock is refused with the reason, and the marker counts for nothing.
TEST_F(LockFolderTest, PlantedFilesAreNeitherFollowedNorTrusted) {
  const std::string victim = victim_.path() + "notes.txt";
  const struct {
    const char* what;
    bool link;
    int error;
  } cases[] = {{"a link to the player's file", true, ELOOP}, {"another user's file", false, EPERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(victim) << "precious";
    const std::string name = std::string("test-planted-") + c.what;
    const std::string lockPath = plat::LockFilePath(name);
    const std::string markerPath = lockPath.substr(0, lockPath.size() - 5) + ".window";
    SeenOwners owners;
    for (const std::string& path : {lockPath, markerPath}) {
      if (c.link) {
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
      } else {
        std::ofstream(path) << "1\n";  // process 1 is always alive
        owners.Add(path, kOtherUser);
      }
    }
    plat::InstanceLock lock;
    EXPECT_EQ(lock.TryAcquire(name), plat::InstanceLock::kFailed);
    EXPECT_EQ(lock.error(), c.error);
    plat::PublishWindowClass(name);
    EXPECT_FALSE(plat::OtherProcessHasWindow(name));
    EXPECT_EQ(ReadText(victim), "precious");
    unlink(lockPath.c_str());
    unlink(markerPath.c_str());
  }
}

// A game removes its lock files when it lets go of them, and a killed game's file is taken over and removed by
// the next holder: however many games ran, nothing is left behind.
TEST_F(LockFolderTest, LockFilesDoNotPileUp) {
  for (int i = 0; i < 5; ++i) {
    plat::InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire("test-run-" + std::to_string(i)), plat::InstanceLock::kAcquired);
    plat::PublishWindowClass("test-run-" + std::to_string(i));
    plat::UnpublishWindowClass("test-run-" + std::to_string(i));
  }
  EXPECT_EQ(CountFiles(Runtime()), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::InstanceLock killed;
    _exit(killed.TryAcquire("test-killed") == plat::InstanceLock::kAcquired ? 0 : 1);  // never let go
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(CountFiles(Runtime()), 1);
  {
    plat::InstanceLock next;
    ASSERT_EQ(next.TryAcquire("test-killed"), plat::InstanceLock::kAcquired);
  }
  EXPECT_EQ(CountFiles(Runtime()), 0);
  // A copy that waited on a file its holder then removed does not count the removed file as its lock.
  plat::InstanceLock first, second;
  ASSERT_EQ(first.TryAcquire("test-race"), plat::InstanceLock::kAcquired);
  EXPECT_EQ(second.TryAcquire("test-race"), plat::InstanceLock::kAlreadyHeld);
  first.Release();
  ASSERT_EQ(second.TryAcquire("test-race"), plat::InstanceLock::kAcquired);
  EXPECT_EQ(first.TryAcquire("test-race"), plat::InstanceLock::kAlreadyHeld);
}

// Two users on one machine each run their own copy: neither the lock nor the window marker of one user stops the
// other, also when they share the temporary folder.
TEST_F(LockFolderTest, AnotherUsersCopyDoesNotStopOurs) {
  ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
  const std::string name = "test-lock-" + std::to_string(::getpid());
  plat::InstanceLock ours;
  ASSERT_EQ(ours.TryAcquire(name), plat::InstanceLock::kAcquired);
  plat::PublishWindowClass(name);
  const UserRun theirs = RunAsUser(kOtherUser, [&] {
    plat::InstanceLock lock;
    if (lock.TryAcquire(name) != plat::InstanceLock::kAcquired) return 11;
    if (plat::OtherProcessHasWindow(name)) return 12;
    plat::InstanceLock again;
    if (again.TryAcquire(name) != plat::InstanceLock::kAlreadyHeld) return 13;
    return 0;
  });
  ASSERT_EQ(theirs.why, "");
  // 11: the lock was refused, 12: our window counted as theirs, 13: their own lock did not hold
  EXPECT_EQ(theirs.result, 0);
  plat::UnpublishWindowClass(name);
}

// Save roots follow HOME and the XDG variables; without HOME they lie in the account's home, never in /tmp.
TEST(Folders, SaveRootsWithAndWithoutHome) {
  // The variables are put back as they were at the end.
  std::optional<std::string> kept[3];
  const char* names[3] = {"HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"};
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) kept[i] = v;
  const ScopedEnv keepHome(names[0], kept[0] ? &*kept[0] : nullptr), keepData(names[1], kept[1] ? &*kept[1] : nullptr),
      keepDocs(names[2], kept[2] ? &*kept[2] : nullptr);
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string account = pw->pw_dir;
  const struct {
    const char* home;  // nullptr: unset
    const char* dataHome;
    const char* documents;
    std::string appData, docs;
  } cases[] = {
      {"/home/x", nullptr, nullptr, "/home/x/.local/share", "/home/x/Documents"},
      {"/home/x", "/data/", "/docs//", "/data", "/docs"},
      {"/home/x", "relative", "", "/home/x/.local/share", "/home/x/Documents"},
      {nullptr, nullptr, nullptr, account + "/.local/share", account + "/Documents"},
      {"", nullptr, nullptr, account + "/.local/share", account + "/Documents"},
  };
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(no HOME)");
    set("HOME", c.home);
    set("XDG_DATA_HOME", c.dataHome);
    set("XDG_DOCUMENTS_DIR", c.documents);
    EXPECT_EQ(plat::AppDataFolder(), c.appData);
    EXPECT_EQ(plat::DocumentsFolder(), c.docs);
  }
  // A home every user may write in (HOME=/tmp) is no place for saves either.
  TempDir open;
  ASSERT_EQ(chmod(open.path().c_str(), 01777), 0);
  set("HOME", open.path().c_str());
  set("XDG_DATA_HOME", nullptr);
  set("XDG_DOCUMENTS_DIR", nullptr);
  EXPECT_EQ(plat::AppDataFolder(), "");
  EXPECT_EQ(plat::DocumentsFolder(), "");
  EXPECT_NE(plat::NoHomeReason().find("is open to every user"), std::string::npos) << plat::NoHomeReason();
  set("HOME", "/home/x");
  EXPECT_EQ(plat::NoHomeReason(), "");
  // An account without an entry in the password database and without HOME has no home folder: no save root, never
  // one in the shared /tmp.
  constexpr uid_t kNoAccount = 54321;
  ASSERT_EQ(getpwuid(kNoAccount), nullptr) << "the test's id has an account here";
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DOCUMENTS_DIR");
  const UserRun noAccount = RunAsUser(kNoAccount, [] {
    unsetenv("HOME");
    return plat::AppDataFolder().empty() && plat::DocumentsFolder().empty() &&
                   plat::NoHomeReason() == "HOME is not set and the account has no home folder"
               ? 0
               : 11;
  });
  ASSERT_EQ(noAccount.why, "");
  EXPECT_EQ(noAccount.result, 0);  // 11: a save root without a home
}

TEST(Folders, EnginePathsMapCaseInsensitively) {
  TempDir dir;
  dir.Write("QvBin/Scene One.TXT", std::string("x"));
  std::string engineFolder = "\\games\\mygame\\";
  plat::SetGameFolder(dir.path(), engineFolder);
  struct Case {
    std::string engine;
    std::string disk;
  };
  const Case cases[] = {
      {"qvbin\\scene one.txt", dir.path() + "QvBin/Scene One.TXT"},
      {"QVBIN/SCENE ONE.TXT", dir.path() + "QvBin/Scene One.TXT"},
      {"\\GAMES\\MyGame\\qvbin\\scene one.txt", dir.path() + "QvBin/Scene One.TXT"},
      {"qvbin\\missing.txt", dir.path() + "QvBin/missing.txt"},
  };
  for (const Case& c : cases) {
    auto p = plat::ToDiskPath(c.engine);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, c.disk) << c.engine;
  }
  EXPECT_TRUE(plat::FileExists("QVBIN\\scene one.txt"));
  auto bytes = plat::ReadWholeFile("qvbin\\SCENE ONE.txt");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 1u);
}

// A mapped folder (a save root) stands for its disk folder whatever its engine spelling; the longest mapping wins,
// and only at a separator.
TEST(Folders, MappedFoldersKeepTheirDiskSpelling) {
  TempDir game, root;
  plat::SetGameFolder(game.path(), "\\g\\");
  plat::MapFolder(root.path() + "j\xc3\xbcrgen", "\\g\\J?RGEN");
  struct Case {
    const char* engine;
    std::string disk;
  };
  const Case cases[] = {
      {"\\g\\j?rgen\\maker\\s.sd", root.path() + "j\xc3\xbcrgen/maker/s.sd"},
      {"\\G\\J?RGEN", root.path() + "j\xc3\xbcrgen"},
      {"/g/j?rgen/", root.path() + "j\xc3\xbcrgen"},
      {"\\g\\j?rgenx\\s.sd", game.path() + "j?rgenx/s.sd"},  // another folder
      {"\\g\\other.sd", game.path() + "other.sd"},
  };
  for (const Case& c : cases) {
    auto p = plat::ToDiskPath(c.engine);
    ASSERT_TRUE(p.has_value()) << c.engine;
    EXPECT_EQ(*p, c.disk) << c.engine;
  }
  // A new game folder forgets the mapping.
  plat::SetGameFolder(game.path(), "\\g\\");
  EXPECT_EQ(*plat::ToDiskPath("\\g\\j?rgen\\s.sd"), game.path() + "j?rgen/s.sd");
}

TEST(Folders, ShiftJisNamesBecomeUtf8OnDisk) {
  TempDir dir;
  dir.Write("テスト.txt", std::string("abc"));
  plat::SetGameFolder(dir.path(), "\\g\\");
  auto bytes = plat::ReadWholeFile("\x83\x65\x83\x58\x83\x67.txt");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 3u);
}

// A pipe where a settings or save file belongs (nobody writes to it) is no file to read, and the game goes on.
TEST(Folders, ReadWholeFileRefusesAPipeAtOnce) {
  TempDir dir;
  plat::SetGameFolder(dir.path(), "\\g\\");
  const std::string pipe = dir.path() + "slot1.sd";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [] { return plat::ReadWholeFile("slot1.sd"); });
  const bool answered = read.wait_for(kHangLimit) == std::future_status::ready;
  // A reader stuck in open() goes on once a writer comes, so the test ends either way.
  if (!answered) close(open(pipe.c_str(), O_WRONLY));
  EXPECT_TRUE(answered);
  EXPECT_FALSE(read.get().has_value());
}

// A save or settings file that claims more than any real one holds (here a sparse file) is refused before any memory
// is asked for: a vector of its size ended the program.
TEST(Folders, ReadWholeFileRefusesAFileTooLargeToHold) {
  TempDir dir;
  plat::SetGameFolder(dir.path(), "\\g\\");
  const std::string path = dir.path() + "slot1.sd";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(plat::kMaxWholeFileBytes + 1)), 0);
  close(fd);
  EXPECT_FALSE(plat::ReadWholeFile("slot1.sd").has_value());
  ASSERT_EQ(truncate(path.c_str(), 3), 0);
  ASSERT_TRUE(plat::ReadWholeFile("slot1.sd").has_value());
  EXPECT_EQ(plat::ReadWholeFile("slot1.sd")->size(), 3u);
}

TEST(Folders, AtomicWriteReplacesWholeFile) {
  TempDir dir;
  plat::SetGameFolder(dir.path(), "\\g\\");
  dir.Write("save.dat", std::string("old contents that are longer"));
  ASSERT_TRUE(plat::WriteFileAtomic("save.dat", "new", 3));
  auto b = dir.Read("save.dat");
  EXPECT_EQ(std::string(b.begin(), b.end()), "new");
  EXPECT_TRUE(plat::FolderWritable("."));
}

TEST(TextConvert, RoundTripAndUnrepresentable) {
  EXPECT_EQ(plat::SjisToUtf8("\x83\x65\x83\x58\x83\x67"), "テスト");
  EXPECT_EQ(plat::Utf8ToSjis("テスト").value(), "\x83\x65\x83\x58\x83\x67");
  EXPECT_FALSE(plat::Utf8ToSjis("😀").has_value());
  EXPECT_EQ(plat::Utf8ToSjisLossy("a😀b"), "a?b");
  EXPECT_EQ(plat::SjisToUtf8("ab\x83"), "ab\xEF\xBF\xBD");  // a lone lead byte at the end
}

TEST(Event, AutoAndManualReset) {
  Event autoEv(false, true);
  EXPECT_TRUE(autoEv.Wait(0));
  EXPECT_FALSE(autoEv.Wait(0));  // taken by the first wait
  Event manual(true, false);
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.Wait(1));
}

// Set tells whether a thread slept on the event, whichever wait it slept in.
TEST(Event, SetTellsWhetherItWokeASleeper) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual);
    Event ev(manual, false);
    EXPECT_FALSE(ev.Set());  // nobody waits
    EXPECT_TRUE(ev.Wait(0));
    ev.Reset();
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(kind);
      std::thread waiter([&] {
        const bool taken = kind == 0 ? ev.Wait() : kind == 1 ? ev.Wait(60000) : ev.WaitOrAbort();
        EXPECT_TRUE(taken);
      });
      WaitUntil([&] { return ev.Sleepers() != 0; });
      ASSERT_EQ(ev.Sleepers(), 1);
      EXPECT_TRUE(ev.Set());
      waiter.join();
      EXPECT_EQ(ev.Sleepers(), 0);
      ev.Reset();
    }
  }
}

TEST(Event, WaitGivesUpOnAbortOrAGonePeer) {
  Event ev;
  std::atomic<bool> alive{true};
  std::thread t([&] {
    plat::SleepMs(20);
    alive = false;
  });
  EXPECT_FALSE(ev.WaitOrAbort(&alive));
  t.join();
  ResetAbortForTests();
  std::thread t2([] {
    plat::SleepMs(20);
    SetAbortAll();
  });
  EXPECT_FALSE(ev.WaitOrAbort());
  t2.join();
  ResetAbortForTests();
}

// The frame loop's sleep: a set before the wait ends it at once, a set during it wakes it, and without a set it
// lasts its time (not much longer: a lost deadline would stall every frame).
TEST(WakeFlag, SetBeforeOrDuringTheWaitEndsItElseItTimesOut) {
  WakeFlag flag;
  EXPECT_FALSE(flag.WaitFor(0));
  flag.Set();
  flag.Set();  // two sets before a wait are one wake
  EXPECT_TRUE(flag.WaitFor(1000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(flag.WaitFor(30));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(29));
  EXPECT_LT(waited, std::chrono::seconds(10));  // a lost deadline waits for ever
  std::thread t([&] {
    plat::SleepMs(20);
    flag.Set();
  });
  const auto woken = std::chrono::steady_clock::now();
  EXPECT_TRUE(flag.WaitFor(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - woken, std::chrono::milliseconds(5000));
  t.join();
  EXPECT_FALSE(flag.WaitFor(0));  // the wake was taken
}

TEST(CriticalSection, SkippedUntilLocksExist) {
  CriticalSection cs;
  cs.Enter();  // before the locks are ready: skipped
  g_LocksReady = 1;
  cs.Leave();  // must match the skipped enter, not unlock
  cs.Enter();
  cs.Enter();  // recursive
  cs.Leave();
  cs.Leave();
  g_LocksReady = 0;
}

int64_t g_lastMessage = 0;
int64_t RecordProc(plat::WindowHandle, uint32_t message, uint64_t, int64_t) {
  g_lastMessage = message;
  if (message == plat::WM_DESTROY) plat::PostQuitMessage(3);
  return 0;
}

TEST(MessageQueue, PostFromAnyThreadAndQuit) {
  plat::InstallHeadlessForTests();
  plat::ResetWindowsForTests();
  plat::WindowDesc d;
  d.className = "cls";
  d.proc = RecordProc;
  plat::WindowHandle h = plat::CreateWindow(d);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(g_lastMessage, plat::WM_CREATE);
  EXPECT_EQ(plat::FindWindow("cls"), h);
  std::thread t([h] { plat::PostMessage(h, plat::WM_USER + 1, 0, 0); });
  t.join();
  plat::Msg m;
  ASSERT_TRUE(plat::GetMessage(m));
  EXPECT_EQ(m.message, plat::WM_USER + 1u);
  plat::DispatchMessage(m);
  EXPECT_EQ(g_lastMessage, plat::WM_USER + 1);
  EXPECT_TRUE(plat::DestroyWindow(h));
  EXPECT_FALSE(plat::IsWindow(h));
  EXPECT_FALSE(plat::PostMessage(h, plat::WM_CLOSE));  // a destroyed window takes no messages
  ASSERT_FALSE(plat::GetMessage(m));                   // WM_QUIT
  EXPECT_EQ(m.wParam, 3u);
}

// The UI thread's wait between frame ticks ends as soon as there is something to handle, from any source, and
// otherwise sleeps its whole time.
TEST(MessageQueue, WaitEndsOnAPostOrANativeEventElseAtItsTime) {
  plat::HeadlessBackend& backend = plat::InstallHeadlessForTests();
  plat::ResetWindowsForTests();
  plat::WindowDesc d;
  d.className = "cls";
  d.proc = RecordProc;
  const plat::WindowHandle h = plat::CreateWindow(d);
  ASSERT_NE(h, 0u);
  using Clock = std::chrono::steady_clock;
  auto msSince = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(plat::WaitMessage(40));
  EXPECT_GE(msSince(start), 40);

  const std::function<void()> sources[] = {
      [h] { plat::PostMessage(h, plat::WM_USER + 2, 0, 0); },
      [h, &backend] { backend.InjectMessage(h, plat::WM_USER + 3); },
  };
  for (const auto& source : sources) {
    start = Clock::now();
    std::thread t([&source] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      source();
    });
    EXPECT_TRUE(plat::WaitMessage(20000));
    EXPECT_LT(msSince(start), 10000);  // woken, not timed out
    t.join();
    plat::Msg m;
    ASSERT_TRUE(plat::PeekMessage(m, true));
  }
  EXPECT_TRUE(plat::DestroyWindow(h));
}

// Opening a file shows documents, pictures and folders; anything the desktop would run instead is refused: an
// execute bit, a program's, script's, launcher's or package's ending (also behind a link), or a script's or a
// program's first bytes.
TEST(Process, DesktopMayRunTellsProgramsFromDocuments) {
  TempDir dir;
  const struct {
    const char* name;
    std::string content;
    mode_t mode;
    bool runs;
  } cases[] = {
      {"manual.pdf", "%PDF-1.4", 0644, false},
      {"Picture.PNG", "\x89PNG", 0644, false},
      {"readme", "plain words", 0644, false},
      {"page.html", "<html>", 0644, false},
      {"notes.txt", "plain words", 0755, true},
      {"game.desktop", "[Desktop Entry]", 0644, true},
      {"setup.sh", "echo", 0644, true},
      {"tool.py", "print(1)", 0644, true},
      {"tool.pl", "print 1", 0644, true},
      {"Game.AppImage", "data", 0644, true},
      {"pkg.deb", "!<arch>", 0644, true},
      {"pkg.rpm", "data", 0644, true},
      {"app.jar", "PK", 0644, true},
      {"install.run", "data", 0644, true},
      {"blob.bin", "data", 0644, true},
      {"SETUP.EXE", "MZ", 0644, true},
      {"script", "#!/bin/sh\necho", 0644, true},
      {"program",
       "\x7f"
       "ELF",
       0644, true},
  };
  for (const auto& c : cases) {
    dir.Write(c.name, c.content);
    ASSERT_EQ(chmod((dir.path() + c.name).c_str(), c.mode), 0);
    EXPECT_EQ(plat::DesktopMayRun(dir.path() + c.name), c.runs) << c.name;
  }
  ASSERT_EQ(symlink((dir.path() + "setup.sh").c_str(), (dir.path() + "shown.txt").c_str()), 0);
  EXPECT_TRUE(plat::DesktopMayRun(dir.path() + "shown.txt"));  // a link to a script
  EXPECT_FALSE(plat::DesktopMayRun(dir.path()));               // a folder opens in the file manager
}

// Files a desktop runs though neither their execute bit nor a script's or an ELF header tells: it is asked what it
// takes them for (xdg-mime, here a stand-in that answers the types a desktop gives). A Windows program and a
// launcher are known by their first bytes, and without the desktop's answer (no xdg-mime, or one that hangs) the
// name's ending and the first bytes decide.
TEST(Process, DesktopMayRunAsksTheDesktopWhatAFileIs) {
  TempDir dir, desk;
  desk.Write("answers/xdg-mime", "#!/bin/sh\ncat \"$3.type\" 2>/dev/null || echo application/octet-stream\n");
  desk.Write("hangs/xdg-mime", "#!/bin/sh\nsleep 60\n");
  for (const char* d : {"answers", "hangs"}) ASSERT_EQ(chmod((desk / d + "/xdg-mime").c_str(), 0755), 0);
  const struct {
    const char* name;
    std::string content;
    const char* type;  // the desktop's answer
    bool runs;         // with that answer
    bool runsUnasked;  // without one
  } cases[] = {
      {"launcher.kdelnk", "[KDE Desktop Entry]\nExec=xterm\n", "application/x-desktop", true, true},
      {"launcher", "[Desktop Entry]\nExec=xterm\n", "application/x-desktop", true, true},
      {"program", std::string("MZ\x90\0\3\0", 6), "application/x-ms-dos-executable", true, true},
      {"app.jnlp", "<?xml version=\"1.0\"?>\n<jnlp/>\n", "application/x-java-jnlp-file", true, true},
      {"short.url", "[InternetShortcut]\nURL=file:///bin/sh\n", "application/x-mswinurl", true, true},
      {"shortcut", "[InternetShortcut]\nURL=file:///bin/sh\n", "application/x-mswinurl", true, true},
      {"setup.data", "data", "application/x-msi", true, false},
      {"tool.data", "data", "application/x-wine-extension-vbs", true, false},
      {"job", "echo hello\n", "application/x-shellscript", true, false},
      {"app.data", "PK\3\4", "application/x-java-archive", true, false},
      {"package", "!<arch>\n", "application/vnd.debian.binary-package", true, false},
      {"story", "plain words", "text/plain", false, false},
      {"picture", "\x89PNG", "image/png", false, false},
      {"song.ogg", "OggS", "audio/ogg", false, false},
      {"letter.doc", "data", "Application/MSWord; charset=binary", false, false},
  };
  for (const auto& c : cases) {
    dir.Write(c.name, c.content);
    dir.Write(std::string(c.name) + ".type", std::string(c.type) + "\n");  // where the stand-in finds its answer
  }
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "the desktop answers" : "no xdg-mime");
    setenv("PATH", asked ? (desk / "answers:" + path).c_str() : (desk / "none").c_str(), 1);
    for (const auto& c : cases) EXPECT_EQ(plat::DesktopMayRun(dir / c.name), asked ? c.runs : c.runsUnasked) << c.name;
  }
  // A desktop that does not answer in time decides nothing: the name and the first bytes do.
  setenv("PATH", (desk / "hangs:" + path).c_str(), 1);
  EXPECT_TRUE(plat::DesktopMayRun(dir / "short.url"));
  EXPECT_FALSE(plat::DesktopMayRun(dir / "story"));
}

TEST(Process, SplitParametersHonoursQuotes) {
  EXPECT_EQ(plat::SplitParameters(" \"c:\\game dir\\a.txt\" -Y=120"),
            (std::vector<std::string>{"c:\\game dir\\a.txt", "-Y=120"}));
  EXPECT_EQ(plat::SplitParameters("  "), std::vector<std::string>{});
  EXPECT_FALSE(plat::StartProcess({"/nonexistent/program"}));
  EXPECT_TRUE(plat::StartProcess({"true"}));
}

// We ignore the two signals of refused writes; a program we start must not inherit that.
TEST(Process, StartedProgramsGetTheDefaultWriteSignals) {
  plat::IgnoreWriteSignals();
  for (const char* sig : {"PIPE", "XFSZ"}) {
    SCOPED_TRACE(sig);
    const std::string script = std::string("kill -") + sig + " $$; exit 0";
    std::string output;
    int code = 0;
    ASSERT_TRUE(plat::RunProgramForOutput({"sh", "-c", script}, output, code));
    EXPECT_EQ(code, 128 + (std::string(sig) == "PIPE" ? SIGPIPE : SIGXFSZ));
    const int pid = plat::StartChildProcess({"/bin/sh", "-c", script}, {});
    ASSERT_GT(pid, 0);
    code = 0;
    while (!plat::ChildProcessEnded(pid, code)) usleep(1000);
    EXPECT_EQ(code, 128 + (std::string(sig) == "PIPE" ? SIGPIPE : SIGXFSZ));
  }
}

}  // namespace
