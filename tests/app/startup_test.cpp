#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "graphics/font_list.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/headless/headless.h"
#include "platform/instance_lock.h"
#include "platform/window.h"
#include "tests/graphics/fake_fonts.h"
#include "tests/support/engine_reset.h"
#include "tests/support/headless_engine.h"
#include "tests/support/pe_writer.h"
#include "tests/support/script_game.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

std::vector<uint8_t> SettingsBytes() { return std::vector<uint8_t>(128, 0); }

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &engine_.backend();
    plat::ResetWindowsForTests();
    clock_.Install();
  }
  void TearDown() override { clock_.Uninstall(); }

  // Locates the temp folder as the game and prepares the paths, as the entry does.
  void Locate(const std::vector<std::string>& gameArgs = {}) {
    ASSERT_TRUE(engine_.Locate(dir_.path(), gameArgs, true));
  }
  void MakeRunnableGame() {
    dir_.Write("qvcfg.dat", SettingsBytes());
    WriteMinimalGame(dir_);
  }

  HeadlessEngine engine_;
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
  plat::FakeClock clock_{100000};
};

TEST_F(StartUpTest, EmptyFolderStopsAtTheSettingsFile) {
  Locate();
  EXPECT_EQ(RunStartUp(), -1);
  ASSERT_EQ(backend_->messageBoxes.size(), 1u);
  EXPECT_EQ(backend_->messageBoxes[0].text, "設定データファイル [ qvcfg.dat ] を読み込めませんでした。");
  auto start = std::chrono::steady_clock::now();
  ShutDownEngine();  // nothing was started: returns at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(g_AbortAll.load(), 1);
}

TEST_F(StartUpTest, InfoSwitchShowsTheNoticeInAnyCase) {
  dir_.Write("qvcfg.dat", SettingsBytes());
  Locate({"/INFO"});
  EXPECT_EQ(RunStartUp(), -1);
  ASSERT_EQ(backend_->errorDialogs.size(), 1u);
  EXPECT_EQ(backend_->errorDialogs[0].caption, "License Information");
  EXPECT_EQ(backend_->errorDialogs[0].text.rfind("■ライセンスについて", 0), 0u);
  EXPECT_EQ(g_AbortAll.load(), 1);
}

TEST_F(StartUpTest, MissingEngineConfigurationIsReported) {
  dir_.Write("qvcfg.dat", SettingsBytes());
  Locate();
  EXPECT_EQ(RunStartUp(), -1);
  ASSERT_EQ(backend_->errorDialogs.size(), 1u);
  EXPECT_EQ(backend_->errorDialogs[0].text, "[qvbin\\qvcfg.qbn]ファイルが\n存在しません。");
  ShutDownEngine();
}

