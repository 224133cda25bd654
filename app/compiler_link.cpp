#include "app/compiler_link.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/reset_for_tests.h"
#include "base/sjis.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "files/compiler_link_block.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/shared_block.h"
#include "platform/text_convert.h"

std::string g_CompilerProgram;
const StartValues kStart(AppStartValues(), g_CompilerProgram);

namespace {

constexpr size_t kControlSize = 512;
constexpr size_t kFolderAt = 132;
constexpr uint32_t kLinkVersion = 500;
constexpr char kLinkFailed[] = "ORMELAコンパイラとデータ通信が出来ませんでした。";
constexpr char kStartFailed[] = "ORMELAコンパイラを起動できませんでした。";
constexpr char kControlName[] = "/ORMELACompilerFileMapObject.";
constexpr char kFilesName[] = "/ORMELACompilerFileMapObject2.";
constexpr int kNameAttempts = 32;
// The result byte of a compilation that failed on a fault in the sources and handed over its report.
constexpr uint8_t kResultFault = 2;

std::string CompilerPath() {
  if (!g_CompilerProgram.empty()) return g_CompilerProgram;
  const std::string self = plat::SelfExecutablePath();
  return std::filesystem::path(self).parent_path() / "qvmake";
}

// Offsets 0 and 4 are written by one process and polled by the other.
std::atomic_ref<uint32_t> Word(uint8_t* block, size_t at) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + at));
}

bool Aborted() { return g_AbortAll.load() != 0; }

int Fail(const char* message, int result) {
  ShowMessageBox(nullptr, message);
  return result;
}

bool FolderHasSources() {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(".", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".qvs") return true;
  return false;
}

// A failed compilation's report, shown as a running script's error is; a report that lies is the link's failure.
int ShowCompilerFault(const plat::SharedBlock& files) {
  CompilerFault fault;
  if (!ParseCompilerFault(files.data(), files.size(), fault)) return Fail(kLinkFailed, -1);
  std::string file = plat::Utf8ToSjisLossy(fault.file);
  ReplaceSjis(file, '/', '\\');
  ReportSourceError(file, static_cast<int32_t>(std::min<uint32_t>(fault.line, INT32_MAX)), fault.text);
  return 1;
}

}  // namespace

int CheckCompilerPresent() {
  const std::string compiler = CompilerPath();
  if (access(compiler.c_str(), X_OK) == 0) return 0;
  const int err = errno;
  const std::string what =
      err == ENOENT ? "qvmake not found beside qvrun at \"" + compiler + "\""
                    : "qvmake beside qvrun at \"" + compiler + "\" cannot be run (" + std::strerror(err) + ")";
  // Compiled files on disk still make a game: it runs from them, and the author is told why edits to the sources
  // change nothing.
  if (plat::FileExists("qvbin\\qvcfg.qbn")) {
    std::fprintf(stderr, "qvrun: %s: the game runs from its compiled files in qvbin, not from its sources (*.qvs)\n",
                 what.c_str());
    return 2;
  }
  ShowMessageBox(nullptr,
                 "%s.\n\nThis game folder holds sources (*.qvs), which the qvmake beside qvrun compiles when the "
                 "game starts. Keep the two programs in one folder, or make a game folder with \"qvmake build\" and "
                 "run that.",
                 Utf8Text{what});
  return 1;
}

namespace {

// Makes both blocks under one new name: our process id and a random part, handed to the compiler. Names another
// user could guess would let them make the names first and stop every game run from its sources; a name in use is
// never taken over, another is drawn. Block 2 is made now, and sized once the compiler has said how large.
bool CreateLinkBlocks(plat::SharedBlock& control, plat::SharedBlock& files, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = std::to_string(getpid()) + "-" + plat::RandomNameToken();
    if (!control.Create(kControlName + name, kControlSize)) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (files.Create(kFilesName + name, 0)) return true;
    const int err = errno;
    control.Release();
    if (err != EEXIST) return false;
  }
  return false;
}

}  // namespace

int StartCompilerLink() {
  if (!FolderHasSources()) return 0;
  if (const int present = CheckCompilerPresent(); present != 0) return present == 1 ? 1 : 0;
  plat::SharedBlock control, files;
  std::string name;
  if (!CreateLinkBlocks(control, files, name)) return Fail(kLinkFailed, -1);
  uint8_t* c = control.data();
  std::memcpy(c + 128, &kLinkVersion, 4);
  std::strncpy(reinterpret_cast<char*>(c + kFolderAt), g_ProgramFolder, kControlSize - kFolderAt - 1);

  const int pid = plat::StartChildProcess({CompilerPath(), "qv"}, {"QV_LINK_NAME=" + name});
  if (pid < 0) return Fail(kStartFailed, 1);
  int exitCode = 0;
  // The compiler compiles; a compiler that ends first has shown its own errors.
  while (Word(c, 0).load() != 1) {
    if (plat::ChildProcessEnded(pid, exitCode)) return 1;
    if (Aborted()) {
      plat::KillChildProcess(pid);
      return 1;
    }
    plat::SleepMs(10);
  }
  uint32_t count = 0, size = 0;
  std::memcpy(&count, c + 16, 4);
  std::memcpy(&size, c + 20, 4);
  if (size == 0) size = 16;
  if (!files.Resize(size)) {
    plat::KillChildProcess(pid);
    return Fail(kLinkFailed, -1);
  }
  Word(c, 4).store(1);
  while (!plat::ChildProcessEnded(pid, exitCode)) {
    if (Aborted()) {
      plat::KillChildProcess(pid);
      return 1;
    }
    plat::SleepMs(10);
  }
  CompilerLinkTable table;
  if (count >= 1 && !ParseCompilerLinkBlock(files.data(), files.size(), count, table)) return Fail(kLinkFailed, -1);
  const uint8_t result = c[12];
  if (result == kResultFault) return ShowCompilerFault(files);
  // The folder to work in: its terminator inside the block, and the folder must exist.
  const char* folder = reinterpret_cast<const char*>(c + kFolderAt);
  if (!std::memchr(folder, 0, kControlSize - kFolderAt)) return Fail(kLinkFailed, -1);
  const std::string work = folder;
  if (result != 1) return 1;
  const auto disk = plat::ToDiskPath(work);
  if (work.empty() || !disk || !plat::IsDiskFolder(*disk) || chdir(disk->c_str()) != 0) return Fail(kLinkFailed, -1);
  g_WritableFolder = work;
  InstallCompilerLinkTable(std::move(table));
  return 0;
}
