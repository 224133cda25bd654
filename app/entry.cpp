#include "app/entry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/engine_entries.h"
#include "app/main_loop.h"
#include "app/reset_for_tests.h"
#include "app/screen_saver.h"
#include "app/settings.h"
#include "app/startup.h"
#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "platform/backend.h"
#include "platform/end_signals.h"
#include "platform/folders.h"
#include "platform/headless/headless.h"
#include "platform/pe_resource.h"
#include "platform/process.h"
#include "platform/session_bus.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "platform/window.h"

plat::InstanceLock g_StartMutex, g_InstanceMutex, g_FolderMutex;

// How long a second copy waits for a copy without a window to let go of the game's lock.
constexpr int kLockWaitMs = 3000;
// A session bus answers at once; one silent for this long is not going to answer.
constexpr int kSessionBusWaitMs = 1000;

// The start lock is this name, ':' and the game's program path.
const char kStartMutexName[] = "vmlicu8";

namespace {

GameLocation g_game;
// The settings tool of "/qvcfg" could not be started.
bool g_settingsToolFailed = false;
const StartValues kStart(AppStartValues(), g_game, g_settingsToolFailed);

// Exit statuses of qvrun.
enum { kExitOk = 0, kExitFailed = 1, kExitAlreadyRunning = 2 };

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf)) return {};
  return buf;
}

// A read-only view of a whole file.
struct MappedFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  explicit MappedFile(const std::string& path) {
    // Non-blocking: opening a FIFO for reading would wait for a writer for ever. Only a regular file is mapped.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data = static_cast<const uint8_t*>(p);
        size = static_cast<size_t>(st.st_size);
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (data) munmap(const_cast<uint8_t*>(data), size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
};

bool IsSwitch(const std::string& a) {
  std::string l = ToLowerSjisCopy(a);
  return l == "/qvcfg" || l == "/info";
}

}  // namespace

std::string UsageText() {
  return "usage: qvrun [GAME] [ARGS...]\n"
         "GAME is the game's folder, or the game's Windows executable (its folder is then the game folder); without "
         "GAME the current folder is the game. ARGS are passed on to the game's scripts (give . as GAME to pass them "
         "to the game in the current folder). qvrun GAME /info shows the licence notice.\n"
         "More in " QV_README_PATH "\n";
}

std::string UsageForTerminal(size_t columns) {
  const std::string text = UsageText();
  std::string out;
  size_t lineStart = 0;  // in `out`
  size_t lineChars = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      out += '\n';
      lineStart = out.size();
      lineChars = 0;
      ++pos;
      continue;
    }
    size_t end = text.find_first_of(" \n", pos);
    if (end == std::string::npos) end = text.size();
    size_t chars = 0;  // characters, not bytes: a path may hold any
    for (size_t i = pos; i < end; ++i) chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lineChars > 0 && lineChars + 1 + chars > columns) {
      out += '\n';
      lineStart = out.size();
      lineChars = 0;
    } else if (out.size() > lineStart) {
      out += ' ';
      ++lineChars;
    }
    out.append(text, pos, end - pos);
    lineChars += chars;
    pos = end < text.size() && text[end] == ' ' ? end + 1 : end;
  }
  return out;
}

bool LocateGame(const std::vector<std::string>& args, GameLocation& game, std::vector<std::string>& gameArgs,
                std::string& error) {
  gameArgs.clear();
  size_t first = 0;
  std::string target = ".";
  struct stat st;
  game.givenGame.clear();
  if (!args.empty() && !IsSwitch(args[0])) {
    // The first argument names the game: running whatever the current folder holds instead would only confuse.
    if (stat(args[0].c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && access(args[0].c_str(), R_OK) != 0)) {
      error =
          "no game folder at \"" + args[0] + "\" (give the game's folder, or its Windows executable)\n\n" + UsageText();
      return false;
    }
    target = args[0];
    game.givenGame = args[0];
    first = 1;
  }
  for (size_t i = first; i < args.size(); ++i) gameArgs.push_back(args[i]);
  std::string real = RealPath(target);
  if (real.empty() || stat(real.c_str(), &st) != 0) {
    error = "The game folder \"" + target + "\" cannot be opened.";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    game.folderDisk = real == "/" ? "/" : real + "/";
    game.programDisk = game.folderDisk + "qvrun";
    game.isExecutable = false;
  } else {
    size_t slash = real.find_last_of('/');
    game.folderDisk = real.substr(0, slash + 1);
    game.programDisk = real;
    game.isExecutable = true;
  }
  return true;
}