TEST_F(StartUpTest, ReadyGameOpensItsWindowAndTheQuitQuestionDecides) {
  MakeRunnableGame();
  Locate();
  ASSERT_EQ(RunStartUp(), 0);
  ASSERT_NE(g_Windows[0], nullptr);
  plat::WindowHandle h = g_Windows[0]->mWindow;
  ASSERT_NE(h, 0u);
  EXPECT_EQ(plat::FindWindow(g_InstanceName), h);
  EXPECT_EQ(g_ViewWidth, 640);
  ASSERT_NE(g_ViewBuffer, nullptr);
  EXPECT_EQ(g_FolderMutex.held(), true);     // the folder lock is held for the run
  EXPECT_EQ(g_InstanceMutex.held(), false);  // and replaces the program-file lock
  // The close box: "no" keeps the game, "yes" ends it.
  backend_->messageBoxAnswers = {plat::IDNO, plat::IDYES};
  plat::PostMessage(h, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
  plat::PostMessage(h, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
  RunMainLoop();
  EXPECT_EQ(g_Running, 0);
  ASSERT_EQ(backend_->messageBoxes.size(), 2u);
  EXPECT_EQ(backend_->messageBoxes[0].text, "終了します。よろしいですか？");
  EXPECT_FALSE(plat::IsWindow(h));
  ShutDownEngine();
}

// A screen saver runs at the desktop's size, and with its frame it stays above every other window.
TEST_F(StartUpTest, ScreenSaverModeTakesTheDesktopAndStaysOnTop) {
  MakeRunnableGame();
  Locate();
  g_ScreenSaverMode = 1;
  ASSERT_EQ(g_WindowFrameOption, 1);
  ASSERT_EQ(RunStartUp(), 0);
  EXPECT_EQ(g_ClientWidth, g_DesktopWidth);
  EXPECT_EQ(g_ClientHeight, g_DesktopHeight);
  {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    EXPECT_TRUE(backend_->windows.at(g_Windows[0]->mWindow).topmost);
  }
  EXPECT_TRUE(backend_->textInputStopped.load());
  ShutDownEngine();
}

TEST_F(StartUpTest, AbortOutsideTheFrameTickClosesTheWindowOnce) {
  MakeRunnableGame();
  Locate();
  ASSERT_EQ(RunStartUp(), 0);
  SetAbortAll();  // as a failing worker thread would
  RunMainLoop();
  EXPECT_EQ(g_Running, 0);
  EXPECT_TRUE(backend_->messageBoxes.empty());  // closed without the quit question
  ShutDownEngine();
}

TEST_F(StartUpTest, SecondCopyInTheSameFolderStopsAtTheFolderLock) {
  MakeRunnableGame();
  Locate();
  plat::InstanceLock other;
  ASSERT_EQ(other.TryAcquire(g_FolderMutexName), plat::InstanceLock::kAcquired);
  EXPECT_EQ(RunStartUp(), -1);
  EXPECT_EQ(g_RefusedSecondCopy, 1);
  ShutDownEngine();
}

// Every start lists the faces of the font source it finds, also when an earlier test of the program started the
// engine with other fonts.
TEST(StartUpFonts, EachStartListsTheFacesOfItsSource) {
  const std::vector<std::vector<plat::FontFaceEntry>> sources = {{{"A", 1, 1}}, {{"B", 1, 1}, {"C", 0, 0}}};
  for (const std::vector<plat::FontFaceEntry>& faces : sources) {
    SCOPED_TRACE(faces[0].name);
    {
      FakeFonts fonts(faces);  // first: it outlasts the engine
      HeadlessEngine engine;
      plat::FakeClock clock{100000};
      clock.Install();
      TempDir dir;
      dir.Write("qvcfg.dat", SettingsBytes());
      WriteMinimalGame(dir);
      ASSERT_TRUE(engine.Locate(dir.path(), {}, true));
      ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
      EXPECT_EQ(GetFaceCount(), static_cast<int32_t>(faces.size()));
      for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(GetFaceName(static_cast<int32_t>(i)), faces[i].name);
      ShutDownEngine();
      clock.Uninstall();
    }
    ResetEngineGlobalsForTest();  // as before the next test
  }
}

TEST(AttachedData, BlockVariants) {
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  TempDir dir;
  struct Case {
    const char* name;
    PeWriterOptions options;
    int result;
    uint64_t packOffset;
    uint8_t screenSaver;
  };
  PeWriterOptions plain;
  PeWriterOptions block;
  block.appended = AttachedBlock(64, 0, std::vector<uint8_t>(100, 1));
  PeWriterOptions saver;
  saver.appended = AttachedBlock(64, 10, std::vector<uint8_t>(100, 1));
  PeWriterOptions wrongTag;
  wrongTag.appended = AttachedBlock(64, 0, std::vector<uint8_t>(100, 1), "QVEX");
  PeWriterOptions noBlockValue;
  noBlockValue.resourceValue = 4;
  noBlockValue.appended = AttachedBlock(64, 0);
  PeWriterOptions noResource;
  noResource.withResource = false;
  const Case cases[] = {
      {"plain.exe", plain, 0, 0, 0},  // exactly as large as the resource value
      {"block.exe", block, 1, 64, 0},      {"saver.exe", saver, 1, 64, 1},      {"wrongtag.exe", wrongTag, 0, 0, 0},
      {"four.exe", noBlockValue, 0, 0, 0}, {"nores.exe", noResource, -1, 0, 0},
  };
  for (const Case& c : cases) {
    dir.Write(c.name, WritePeFile(c.options));
    GameLocation g;
    g.folderDisk = dir.path();
    g.programDisk = dir.path() + c.name;
    g.isExecutable = true;
    g_UsePackFiles = 0;
    EXPECT_EQ(FindAttachedData(g), c.result) << c.name;
    EXPECT_EQ(g_HasAttachedData, c.result == 1 ? 1 : 0) << c.name;
    EXPECT_EQ(g_UsePackFiles, c.result == 1 ? 1 : 0) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(g_AttachedPackOffset, c.packOffset) << c.name;
    }
    EXPECT_EQ(g_ScreenSaverMode, c.screenSaver) << c.name;
  }
  plat::HeadlessBackend* b = plat::Headless();
  ASSERT_EQ(b->messageBoxes.size(), 1u);
  // The program's own text first, then what was expected, with the file named.
  EXPECT_EQ(b->messageBoxes[0].text.rfind("FS\n\n\"", 0), 0u) << b->messageBoxes[0].text;
  EXPECT_NE(b->messageBoxes[0].text.find("not a game's Windows executable"), std::string::npos);
}

// Save roots whose names have no Shift-JIS spelling (an accented or Korean user name): a save still lands in the
// real folder, not in a new one named with '?'.
TEST(ProgramPaths, SaveRootsOutsideShiftJisKeepTheirDiskSpelling) {
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  TempDir home;
  const std::string data = home.path() + "j\xc3\xbcrgen/data", docs = home.path() + "\xed\x95\x9c\xea\xb8\x80/docs";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  GameLocation g;
  g.folderDisk = home.path() + "game/";
  g.programDisk = g.folderDisk + "qvrun";
  g.isExecutable = false;
  const bool built = BuildProgramPaths(g);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DOCUMENTS_DIR");
  ASSERT_TRUE(built);
  for (const auto& [engineRoot, diskRoot] : {std::pair{g_SaveFolderAlt1, data}, std::pair{g_SaveFolderAlt2, docs}}) {
    const std::string folder = engineRoot + "\\Maker\\Game\\";
    ASSERT_TRUE(plat::CreateFolderPath(folder)) << diskRoot;
    ASSERT_TRUE(plat::WriteFileAtomic(folder + "slot1.sd", "save", 4)) << diskRoot;
    struct stat st;
    EXPECT_EQ(stat((diskRoot + "/Maker/Game/slot1.sd").c_str(), &st), 0) << diskRoot;
    ASSERT_TRUE(plat::ReadWholeFile(folder + "slot1.sd").has_value());
  }
}

TEST(ProgramPaths, NamesFromThePaths) {
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  GameLocation g;
  g.folderDisk = "/Games/My Game/";
  g.programDisk = "/Games/My Game/Game.exe";
  g.isExecutable = true;
  ASSERT_TRUE(BuildProgramPaths(g));
  EXPECT_STREQ(g_ProgramPath, "\\games\\my game\\game.exe");
  EXPECT_STREQ(g_ProgramFolder, "\\games\\my game\\");
  EXPECT_STREQ(g_InstanceName, ":games:my game:game.exe");
  EXPECT_STREQ(g_FolderMutexName, ":games:my game:");
  // A path that does not fit is refused with a message, never cut.
  g.folderDisk = "/" + std::string(300, 'a') + "/";
  g.programDisk = g.folderDisk + "qvrun";
  EXPECT_FALSE(BuildProgramPaths(g));
  EXPECT_EQ(plat::Headless()->messageBoxes.size(), 1u);
}

// Games in folders whose names differ only in characters that Shift-JIS lacks (both '?' in Shift-JIS) get locks of
// their own, so both can run; the same folder always gets the same names, and a long one still fits.
TEST(ProgramPaths, PathsOutsideShiftJisGetNamesOfTheirOwn) {
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  auto names = [](const std::string& folder) {
    GameLocation g;
    g.folderDisk = folder;
    g.programDisk = folder + "qvrun";
    g.isExecutable = false;
    EXPECT_TRUE(BuildProgramPaths(g)) << folder;
    return std::pair{std::string(g_InstanceName), std::string(g_FolderMutexName)};
  };
  const std::string umlautA = "/games/spiel \xc3\xa4/", umlautO = "/games/spiel \xc3\xb6/";
  const auto a = names(umlautA), o = names(umlautO);
  EXPECT_NE(a.first, o.first);
  EXPECT_NE(a.second, o.second);
  EXPECT_EQ(a.first.rfind(":games:spiel ?:qvrun:", 0), 0u) << a.first;
  EXPECT_EQ(a.second.rfind(":games:spiel ?:", 0), 0u) << a.second;
  EXPECT_EQ(names(umlautA), a);
  const auto longName = names("/" + std::string(250, 'x') + "\xc3\xa4/");
  EXPECT_LE(longName.first.size(), kPathMax);
  EXPECT_NE(longName.first, names("/" + std::string(250, 'x') + "\xc3\xb6/").first);
}

TEST(QvrunProcess, EmptyFolderEndsWithAClearErrorAndFailure) {
  TempDir dir;
  ProcessResult r = RunProcess({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrText.find("設定データファイル [ qvcfg.dat ] を読み込めませんでした。"), std::string::npos)
      << r.stderrText;
}

// A GAME that cannot be a game ends the run at once with a message naming it, never running another folder.
TEST(QvrunProcess, AGameThatIsNoGameIsNamedInItsError) {
  TempDir dir;
  dir.Write("notes.txt", std::vector<uint8_t>{'h', 'i'});
  // A pipe nobody writes to: opening it to look inside must not wait for a writer.
  ASSERT_EQ(mkfifo((dir.path() + "pipe.exe").c_str(), 0600), 0);
  const struct {
    std::string game;
    const char* says;
  } cases[] = {
      {"/no/such/game", "no game folder at \"/no/such/game\""},
      {dir.path() + "notes.txt", "is not a game's Windows executable"},
      {dir.path() + "pipe.exe", "is not a game's Windows executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game);
    ProcessResult r = RunProcess({QvrunPath(), c.game}, {"QVRUN_BACKEND=headless"}, 10000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find(c.says), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.game), std::string::npos) << r.stderrText;
  }
  // An argument that names nothing is answered with the usage too, each paragraph one line, which the box wraps to
  // its own width (lines broken for a terminal would be broken again there).
  ProcessResult r = RunProcess({QvrunPath(), "--game"}, {"QVRUN_BACKEND=headless"}, 10000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrText.find("\nusage: qvrun [GAME] [ARGS...]\nGAME is the game's folder, or the game's Windows "
                              "executable (its folder is then the game folder); without GAME the current folder is "
                              "the game. ARGS are"),
            std::string::npos)
      << r.stderrText;
}

// Asked for help, qvrun prints its usage and ends well, with no display and no game; a game folder named like the
// switch is still a game when given as a path.
TEST(QvrunProcess, HelpIsTheUsage) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path() + "-h").c_str(), 0755), 0);  // a game folder without its settings
  const struct {
    const char* arg;
    int exitCode;
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: qvrun [GAME] [ARGS...]"},
      {"-h", 0, "usage: qvrun [GAME] [ARGS...]"},
      {"./-h", 1, "設定データファイル [ qvcfg.dat ] を読み込めませんでした。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    // Started in the folder, without a display, the usage (on stdout) and any message read together.
    const bool game = c.exitCode != 0;
    ProcessResult r = RunProcess({"/bin/sh", "-c",
                                  "unset DISPLAY WAYLAND_DISPLAY QVRUN_BACKEND; [ \"$3\" = 1 ] && export "
                                  "QVRUN_BACKEND=headless; cd \"$1\" && exec \"$0\" \"$2\" 1>&2",
                                  QvrunPath(), dir.path(), c.arg, game ? "1" : "0"},
                                 {}, 10000);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.says), std::string::npos) << r.stderrText;
    if (!game) {
      EXPECT_NE(r.stderrText.find("README.md"), std::string::npos) << r.stderrText;
      // On a terminal: lines of at most 80 characters, broken between words, the same words as in a box.
      std::string words;
      size_t from = 0;
      for (size_t nl; (nl = r.stderrText.find('\n', from)) != std::string::npos; from = nl + 1) {
        const std::string line = r.stderrText.substr(from, nl - from);
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_TRUE(line.empty() || (line.front() != ' ' && line.back() != ' ')) << line;
        words += line + ' ';
      }
      std::string box = UsageText();
      std::replace(box.begin(), box.end(), '\n', ' ');
      EXPECT_EQ(words, box);
    }
  }
}

