// Writes that the system refuses (past the file-size limit, into a closed pipe) are failures the game reports, not
// signals that end qvrun before the player is told anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "core/game_paths.h"
#include "platform/headless/headless.h"
#include "platform/instance_lock.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/qvmake/save_writer.h"

extern char** environ;

namespace {

// The soft file-size limit of this process (and so of the children it starts) lowered for the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
};

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// A save larger than the limit: 20,000 integers that do not compress to nothing.
constexpr const char* kBigSave = R"(global int big(20000) = 0
global int i = 0
SYSTEM_START:
loop
  big(i) = i * 7919
  i += 1
  if i >= 20000
    break
  endif
endloop
savegame file="s", data=2, var=big
end
)";

TEST(QvrunProcess, SaveBeyondTheFileSizeLimitIsReportedAndTheOldSaveStays) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", kBigSave}}, {}, error)) << error;
  SaveBodySpec small;
  small.payload = std::vector<uint8_t>(16, 7);
  const std::vector<uint8_t> old = WriteSaveFile({SaveRecordSpec{1, small, {}}});
  dir.Write("save/s.sd", old);
  ProcessResult r;
  {
    FileSizeLimit limit(16384);
    r = RunProcess({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless"}, 60000);
  }
  EXPECT_NE(r.exitCode, 128 + SIGXFSZ) << "ended by the file-size signal";
  // The failed save is reported and the game goes on to its own end.
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find("[102140]"), std::string::npos) << r.stderrText;
  EXPECT_NE(r.stderrText.find("error 27"), std::string::npos) << r.stderrText;
  EXPECT_EQ(dir.Read("save/s.sd"), old);
  EXPECT_EQ(FolderEntries(dir.path() + "save"), std::vector<std::string>{"s.sd"});
}

// A game that saves the same file over and over: an array whose every element carries the save's number n, and n.
constexpr const char* kSavingLoop = R"(global int big(30000) = 0
global int n = 0
global int i = 0
SYSTEM_START:
loop
  n += 1
  i = 0
  loop
    big(i) = i * 7919 + n
    i += 1
    if i >= 30000
      break
    endif
  endloop
  savegame data=1, var=big
  savegame file="s", data=2, var=n
  wait frames=1
endloop
)";

int64_t I64At(const std::vector<uint8_t>& b, size_t at) {
  int64_t v = 0;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// The save number a whole save holds; false, with what is wrong, when it is damaged or mixes two saves.
bool WholeSaveNumber(const std::vector<uint8_t>& file, int64_t& number, std::string& why) {
  ParsedSave save;
  if (!ParseSaveFile(file, save) || save.records.size() != 2) {
    why = "the save is damaged (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  const std::vector<uint8_t>& big = save.records[0].body.payload;  // type, dimensions, size, bytes, elements
  const std::vector<uint8_t>& n = save.records[1].body.payload;    // type, 0, 8, the value
  if (big.size() != 16 + 30000 * 8 || n.size() != 20) {
    why = "the saved variables have the wrong sizes";
    return false;
  }
  number = I64At(n, 12);
  for (size_t i = 0; i < 30000; i += 997)
    if (I64At(big, 16 + i * 8) != static_cast<int64_t>(i) * 7919 + number) {
      why = "the array is of another save than n = " + std::to_string(number);
      return false;
    }
  return true;
}

// The temporary files of the saves of s.sd in `folder`, by name.
std::set<std::string> SaveTemporaries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("s.sd.tmp", 0) == 0) names.insert(name);
  }
  return names;
}

// The file that holds the save now (0 when there is none): each save goes into place as a new file.
ino_t SaveFileId(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits for the game to be inside a save of s.sd other than the `stale` ones (its temporary file there; with data in
// it when `written`) and stops it there (SIGSTOP), so that it is killed inside the save whatever the machine's
// load. A save that went into place before the stop took hold lets the game go on to the next one. The temporary
// file it was caught in, or "" (with a failure) when the game ended (then `game` is -1) or never got there.
std::string StopInsideASave(pid_t& game, const std::string& folder, const std::set<std::string>& stale, bool written) {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  auto caught = [&](const std::string& name) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(folder + name, ec);
    return !ec && (!written || size > 0);
  };
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : SaveTemporaries(folder)) {
      if (stale.count(name) || !caught(name)) continue;
      kill(game, SIGSTOP);
      int status = 0;
      if (waitpid(game, &status, WUNTRACED) != game || !WIFSTOPPED(status)) {
        game = -1;
        ADD_FAILURE() << "the game ended while it saved (wait status " << status << ")";
        return "";
      }
      if (caught(name)) return name;
      kill(game, SIGCONT);
    }
    std::this_thread::yield();
  }
  ADD_FAILURE() << "the game was never caught inside a save (its temporary file there while it was stopped)";
  return "";
}

