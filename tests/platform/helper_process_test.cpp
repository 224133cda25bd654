// Helper programs that hang: the desktop's type database (xdg-mime) is asked with a time limit, and the limit
// holds also when the program's own helpers hang or stay behind holding its output. Nothing of the helper's
// process group is left afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_association.h"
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

// The type database is a script planted first in PATH; each of its runs notes its process group before it hangs in
// one way or another.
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
    TempDir desk;
    desk.Write("bin/xdg-mime",
               "#!/bin/sh\ncut -d' ' -f5 /proc/$$/stat >> '" + desk.path() + "groups'\n" + c.body + "\n");
    ASSERT_EQ(chmod((desk / "bin/xdg-mime").c_str(), 0755), 0);
    desk.Write("picture.png", std::string("png"));
    const char* path = std::getenv("PATH");
    setenv("PATH", (desk / "bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("XDG_DATA_HOME", (desk / "share").c_str(), 1);
    setenv("XDG_DATA_DIRS", (desk / "none").c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::AssociatedProgram(desk / "picture.png"), c.program);
    const auto took = std::chrono::steady_clock::now() - start;
    setenv("PATH", path ? path : "/usr/bin:/bin", 1);
    // Each question has 2 s; the hang would hold the game for 60.
    EXPECT_LT(took, std::chrono::seconds(20));
    const std::vector<long> groups = Numbers(desk / "groups");
    EXPECT_FALSE(groups.empty());
    for (long g : groups) {
      EXPECT_NE(g, static_cast<long>(getpgrp()));  // a group of its own, which can be ended whole
      EXPECT_TRUE(WaitUntil([g] { return LiveProcessesInGroup(g) == 0; })) << "group " << g << " is still running";
    }
  }
}

}  // namespace