// A minimal game in `dir` for the process tests, located, with its program paths built (the names of its locks and
// of the window class a running copy publishes).
void PrepareProcessGame(const TempDir& dir, GameLocation& game) {
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  dir.Write("qvcfg.dat", SettingsBytes());
  WriteMinimalGame(dir);
  std::vector<std::string> rest;
  std::string error;
  ASSERT_TRUE(LocateGame({dir.path()}, game, rest, error)) << error;
  ASSERT_TRUE(BuildProgramPaths(game));
}

TEST(QvrunProcess, SecondCopyOfTheSameGameIsRefused) {
  TempDir dir;
  GameLocation game;
  ASSERT_NO_FATAL_FAILURE(PrepareProcessGame(dir, game));
  const std::vector<std::string> env{"QVRUN_BACKEND=headless"};
  pid_t first = StartBackground({QvrunPath(), dir.path()}, env, dir.path() + "first.err");
  ASSERT_GT(first, 0);
  WaitUntil([] { return plat::OtherProcessHasWindow(g_InstanceName); });
  ASSERT_TRUE(plat::OtherProcessHasWindow(g_InstanceName));
  ProcessResult second = RunProcess({QvrunPath(), dir.path()}, env, 10000);
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_NE(second.stderrText.find("ソフトウェアが起動中です。"), std::string::npos) << second.stderrText;
  StopBackground(first);
  // Once the first copy is gone the locks die with it: the game starts again (and runs until stopped).
  ProcessResult again = RunProcess({QvrunPath(), dir.path()}, env, 1500);
  EXPECT_EQ(again.exitCode, -1) << again.stderrText;
}