namespace {

// A path with characters that Shift-JIS lacks has them as '?' in its Shift-JIS form, so two such games would share
// one lock and the second would never start: their names end in a hash of the real path instead. Other names stay
// as they are.
std::string DistinctName(std::string name, const std::string& disk) {
  if (plat::Utf8ToSjis(disk)) return name;
  char tag[24];
  std::snprintf(tag, sizeof tag, ":%016llx", static_cast<unsigned long long>(plat::NameHash(disk)));
  const size_t room = kPathMax - std::strlen(tag);
  if (name.size() > room) name.resize(room);
  return name + tag;
}

}  // namespace

bool BuildProgramPaths(const GameLocation& game) {
  std::string path = plat::Utf8ToSjisLossy(game.programDisk);
  std::string folder = plat::Utf8ToSjisLossy(game.folderDisk);
  ReplaceSjis(path, '/', '\\');
  ReplaceSjis(folder, '/', '\\');
  ToLowerSjis(path);
  ToLowerSjis(folder);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  // A path that does not fit its buffer is refused, never cut.
  if (path.size() > kPathMax || folder.size() > kPathMax) {
    ShowMessageBox(nullptr, "The game's path is too long (%d bytes; at most %d):\n%s", static_cast<int>(path.size()),
                   static_cast<int>(kPathMax), Utf8Text{game.programDisk});
    return false;
  }
  CopyTextBounded(g_ProgramPath, sizeof g_ProgramPath, path);
  CopyTextBounded(g_ProgramFolder, sizeof g_ProgramFolder, folder);
  std::string inst = path, fold = folder;
  ReplaceSjis(inst, '\\', ':');
  ReplaceSjis(fold, '\\', ':');
  inst = DistinctName(std::move(inst), game.programDisk);
  fold = DistinctName(std::move(fold), game.folderDisk);
  CopyTextBounded(g_InstanceName, sizeof g_InstanceName, inst);
  CopyTextBounded(g_FolderMutexName, sizeof g_FolderMutexName, fold);
  const std::string appDataDisk = plat::AppDataFolder(), docsDisk = plat::DocumentsFolder();
  std::string appData = plat::Utf8ToSjisLossy(appDataDisk);
  std::string docs = plat::Utf8ToSjisLossy(docsDisk);
  ReplaceSjis(appData, '/', '\\');
  ReplaceSjis(docs, '/', '\\');
  g_SaveFolderAlt1 = appData;
  g_SaveFolderAlt2 = docs;
  plat::SetGameFolder(game.folderDisk, folder);
  // The save roots keep their disk spelling: a home folder outside Shift-JIS would otherwise send saves to a folder
  // named with '?'.
  // An empty root (no home folder) stays empty: the save folder under it is missing, never the file system's root.
  if (!appDataDisk.empty()) plat::MapFolder(appDataDisk, appData);
  if (!docsDisk.empty()) plat::MapFolder(docsDisk, docs);
  return true;
}

int ActivateRunningInstance(const char* className) {
  std::string name = className;
  if (plat::FindWindow(name) == 0 && !plat::OtherProcessHasWindow(name)) return 0;
  // The start lock is let go before the message waits for the player: a copy started meanwhile must get as far
  // as this message too, not find the start lock held and end without a word.
  g_StartMutex.Release();
  ShowMessageBox(nullptr, "ソフトウェアが起動中です。");
  return 1;
}

