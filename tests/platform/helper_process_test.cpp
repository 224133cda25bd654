// Helper programs that hang: the desktop's type database (xdg-mime) is asked with a time limit, and the limit
// holds also when the program's own helpers hang or stay behind holding its output. Nothing the program started is
// left afterwards, also what left its process group or session, and also when the game dies while it asks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_association.h"
#include "platform/program_reaper.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

// Processes of a process group that still run (a killed one that nobody has reaped yet counts as ended).
int LiveProcessesInGroup(long group) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::ifstream in(it->path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    if (!(rest >> state >> parent >> pgrp)) continue;
    if (pgrp == group && state != 'Z' && state != 'X') ++n;
  }
  return n;
}

std::vector<long> Numbers(const std::string& path) {
  std::vector<long> out;
  std::ifstream in(path);
  for (long v; in >> v;) out.push_back(v);
  return out;
}

// A fake type database first in PATH, for one test. Each run N notes its process id in a file "program.N", then runs
// `body`, where `helper` starts a helper in a session of its own that notes its id in "helper.N" and sleeps, and
// `noted` tells whether the run's helper has noted its id.
class FakeDesktop {
 public:
  explicit FakeDesktop(const std::string& body) {
    desk_.Write("bin/xdg-mime", "#!/bin/sh\nD='" + desk_.path() + "'\n" + R"(echo $$ > "$D/program.$$"
helper() { setsid sh -c 'echo $$ > "$1/tmp.$2"; mv "$1/tmp.$2" "$1/helper.$2"; exec sleep 60' helper "$D" $$; }
noted() { [ -e "$D/helper.$$" ]; }
)" + body + "\n");
    EXPECT_EQ(chmod((desk_ / "bin/xdg-mime").c_str(), 0755), 0);
    desk_.Write("picture.png", std::string("png"));
    const char* path = std::getenv("PATH");
    Set("PATH", desk_ / "bin:" + (path ? path : "/usr/bin:/bin"));
    Set("XDG_DATA_HOME", desk_ / "share");
    Set("XDG_DATA_DIRS", desk_ / "none");
  }
  ~FakeDesktop() {
    for (const auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  std::string Picture() const { return desk_ / "picture.png"; }
  // The process ids that the runs of the fake and their helpers noted.
  std::vector<long> Noted(const std::string& prefix) const {
    std::vector<long> ids;
    for (const auto& e : std::filesystem::directory_iterator(desk_.path()))
      if (e.path().filename().string().rfind(prefix + ".", 0) == 0)
        for (long id : Numbers(e.path().string())) ids.push_back(id);
    return ids;
  }

 private:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }

  TempDir desk_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Each run of the type database notes its process group before it hangs in one way or another.
TEST(HelperProcess, HungXdgMimeIsEndedWithItsGroupInTime) {
  const struct {
    const char* what;
    const char* body;
    std::string program;  // what the file query answers
  } cases[] = {
      {"the program itself hangs", "exec sleep 60", ""},
      {"its helper hangs", "sleep 60; echo image/png", ""},
      {"its helper stays behind holding the output",
       "case \"$2\" in filetype) echo image/png ;; *) echo viewer.desktop ;; esac; sleep 60 &", "viewer.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDesktop desk(std::string("cut -d' ' -f5 /proc/$$/stat > \"$D/group.$$\"\n") + c.body);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::AssociatedProgram(desk.Picture()), c.program);
    const auto took = std::chrono::steady_clock::now() - start;
    // The questions have 2 s; the hang would hold the game for 60.
    EXPECT_LT(took, std::chrono::seconds(20));
    const std::vector<long> groups = desk.Noted("group");
    EXPECT_FALSE(groups.empty());
    for (long g : groups) {
      EXPECT_NE(g, static_cast<long>(getpgrp()));  // a group of its own, which can be ended whole
      EXPECT_TRUE(WaitUntil([g] { return LiveProcessesInGroup(g) == 0; })) << "group " << g << " is still running";
    }
  }
}

bool Gone(long id) { return kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH; }