// A copy that finds the game running tells the player, even while another such copy still shows its message: the
// start lock is not held across that message. The running copy here holds the program file's lock and shows its
// window, as a game that carries its data in its executable does for its whole run; the second copy runs in this
// process with its message held open, the third is started meanwhile.
TEST(QvrunProcess, EveryFurtherCopyIsToldTheGameRuns) {
  TempDir dir, runtime;
  GameLocation game;
  ASSERT_NO_FATAL_FAILURE(PrepareProcessGame(dir, game));
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("QVRUN_BACKEND", "headless", 1);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    plat::InstanceLock lock;
    if (lock.TryAcquire(g_InstanceName) != plat::InstanceLock::kAcquired) _exit(1);
    plat::PublishWindowClass(g_InstanceName);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  plat::HeadlessBackend& backend = plat::InstallHeadlessForTests();
  backend.messageBoxHoldMs = 4000;
  int secondExit = -1;
  std::thread second([&] {
    std::string program = "qvrun", folder = dir.path();
    char* argv[] = {program.data(), folder.data(), nullptr};
    secondExit = QvMain(2, argv);
  });
  ASSERT_TRUE(WaitUntil([&] { return backend.messageBoxesOpen.load() > 0; }));  // the second copy's message is open
  ProcessResult third =
      RunProcess({QvrunPath(), dir.path()}, {"QVRUN_BACKEND=headless", "XDG_RUNTIME_DIR=" + runtime.path()}, 10000);
  second.join();
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("QVRUN_BACKEND");

  EXPECT_EQ(secondExit, 2);
  ASSERT_EQ(backend.messageBoxes.size(), 1u);
  EXPECT_EQ(backend.messageBoxes[0].text, "ソフトウェアが起動中です。");
  EXPECT_EQ(third.exitCode, 2) << third.stderrText;
  EXPECT_NE(third.stderrText.find("ソフトウェアが起動中です。"), std::string::npos) << "the third copy ended silently";
}