// Killed at any moment while it saves (as the file is made, as it is written, before it goes into place, or between
// saves; in the first save of a run or a later one), the game leaves the old save or the new one, whole, never a mix,
// a cut file or an empty one; and the temporary file of a killed save goes with the next save. Whenever the test looks
// while the game runs, the save is whole too: a kill at that moment would leave it so.
TEST(QvrunProcess, KilledWhileSavingLeavesAWholeSave) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", kSavingLoop}}, {}, error)) << error;
  const std::string folder = dir.path() + "save/";
  const std::string file = folder + "s.sd";
  std::filesystem::create_directories(folder);
  enum Moment { kInsideASave, kDataWritten, kBetweenSaves };
  for (int run = 0; run < 12; ++run) {
    const int wholeSaves = run % 4;  // saves of this run that went into place before the kill
    const Moment moment = static_cast<Moment>(run % 3);
    SCOPED_TRACE("run " + std::to_string(run) + ", after " + std::to_string(wholeSaves) + " saves, " +
                 (moment == kInsideASave   ? "inside the next save"
                  : moment == kDataWritten ? "inside the next save, its data written"
                                           : "before the next save"));
    const std::set<std::string> stale = SaveTemporaries(folder);
    const ino_t old = SaveFileId(file);
    pid_t game = StartBackground({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless"}, dir.path() + "err");
    ASSERT_GT(game, 0);
    std::string torn;
    if (wholeSaves > 0) {
      // A save of this run is a new file; its number counts the run's saves.
      const bool saved = WaitUntil([&] {
        const ino_t now = SaveFileId(file);
        if (now == 0) return false;
        int64_t number = 0;
        std::string why;
        if (!WholeSaveNumber(dir.Read("save/s.sd"), number, why)) {
          if (torn.empty()) torn = why;
          return false;
        }
        return now != old && number >= wholeSaves;
      });
      if (!saved) {
        StopBackground(game);
        FAIL() << "the game did not save " << wholeSaves << " times";
      }
    }
    std::string caught;
    if (moment != kBetweenSaves) caught = StopInsideASave(game, folder, stale, moment == kDataWritten);
    StopBackground(game);
    EXPECT_EQ(torn, "") << "seen while the game ran";
    if (moment != kBetweenSaves) {
      ASSERT_NE(caught, "");
    }
    // The last save that went into place is there whole (only the first run, before its first save, finds none).
    if (run > 0 || wholeSaves > 0) {
      ASSERT_TRUE(dir.Exists("save/s.sd"));
    }
    if (dir.Exists("save/s.sd")) {
      int64_t number = 0;
      std::string why;
      ASSERT_TRUE(WholeSaveNumber(dir.Read("save/s.sd"), number, why)) << why;
      EXPECT_GE(number, std::max(wholeSaves, 1));
    }
    // At most the killed save's temporary file is left: those of earlier kills went with this run's first save.
    const std::set<std::string> left = SaveTemporaries(folder);
    if (!caught.empty()) {
      EXPECT_EQ(left, std::set<std::string>{caught}) << "temporary files of killed saves pile up";
    } else if (wholeSaves > 0) {
      EXPECT_LE(left.size(), 1u);
      for (const std::string& name : left) EXPECT_EQ(stale.count(name), 0u) << name << " of an earlier kill is left";
    }
  }
}

// Runs qvrun headless on `game` with `extraEnv`, its standard descriptors set up by `streams`, and the default
// handling of SIGPIPE whatever this test program does with it; the wait status, or -1 when it did not end.
int RunWithStreams(const std::string& game, const std::vector<std::string>& extraEnv,
                   const std::function<void(posix_spawn_file_actions_t&)>& streams) {
  std::vector<std::string> args{QvrunPath(), game};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = extraEnv;
  envStore.push_back("QVRUN_BACKEND=headless");
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = entry.rfind("QVRUN_BACKEND=", 0) == 0;
    for (const std::string& x : extraEnv) replaced = replaced || entry.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
    if (!replaced) envStore.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& e : envStore) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  streams(fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return -1;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

TEST(QvrunProcess, MessageToAClosedStderrIsStillShown) {
  TempDir dir;  // no settings file: the start-up's first message
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads what qvrun writes to stderr
  const int status = RunWithStreams(dir.path(), {}, [&](posix_spawn_file_actions_t& fa) {
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  });
  close(fds[1]);
  ASSERT_NE(status, -1) << "qvrun did not end";
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Started with stderr closed, qvrun writes its messages nowhere: the first file it opened (here the game's lock
// file; with a display, the display's connection) took that number and got the text. The lock files are removed
// when the run ends, so each is made beforehand with a second name that keeps it for the test to read.
TEST(QvrunProcess, MessagesWithStderrClosedGoNowhereElse) {
  TempDir dir, runtime;
  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));  // and no compiled files: a message once the locks are held
  const std::string folder = runtime.path().substr(0, runtime.path().size() - 1);
  {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    GameLocation game;
    std::vector<std::string> rest;
    std::string error;
    ASSERT_TRUE(LocateGame({dir.path()}, game, rest, error)) << error;
    ASSERT_TRUE(BuildProgramPaths(game));
    int n = 0;
    for (const std::string& name : {std::string(kStartMutexName) + ":" + game.programDisk, std::string(g_InstanceName),
                                    std::string(g_FolderMutexName)}) {
      const std::string path = plat::LockFilePath(name);
      std::ofstream(path).flush();
      ASSERT_EQ(link(path.c_str(), (runtime.path() + "kept" + std::to_string(n++)).c_str()), 0) << path;
    }
    if (old)
      setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  const int status = RunWithStreams(dir.path(), {"XDG_RUNTIME_DIR=" + folder}, [](posix_spawn_file_actions_t& fa) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, 2);
  });
  ASSERT_NE(status, -1) << "qvrun did not end";
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::vector<std::string> files = FolderEntries(runtime.path());
  EXPECT_EQ(files.size(), 3u);  // only the kept names: the lock files themselves were removed
  for (const std::string& f : files) EXPECT_TRUE(runtime.Read(f).empty()) << f << " holds text";
}

}  // namespace
