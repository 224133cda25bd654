// Writes that the system refuses (past the file-size limit, into a closed pipe) are failures the game reports, not
// signals that end qvrun before the player is told anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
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

// The save number a whole save holds, or -1 (with a failure) when it is damaged or mixes two saves.
int64_t WholeSaveNumber(const std::vector<uint8_t>& file) {
  ParsedSave save;
  if (!ParseSaveFile(file, save) || save.records.size() != 2) {
    ADD_FAILURE() << "the save is damaged (" << file.size() << " bytes)";
    return -1;
  }
  const std::vector<uint8_t>& big = save.records[0].body.payload;  // type, dimensions, size, bytes, elements
  const std::vector<uint8_t>& n = save.records[1].body.payload;    // type, 0, 8, the value
  if (big.size() != 16 + 30000 * 8 || n.size() != 20) {
    ADD_FAILURE() << "the saved variables have the wrong sizes";
    return -1;
  }
  const int64_t number = I64At(n, 12);
  for (size_t i = 0; i < 30000; i += 997)
    if (I64At(big, 16 + i * 8) != static_cast<int64_t>(i) * 7919 + number) {
      ADD_FAILURE() << "the array is of another save than n = " << number;
      return -1;
    }
  return number;
}

// Killed at any moment while it saves, the game leaves the old save or the new one, whole, never a mix, a cut file
// or an empty one; and the temporary files of the killed saves do not pile up.
TEST(QvrunProcess, KilledWhileSavingLeavesAWholeSave) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteScriptGame(dir, {{"main.qvs", kSavingLoop}}, {}, error)) << error;
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delayMs(300, 1500);
  int64_t last = 0;
  int saved = 0;
  for (int kill = 0; kill < 12; ++kill) {
    SCOPED_TRACE(kill);
    const pid_t game = StartBackground({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless"}, dir.path() + "err");
    ASSERT_GT(game, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    StopBackground(game);
    if (!dir.Exists("save/s.sd")) continue;
    const int64_t number = WholeSaveNumber(dir.Read("save/s.sd"));
    ASSERT_GE(number, 1);
    saved += number != last;
    last = number;
    int temporaries = 0;
    for (const std::string& name : FolderEntries(dir.path() + "save")) temporaries += name != "s.sd";
    EXPECT_LE(temporaries, 1) << "temporary files of killed saves pile up";
  }
  EXPECT_GE(saved, 3) << "too few saves were made to tell";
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