// A lock file that cannot be made ends the start with a message that names it and the system's reason; it is
// never taken for a running copy. An XDG_RUNTIME_DIR that is no folder leaves the locks in /tmp.
TEST(QvrunProcess, LockFileThatCannotBeMadeIsNamed) {
  TempDir dir, runtime;
  GameLocation game;
  ASSERT_NO_FATAL_FAILURE(PrepareProcessGame(dir, game));
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const struct {
    const char* lock;
    std::string name;
  } cases[] = {
      {"start", std::string(kStartMutexName) + ":" + game.programDisk},
      {"program", g_InstanceName},
      {"folder", g_FolderMutexName},
  };
  const std::vector<std::string> env{"QVRUN_BACKEND=headless", "XDG_RUNTIME_DIR=" + runtime.path()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    const std::string path = plat::LockFilePath(c.name);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;  // a folder where the lock file goes
    ProcessResult r = RunProcess({QvrunPath(), dir.path()}, env, 10000);
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    EXPECT_NE(r.stderrText.find("lock file \"" + path + "\" cannot be made (error 21: Is a directory)"),
              std::string::npos)
        << r.stderrText;
    EXPECT_EQ(r.stderrText.find("ソフトウェアが起動中です。"), std::string::npos) << r.stderrText;
    rmdir(path.c_str());
  }
  runtime.Write("file", std::string("x"));
  // The temporary folder is the test's own: the game is stopped, and what it leaves there goes with the test.
  ProcessResult r = RunProcess(
      {QvrunPath(), dir.path()},
      {"QVRUN_BACKEND=headless", "XDG_RUNTIME_DIR=" + runtime.path() + "file", "TMPDIR=" + runtime.path()}, 1500);
  EXPECT_EQ(r.exitCode, -1) << r.stderrText;  // it runs until stopped
  unsetenv("XDG_RUNTIME_DIR");
}