// Helpers that leave the program's process group and session are ended with it: when it has answered, and when it
// hangs and the limit ends it.
TEST(HelperProcess, NothingXdgMimeStartedOutlivesTheQuery) {
  const std::string answer = "case \"$2\" in filetype) echo image/png ;; *) echo viewer.desktop ;; esac";
  const struct {
    const char* what;
    std::string body;
    std::string program;  // what the file query answers
    size_t helpers;       // helpers noted, one for each question asked
  } cases[] = {
      {"a helper in a session of its own", "helper &\nuntil noted; do sleep 0.01; done\n" + answer, "viewer.desktop",
       2},
      {"a helper left behind by a double fork", "( helper & )\nuntil noted; do sleep 0.01; done\n" + answer,
       "viewer.desktop", 2},
      {"a helper in a session of its own, the program hanging to the limit",
       "helper &\nuntil noted; do sleep 0.01; done\nexec sleep 60", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDesktop desk(c.body);
    EXPECT_EQ(plat::AssociatedProgram(desk.Picture()), c.program);
    const std::vector<long> helpers = desk.Noted("helper");
    EXPECT_EQ(helpers.size(), c.helpers);
    // Killed, each is gone once the system has ended it (and its parent, the init process, reaped it).
    for (long id : helpers) EXPECT_TRUE(WaitUntil([id] { return Gone(id); })) << "helper " << id << " still runs";
    for (long id : desk.Noted("program"))
      EXPECT_TRUE(WaitUntil([id] { return Gone(id); })) << "xdg-mime " << id << " still runs";
  }
}

// A game that dies while it asks (killed, or ended by force) takes the question's programs with it.
TEST(HelperProcess, XdgMimeEndsWithTheGameThatAsked) {
  FakeDesktop desk("helper &\nuntil noted; do sleep 0.01; done\nexec sleep 60");
  const pid_t game = fork();
  ASSERT_GE(game, 0);
  if (game == 0) {
    plat::AssociatedProgram(desk.Picture());
    _exit(0);
  }
  ASSERT_TRUE(WaitUntil([&] { return !desk.Noted("helper").empty(); }));
  kill(game, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(game, &status, 0), game);
  std::vector<long> started = desk.Noted("helper");
  for (long id : desk.Noted("program")) started.push_back(id);
  EXPECT_EQ(started.size(), 2u);
  for (long id : started) EXPECT_TRUE(WaitUntil([id] { return Gone(id); })) << "process " << id << " still runs";
}

// The two questions of a query share one limit: a slow first answer leaves the second only what is left of it.
TEST(HelperProcess, BothQuestionsShareOneLimit) {
  constexpr auto kFirstAnswer = std::chrono::milliseconds(1500);
  FakeDesktop desk("case \"$2\" in filetype) sleep 1.5; echo image/png ;; *) exec sleep 60 ;; esac");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::AssociatedProgram(desk.Picture()), "");
  const auto took = std::chrono::steady_clock::now() - start;
  // The slow answer and then a whole limit of 2 s for the hung question would take this long at the least.
  EXPECT_LT(took, kFirstAnswer + std::chrono::milliseconds(2000));
  EXPECT_EQ(desk.Noted("program").size(), 2u);  // the second question was asked
  for (long id : desk.Noted("program")) EXPECT_TRUE(Gone(id));
}

// Both ways of finding a process's children find the same ones.
TEST(HelperProcess, ChildProcessesAreListedFromEitherSource) {
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) pause();
    }
    children.push_back(child);
  }
  for (plat::ChildSource source : {plat::ChildSource::kTaskList, plat::ChildSource::kProcScan}) {
    SCOPED_TRACE(source == plat::ChildSource::kTaskList ? "task list" : "scan of /proc");
    pid_t listed[256];
    const int n = plat::ListChildProcesses(getpid(), source, listed, 256);
    ASSERT_GE(n, 3);
    for (pid_t child : children) EXPECT_NE(std::find(listed, listed + n, child), listed + n) << child;
    EXPECT_EQ(plat::ListChildProcesses(children[0], source, listed, 256), 0);
    EXPECT_EQ(plat::ListChildProcesses(getpid(), source, listed, 1), 1);  // no more than asked for
  }
  for (pid_t child : children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

}  // namespace
