// What a player is told when qvrun cannot do what was asked (no display, the settings tool), and the licence
// notice of "/info", on qvrun run as a child.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/licence_notice.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace {

// A game that would run on for ever: a run that did not stop on its own shows as -1 (killed at the deadline).
TEST(PlayerMessages, WithoutADisplayOnlyAHeadlessRunStarts) {
  TempDir dir;
  WriteMinimalGame(dir);
  const std::vector<std::string> noDisplay{"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
  for (const char* backend : {"QVRUN_BACKEND=", "QVRUN_BACKEND=sdl"}) {
    SCOPED_TRACE(backend);
    std::vector<std::string> env = noDisplay;
    env.push_back(backend);
    const ProcessResult r = RunProcess({QvrunPath(), dir.path()}, env, 20000);
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    EXPECT_NE(r.stderrText.find("no display could be opened"), std::string::npos) << r.stderrText;
  }
}

TEST(PlayerMessages, TheSettingsToolThatCannotStartIsNamedInABoxAndTheRunFails) {
  TempDir dir;
  WriteMinimalGame(dir);
  const ProcessResult r = RunProcess({QvrunPath(), dir.path(), "/QVCFG"}, {"QVRUN_BACKEND=headless"}, 20000);
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  // The headless backend writes each box it shows on stderr.
  EXPECT_NE(r.stderrText.find("\"エンジン設定.exe\" is a Windows program"), std::string::npos) << r.stderrText;
}

// The NEEDED entries of an ELF file, as readelf lists them.
std::vector<std::string> NeededLibraries(const std::string& program) {
  std::vector<std::string> out;
  FILE* p = popen(("LC_ALL=C readelf -d '" + program + "'").c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    const std::string l = line;
    const size_t open = l.find("Shared library: [");
    if (l.find("(NEEDED)") == std::string::npos || open == std::string::npos) continue;
    const size_t from = open + 17, close = l.find(']', from);
    if (close != std::string::npos) out.push_back(l.substr(from, close - from));
  }
  pclose(p);
  return out;
}

// Every library the built program needs, and every one it loads by name, has its line in the notice, and the run
// shows the notice whole.
TEST(PlayerMessages, TheNoticeNamesEveryLibraryLinkedOrLoaded) {
  // The C and C++ runtimes of the compiler and its sanitizers come with the system, not with qvrun.
  const std::set<std::string> runtime{"libc",    "libm",    "libstdc++", "libgcc_s",   "libasan", "libubsan",
                                      "libtsan", "liblsan", "libdl",     "libpthread", "librt",   "ld-linux-x86-64"};
  const std::vector<std::string> needed = NeededLibraries(QvrunPath());
  ASSERT_FALSE(needed.empty()) << "readelf found no NEEDED entries in " << QvrunPath();
  std::vector<std::string> named;
  for (const std::string& n : needed) {
    const std::string stem = n.substr(0, n.find(".so"));
    if (!runtime.count(stem)) named.push_back(stem);
  }
  for (const char* l : kMovieLibraries) named.push_back(l);
  ASSERT_GT(named.size(), 10u);

  // The notice's library lines: "name, name: licence".
  const std::string notice = LicenceNotice();
  std::set<std::string> inNotice;
  std::istringstream lines(notice);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || line.rfind("lib", 0) != 0) continue;
    EXPECT_TRUE(line.find("licence", colon) != std::string::npos || line.find("GPL", colon) != std::string::npos)
        << line;
    const std::string names = line.substr(0, colon);
    for (size_t from = 0; from <= names.size();) {
      const size_t comma = std::min(names.find(", ", from), names.size());
      inNotice.insert(names.substr(from, comma - from));
      from = comma + 2;
    }
  }
  for (const std::string& stem : named) EXPECT_TRUE(inNotice.count(stem)) << stem << " is not in the licence notice";

  TempDir dir;
  WriteMinimalGame(dir);
  const ProcessResult r = RunProcess({QvrunPath(), dir.path(), "/info"}, {"QVRUN_BACKEND=headless"}, 20000);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find(notice), std::string::npos) << r.stderrText;
}

}  // namespace
