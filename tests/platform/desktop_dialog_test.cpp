// The desktop dialogs through a fake zenity (and kdialog) on PATH: the argument vector it gets, the answer it
// prints, a refusal, and no program at all.
#include "platform/desktop_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

// bin_ becomes the whole PATH, so only fakes written by Install can be found; out_ collects the
// arguments they received.
class DesktopDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PATH", bin_.path().c_str(), 1);
    // A display is set so that a dialog is attempted; the test that unsets it checks that nothing
    // starts.
    setenv("DISPLAY", ":82", 1);
    unsetenv("WAYLAND_DISPLAY");
    // Desktop hints are cleared so the program choice depends only on what is installed; the
    // kdialog test sets XDG_CURRENT_DESKTOP itself.
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("KDE_FULL_SESSION");
  }
  // A fake dialog program: writes each argument on its own line to args.txt, prints `answer`, exits with `code`.
  void Install(const std::string& name, const std::string& answer, int code) {
    // Both paths already end in a separator, so names are appended directly. The answer is placed
    // between single quotes, so it must not contain one.
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out_.path() +
                               "args.txt'\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(code) + "\n";
    bin_.Write(name, script);
    // Without the execute bits the PATH lookup would not run the script.
    chmod((bin_.path() + name).c_str(), 0755);
  }
  // Splits args.txt at newlines; an argument that itself held a newline would come back as two
  // lines.
  std::vector<std::string> Args() {
    std::vector<uint8_t> bytes = out_.Read("args.txt");
    std::vector<std::string> lines;
    std::string cur;
    for (uint8_t b : bytes) {
      if (b == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += static_cast<char>(b);
      }
    }
    return lines;
  }

  TempDir bin_, out_;
};

// A non-ASCII title and a path with a space show that each value reaches the program as one
// unchanged argument.
plat::DialogRequest SavePng() {
  plat::DialogRequest r;
  r.kind = plat::DialogKind::kSaveFile;
  r.title = "保存する場所を指定してください。";
  r.filterName = "PNG File";
  r.filterGlob = "*.png";
  r.initialPath = "/games/shot one.png";
  return r;
}

TEST_F(DesktopDialogTest, ZenityGetsAnArgumentVectorAndItsAnswerComesBack) {
  Install("zenity", "/home/player/ファイル.png", 0);
  EXPECT_EQ(plat::DesktopDialogProgram(), "zenity");
  std::string answer, why;
  ASSERT_TRUE(plat::RunDesktopDialog(SavePng(), answer, &why)) << why;
  EXPECT_EQ(answer, "/home/player/ファイル.png");
  // Title, filter and start path each travel as a single --name=value argument, and the filter is
  // joined as 'name | glob'.
  const std::vector<std::string> expected = {"--file-selection",
                                             "--save",
                                             "--confirm-overwrite",
                                             "--title=保存する場所を指定してください。",
                                             "--file-filter=PNG File | *.png",
                                             "--filename=/games/shot one.png"};
  EXPECT_EQ(Args(), expected);
}

TEST_F(DesktopDialogTest, TextAndFolderRequests) {
  Install("zenity", "answer", 0);
  plat::DialogRequest text;
  text.kind = plat::DialogKind::kTextEntry;
  text.title = "Game";
  // Quotes, a semicolon and $(...) must arrive literally in --entry-text, as the expected vector
  // shows.
  text.text = "a \"quoted\" text; $(not run)";
  std::string answer;
  ASSERT_TRUE(plat::RunDesktopDialog(text, answer));
  EXPECT_EQ(Args(), (std::vector<std::string>{"--entry", "--title=Game",
                                              "--text=", "--entry-text=a \"quoted\" text; $(not run)"}));
  plat::DialogRequest folder;
  folder.kind = plat::DialogKind::kChooseFolder;
  folder.title = "Where?";
  folder.initialPath = "/games";
  ASSERT_TRUE(plat::RunDesktopDialog(folder, answer));
  // A folder's start path gains a trailing slash, so /games becomes --filename=/games/.
  EXPECT_EQ(Args(),
            (std::vector<std::string>{"--file-selection", "--directory", "--title=Where?", "--filename=/games/"}));
}

TEST_F(DesktopDialogTest, CancelAndMissingProgramsAndNoDisplayGiveNoAnswer) {
  std::string answer, why;
  // Neither program installed.
  EXPECT_EQ(plat::DesktopDialogProgram(), "");
  EXPECT_FALSE(plat::RunDesktopDialog(SavePng(), answer, &why));
  // Only the word "neither" in the reason is matched.
  EXPECT_NE(why.find("neither"), std::string::npos) << why;
  // The user cancels: exit status 1, whatever was printed.
  Install("zenity", "/ignored.png", 1);
  EXPECT_FALSE(plat::RunDesktopDialog(SavePng(), answer, &why));
  EXPECT_EQ(answer, "");
  EXPECT_NE(why.find("ended with 1"), std::string::npos) << why;
  // No display: the program is not even started.
  Install("zenity", "/x.png", 0);
  unsetenv("DISPLAY");
  // The previous run's args.txt is removed, so its absence afterwards proves that the program was
  // never started.
  std::remove((out_.path() + "args.txt").c_str());
  EXPECT_FALSE(plat::RunDesktopDialog(SavePng(), answer, &why));
  EXPECT_FALSE(out_.Exists("args.txt"));
}

