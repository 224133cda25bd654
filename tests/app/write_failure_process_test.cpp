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
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
loop
  wait frames=1
endloop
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
  EXPECT_NE(r.exitCode, -1) << "the failed save must end the game with its report";
  EXPECT_NE(r.stderrText.find("[102140]"), std::string::npos) << r.stderrText;
  EXPECT_NE(r.stderrText.find("error 27"), std::string::npos) << r.stderrText;
  EXPECT_EQ(dir.Read("save/s.sd"), old);
  EXPECT_EQ(FolderEntries(dir.path() + "save"), std::vector<std::string>{"s.sd"});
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
// file; with a display, the display's connection) took that number and got the text.
TEST(QvrunProcess, MessagesWithStderrClosedGoNowhereElse) {
  TempDir dir, runtime;
  dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));  // and no compiled files: a message once the locks are held
  const int status =
      RunWithStreams(dir.path(), {"XDG_RUNTIME_DIR=" + runtime.path()}, [](posix_spawn_file_actions_t& fa) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, 2);
      });
  ASSERT_NE(status, -1) << "qvrun did not end";
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::vector<std::string> files = FolderEntries(runtime.path());
  EXPECT_FALSE(files.empty());
  for (const std::string& f : files) EXPECT_TRUE(runtime.Read(f).empty()) << f << " holds text";
}

}  // namespace
