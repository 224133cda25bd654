#include "app/compiler_link.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/reset_for_tests.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "files/compiler_link_block.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/shared_block.h"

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

}  // namespace

int CheckCompilerPresent() {
  std::error_code ec;
  bool sources = false;
  for (auto it = std::filesystem::directory_iterator(".", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".qvs") sources = true;
  if (!sources) return 1;
  return access(CompilerPath().c_str(), X_OK) == 0 ? 0 : 1;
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
  if (CheckCompilerPresent() != 0) return 0;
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