plat::InstanceLock::Result TakeInstanceLock(plat::InstanceLock& lock, const std::string& name, const char* className) {
  // A copy that holds the lock but shows no window is starting or closing: wait for it a little, so that a game
  // started again while the last run closes starts instead of ending without a word.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  plat::InstanceLock::Result r = lock.TryAcquire(name);
  bool showed = false;
  while (r == plat::InstanceLock::kAlreadyHeld && className && !AbortRequested() &&
         !(showed = ActivateRunningInstance(className)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r = lock.TryAcquire(name);
  }
  // The holder still shows no window after the wait (a copy stuck while starting or closing): the game is running
  // all the same, and the player is told so rather than seeing nothing happen. A run asked to end meanwhile just
  // ends.
  if (r == plat::InstanceLock::kAlreadyHeld && className && !showed && !AbortRequested()) {
    g_StartMutex.Release();
    ShowMessageBox(nullptr, "ソフトウェアが起動中です。");
  }
  // Without its lock the game could run twice over the same saves; saying "already running" would be wrong too.
  if (r == plat::InstanceLock::kFailed)
    ShowMessageBox(nullptr, "The game's lock file \"%s\" cannot be made (error %d: %s).",
                   Utf8Text{plat::LockFilePath(name)}, lock.error(), Utf8Text{std::strerror(lock.error())});
  return r;
}

int FindAttachedData(const GameLocation& game) {
  g_AttachedDataOffset = 0;
  g_AttachedPackOffset = 0;
  g_HasAttachedData = 0;
  g_ScreenSaverMode = 0;
  if (!game.isExecutable) {
    g_AttachedDataOffset = 4;  // a game folder carries no block
    return 0;
  }
  MappedFile file(game.programDisk);
  std::span<const uint8_t> bytes(file.data, file.size);
  uint32_t offset = 0;
  if (!file.data || !plat::ReadPeResourceU32(bytes, "QV_RES", 201, offset)) offset = 0;
  g_AttachedDataOffset = offset;
  bool tagged = false;
  if (offset > 0 && static_cast<uint64_t>(offset) + 12 <= file.size &&
      std::memcmp(file.data + offset, "QVER", 4) == 0) {
    tagged = true;
    uint32_t pack, preview;
    std::memcpy(&pack, file.data + offset + 4, 4);
    std::memcpy(&preview, file.data + offset + 8, 4);
    g_AttachedPackOffset = pack;
    if (preview != 0) g_ScreenSaverMode = 1;
  }
  if (offset == 0) {
    // The program's own short text, then what the player can do about it.
    ShowMessageBox(nullptr,
                   "FS\n\n\"%s\" is not a game's Windows executable (it has no QV_RES resource). Give the "
                   "game's folder, or the executable the game ships with.",
                   Utf8Text{game.programDisk});
    return -1;
  }
  if (offset == 4 || file.size == 0 || file.size == offset || !tagged) return 0;
  g_UsePackFiles = 1;
  g_HasAttachedData = 1;
  return 1;
}

void ReleaseInstanceHandles() {
  g_StartMutex.Release();
  g_InstanceMutex.Release();
  g_FolderMutex.Release();
}

bool RestartProgram() {
  // The running binary, not a lower-cased path; the game as it was given; no further arguments.
  std::vector<std::string> argv{plat::SelfExecutablePath(),
                                g_game.isExecutable ? g_game.programDisk : g_game.folderDisk};
  return plat::StartProcess(argv);
}

void StartSettingsTool() {
  // The folder is Shift-JIS already; only the tool's own name is converted.
  const std::string tool = std::string(g_ProgramFolder) + plat::Utf8ToSjisLossy("エンジン設定.exe");
  auto disk = plat::ToDiskPath(tool);
  if (disk && plat::StartProcess({*disk, "/qvcfg"})) return;
  // The tool ships as a Windows program, which does not start here: the player is told in a box, not on a terminal
  // they may not see, and the run ends as failed.
  g_settingsToolFailed = true;
  ShowMessageBox(nullptr,
                 "The settings tool \"エンジン設定.exe\" is a Windows program and cannot be started here.\n\n%s",
                 Utf8Text{disk ? *disk : plat::SjisToUtf8(tool)});
}

namespace {

// A signal to end (a logout, kill, Ctrl+C, the terminal closed) ends the run as a closed window does, without
// asking: on the abort the main loop closes the window, and the waits that would hold it (the UI thread's sleep,
// a pause in the background) are cut short.
void AnswerEndSignal(int) {
  SetAbortAll();
  WakePausedFrameThread();
  plat::PostMessage(0, plat::WM_NULL);
}

// How long the session bus may take to greet the game. A test of a bus that answers sets a longer one
// (QVRUN_TEST_BUS_WAIT_MS, up to 60 s), so that a busy machine does not make it look silent.
int SessionBusWaitMs() {
  const char* v = std::getenv("QVRUN_TEST_BUS_WAIT_MS");
  if (!v || !*v) return kSessionBusWaitMs;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  return *end == 0 && ms > 0 && ms <= 60000 ? static_cast<int>(ms) : kSessionBusWaitMs;
}

bool WantsDisplay() {
  const char* backendChoice = std::getenv("QVRUN_BACKEND");
  return !backendChoice || std::strcmp(backendChoice, "headless") != 0;
}

// `silentBus`: why the session bus was left out for the run, if it was.
int RunGame(int argc, char** argv, const std::string& silentBus) {
  SetThreadFloatMode();
  InstallEngineEntries();
  if (WantsDisplay()) {
    if (!silentBus.empty()) std::fprintf(stderr, "qvrun: %s\n", silentBus.c_str());
    std::string why;
    auto sdl = plat::MakeSdlBackend(&why);
    if (sdl) {
      plat::InstallBackend(std::move(sdl));
    } else {
      // A game nobody can see would run until it is killed: only a run that asks for it goes headless.
      std::fprintf(stderr, "qvrun: no display could be opened: %s (QVRUN_BACKEND=headless runs without one)\n",
                   why.c_str());
      return kExitFailed;
    }
  }
  // Without a display nobody pulls the sound: it must still pass in time, or a movie or a wait on a sound never ends.
  if (auto* headless = dynamic_cast<plat::HeadlessBackend*>(&plat::GetBackend())) headless->soundPlaysInRealTime = true;

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::vector<std::string> gameArgs;
  std::string error;
  if (!LocateGame(args, g_game, gameArgs, error)) {
    ShowMessageBox(nullptr, "%s", Utf8Text{error});
    return kExitFailed;
  }

  // The paths first: the window class of a running copy is named after them.
  if (!BuildProgramPaths(g_game)) return kExitFailed;
  if (!silentBus.empty()) LogEngineLine("qvrun: " + silentBus);
  // The start lock: another copy of this game is starting at this very moment. It is named after the game, so
  // that two different games started together both start. Its holder is waited for as a copy without a window
  // is: every copy started more ends with the running message or starts, none ends without a word.
  switch (TakeInstanceLock(g_StartMutex, std::string(kStartMutexName) + ":" + g_game.programDisk, g_InstanceName)) {
    case plat::InstanceLock::kAcquired: break;
    case plat::InstanceLock::kAlreadyHeld: return kExitAlreadyRunning;
    case plat::InstanceLock::kFailed: return kExitFailed;
  }
  // The lock on the program file: a second copy shows the running one and ends.
  if (const auto r = TakeInstanceLock(g_InstanceMutex, g_InstanceName, g_InstanceName);
      r != plat::InstanceLock::kAcquired) {
    ReleaseInstanceHandles();
    return r == plat::InstanceLock::kAlreadyHeld ? kExitAlreadyRunning : kExitFailed;
  }
  g_StartMutex.Release();
  // The game folder becomes the current directory: the game's relative paths start there.
  if (chdir(g_game.folderDisk.c_str()) != 0) {
    ShowMessageBox(nullptr, "The game folder \"%s\" cannot be opened.", Utf8Text{g_game.folderDisk});
    ReleaseInstanceHandles();
    return kExitFailed;
  }
  if (FindAttachedData(g_game) < 0) {
    ReleaseInstanceHandles();
    return kExitFailed;
  }
  if (g_ScreenSaverMode) {
    std::vector<std::string> words{g_game.givenGame.empty() ? g_game.programDisk : g_game.givenGame};
    words.insert(words.end(), gameArgs.begin(), gameArgs.end());
    if (RunScreenSaverSwitches(words) != 0) {
      ReleaseInstanceHandles();
      return 0;
    }
  }
  // A signal that came while the game was being found ends the run before anything of it starts.
  if (plat::EndSignalReceived()) {
    ReleaseInstanceHandles();
    return kExitFailed;
  }
  std::vector<std::string> sjisArgs;
  for (const std::string& a : gameArgs) sjisArgs.push_back(plat::Utf8ToSjisLossy(a));
  CopyCommandLine(plat::Utf8ToSjisLossy(g_game.givenGame.empty() ? g_game.programDisk : g_game.givenGame), sjisArgs);

  InitLocks();
  int startup = RunStartUp();
  int exitCode = kExitFailed;
  if (startup == 0) {
    exitCode = static_cast<int>(RunMainLoop());
    if (exitCode != 0) exitCode = kExitFailed;
  }
  // The licence notice and the settings tool end the run on purpose.
  std::string firstArg = ToLowerSjisCopy(g_CommandLineArgs[1]);
  if (g_FatalErrorReported.load()) exitCode = kExitFailed;
  if (startup != 0 && (firstArg == "/info" || firstArg == "/qvcfg"))
    exitCode = g_settingsToolFailed ? kExitFailed : kExitOk;
  if (g_RefusedSecondCopy) exitCode = kExitAlreadyRunning;
  ShutDownEngine();
  DeleteLocks();
  ReleaseInstanceHandles();
  if (g_RestartOnExit && !plat::EndSignalReceived()) RestartProgram();
  return exitCode;
}

}  // namespace

int QvMain(int argc, char** argv) {
  plat::OpenMissingStandardStreams();
  plat::IgnoreWriteSignals();
  // Asked for help, qvrun needs no display and no game. A folder named so is given as ./-h.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(UsageForTerminal().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
  }
  // SDL's video start waits for the session bus without a time limit: a bus that does not greet the game in time is
  // left out. The look forks, so it comes before any thread of ours exists: the child would find a lock held by a
  // thread it does not have (the allocator's, say) held for ever.
  const std::string silentBus = WantsDisplay() ? plat::LeaveSilentSessionBus(SessionBusWaitMs()) : std::string();
  plat::CatchEndSignals(AnswerEndSignal);
  const int status = RunGame(argc, argv, silentBus);
  // After an end signal the watching thread stays: the orderly end's bound also holds over the backend's end below.
  if (!plat::EndSignalReceived()) plat::StopWatchingEndSignals();
  if (const int sig = plat::EndSignalReceived()) {
    // The display's and the sound server's connections are let go as at a normal end, then the signal ends the
    // process.
    plat::InstallBackend(nullptr);
    plat::EndBySignal(sig);
  }
  return status;
}