// Every run removes the lock files it made, also a run that ends at once: running many games leaves no more
// files behind than running one.
TEST(QvrunProcess, RunsLeaveNoLockFilesBehind) {
  TempDir runtime;
  const std::string folder = runtime.path().substr(0, runtime.path().size() - 1);
  auto count = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.exists() ? 1 : 0;
    return n;
  };
  for (int i = 0; i < 3; ++i) {
    TempDir game;  // no settings file: the start ends after taking its locks
    ProcessResult r =
        RunProcess({QvrunPath(), game.path()}, {"QVRUN_BACKEND=headless", "XDG_RUNTIME_DIR=" + folder}, 10000);
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    EXPECT_EQ(count(), 0) << "run " << i;
  }
}

// A copy that still holds the game's lock but shows no window is closing (or starting): a second copy started
// meanwhile waits for it and starts, instead of ending without a word; one whose lock never comes free still ends.
TEST(QvrunProcess, CopyStartedWhileTheLastOneClosesStarts) {
  TempDir dir;
  GameLocation game;
  ASSERT_NO_FATAL_FAILURE(PrepareProcessGame(dir, game));
  auto running = [](pid_t pid) {
    int st = 0;
    return waitpid(pid, &st, WNOHANG) == 0;
  };
  const std::vector<std::string> env{"QVRUN_BACKEND=headless"};
  {
    plat::InstanceLock closing;  // the closing copy's lock on the game folder, its window already gone
    ASSERT_EQ(closing.TryAcquire(g_FolderMutexName), plat::InstanceLock::kAcquired);
    // Each look of the second copy at the lock opens its file.
    const int looks = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(looks, 0);
    ASSERT_GE(inotify_add_watch(looks, plat::LockFilePath(g_FolderMutexName).c_str(), IN_OPEN), 0);
    pid_t second = StartBackground({QvrunPath(), dir.path()}, env, dir.path() + "second.err");
    ASSERT_GT(second, 0);
    // It looks again after its first look found the lock held: it waits for the closing copy.
    int opened = 0;
    WaitUntil([&] {
      inotify_event events[64];  // the events of a watched file carry no name
      for (ssize_t n; (n = read(looks, events, sizeof events)) > 0;) opened += static_cast<int>(n / sizeof events[0]);
      siginfo_t end{};  // looked at, not reaped
      return opened >= 2 || (waitid(P_PID, static_cast<id_t>(second), &end, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                             end.si_pid == second);
    });
    close(looks);
    EXPECT_GE(opened, 2) << "looks at the lock";
    EXPECT_TRUE(running(second)) << "the second copy gave up while the first was closing";
    closing.Release();
    WaitUntil([&] { return plat::OtherProcessHasWindow(g_InstanceName) || !running(second); });
    EXPECT_TRUE(plat::OtherProcessHasWindow(g_InstanceName)) << "the second copy did not start once the first had closed";
    EXPECT_TRUE(running(second));
    StopBackground(second);
  }
  plat::InstanceLock stuck;
  ASSERT_EQ(stuck.TryAcquire(g_FolderMutexName), plat::InstanceLock::kAcquired);
  ProcessResult third = RunProcess({QvrunPath(), dir.path()}, env, 15000);
  EXPECT_EQ(third.exitCode, 2) << third.stderrText;
}

}  // namespace