TEST_F(DesktopDialogTest, KdialogServesWhereOnlyItIsInstalledOrTheDesktopIsKde) {
  Install("kdialog", "/home/p/a.bmp", 0);
  EXPECT_EQ(plat::DesktopDialogProgram(), "kdialog");
  plat::DialogRequest r = SavePng();
  std::string answer;
  ASSERT_TRUE(plat::RunDesktopDialog(r, answer));
  EXPECT_EQ(answer, "/home/p/a.bmp");
  // kdialog takes each option and its value as separate arguments, and its filter as 'name
  // (glob)'.
  EXPECT_EQ(Args(), (std::vector<std::string>{"--title", "保存する場所を指定してください。", "--getsavefilename",
                                              "/games/shot one.png", "PNG File (*.png)"}));
  // With both programs installed, zenity is chosen unless the desktop reports KDE.
  Install("zenity", "", 0);
  EXPECT_EQ(plat::DesktopDialogProgram(), "zenity");
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  EXPECT_EQ(plat::DesktopDialogProgram(), "kdialog");
}

TEST(ProgramOutput, CollectsOutputAndExitStatusAndRefusesWhatCannotStart) {
  std::string out;
  int code = 0;
  ASSERT_TRUE(plat::RunProgramForOutput({"/bin/sh", "-c", "printf 'one\\ntwo'; exit 3"}, out, code));
  EXPECT_EQ(out, "one\ntwo");
  EXPECT_EQ(code, 3);
  // Output past the limit is dropped, and the program still ends.
  ASSERT_TRUE(plat::RunProgramForOutput({"/bin/sh", "-c",
                                         "i=0; while [ $i -lt 2000 ]; do printf 0123456789; "
                                         "i=$((i+1)); done"},
                                        out, code, {}, 100));
  std::string hundred;
  for (int i = 0; i < 10; ++i) hundred += "0123456789";
  EXPECT_EQ(out, hundred);
  EXPECT_EQ(code, 0);
  // The caller's work goes on while it waits.
  int turns = 0;
  // The callback must run more than twice during a 0.2 s sleep, which shows it is called
  // repeatedly while waiting and not just once.
  ASSERT_TRUE(plat::RunProgramForOutput({"/bin/sleep", "0.2"}, out, code, [&] { ++turns; }));
  EXPECT_GT(turns, 2);
  // A shutdown does not wait for the program.
  SetAbortAll();
  ASSERT_TRUE(plat::RunProgramForOutput({"/bin/sleep", "30"}, out, code));
  // Once the abort is set, the program is killed by SIGKILL and its status is reported shell-style
  // as 128 + 9.
  EXPECT_EQ(code, 128 + 9);
  // Unless the program is one that says why the run ends: it is waited for, and its answer comes back.
  ASSERT_TRUE(plat::RunProgramForOutput({"/bin/sh", "-c", "sleep 0.3; echo answer"}, out, code, {}, 1 << 20, false));
  EXPECT_EQ(out, "answer\n");
  EXPECT_EQ(code, 0);
  // Clears the abort so the calls that follow run normally.
  ResetAbortForTests();
  // A program that cannot start and an empty argument vector both return false.
  EXPECT_FALSE(plat::RunProgramForOutput({"/nonexistent/program"}, out, code));
  EXPECT_FALSE(plat::RunProgramForOutput({}, out, code));
}

TEST(WebAddress, OnlyHttpAndHttpsReachTheBrowser) {
  TempDir bin, out;
  bin.Write("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + out.path() + "opened'\n");
  chmod((bin.path() + "xdg-open").c_str(), 0755);
  setenv("PATH", bin.path().c_str(), 1);
  for (const char* refused :
       {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "ftp://host/x", "http://", "", "-e http://x"}) {
    EXPECT_FALSE(plat::OpenWebAddress(refused)) << refused;
  }
  EXPECT_FALSE(out.Exists("opened"));
  ASSERT_TRUE(plat::OpenWebAddress("HTTPS://example.org/a?b=c"));
  // xdg-open runs detached: wait for its mark.
  std::vector<uint8_t> got;
  // OpenWebAddress returns before xdg-open has run, and the file may exist before printf fills it,
  // so this polls until the content is non-empty.
  WaitUntil([&] {
    if (out.Exists("opened")) got = out.Read("opened");
    return !got.empty();
  });
  EXPECT_EQ(std::string(got.begin(), got.end()), "HTTPS://example.org/a?b=c");
}

}  // namespace
