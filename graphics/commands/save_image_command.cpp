#include "graphics/commands/save_image_command.h"

#include <algorithm>
#include <string_view>

#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/settings_values.h"
#include "files/file_types.h"
#include "files/read_ahead.h"
#include "graphics/codecs/image_encoders.h"
#include "graphics/layer_record.h"
#include "graphics/reset_for_tests.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/scheduler.h"
#include "script/script_task.h"

namespace {

constexpr uint8_t kSlot = 20;

constexpr cmd::TextArg kFile = cmd::Text(kSlot, "file");
constexpr cmd::TextArg kFile2 = cmd::Text(kSlot, "file2");
constexpr cmd::TextArg kFolder = cmd::Text(kSlot, "folder");
constexpr cmd::NumberArg kMkdir = cmd::Number(kSlot, "mkdir");
constexpr cmd::NumberArg kCopy = cmd::Number(kSlot, "copy");
constexpr cmd::NumberArg kDelete = cmd::Number(kSlot, "delete");
constexpr cmd::NumberArg kOpen = cmd::Number(kSlot, "open");
constexpr cmd::NumberArg kOpenWait = cmd::Number(kSlot, "openwait");
constexpr cmd::TextArg kParams = cmd::Text(kSlot, "params");
constexpr cmd::NumberArg kQuality = cmd::Number(kSlot, "quality");
constexpr cmd::TextArg kCg = cmd::Text(kSlot, "cg");
constexpr cmd::NumberArg kNum = cmd::Number(kSlot, "num");
constexpr cmd::NumberArg kBmp = cmd::Number(kSlot, "bmp");
constexpr cmd::NumberArg kPng = cmd::Number(kSlot, "png");
constexpr cmd::NumberArg kJpeg = cmd::Number(kSlot, "jpeg");
constexpr cmd::NumberArg kWebp = cmd::Number(kSlot, "webp");
constexpr cmd::NumberArg kReadAhead = cmd::Number(kSlot, "readahead");

constexpr uint32_t kErrCgMissing = 101250;
constexpr uint32_t kErrPngWrite = 100200;
constexpr char kFileCreateError[] = "File Create Error.";

enum class Format { kBmp, kPng, kJpeg, kWebp };

// False (with a log line) for a layer that has no picture to write.
bool HasPixels(const LayerRecord& layer, const std::string& name) {
  if (layer.mPixels && layer.mWidth > 0 && layer.mHeight > 0) return true;
  LogEngineLine("saveimage: the CG has no pixels; nothing written to " + name);
  return false;
}

bool WriteEncoded(const std::string& name, EncodedFile& file) {
  const bool ok = plat::WriteFileAtomic(name, file.data, file.size);
  FreeEncoded(file);
  return ok;
}

// Ids 0, 1 and 2: '/' becomes '\' and ASCII letters are lower-cased, double-byte characters kept whole.
std::string NormalisedPath(const char* text) {
  std::string s = ToLowerSjisCopy(text);
  ReplaceSjis(s, '/', '\\');
  return s;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) { return HasSuffix(s, suffix) != 0; }

// Opens a file or an address with the desktop's program. Only web addresses and existing files or folders are
// handed on, and never a Windows program.
// An address is passed as the script wrote it: the name's normalising would turn its '/' into '\'.
// The program an open-and-wait started, and the instruction that waits for it (run again each frame until the
// program has ended).
struct OpenWait {
  int pid = -1;
  const ScriptTask* task = nullptr;
  uint32_t pc = 0;
};
OpenWait g_OpenWait;
// A task ended while it waited leaves its program to the process's end; the next test never waits for it.
const StartValues kStart(GraphicsStartValues(), g_OpenWait);

// The task's turn ends here and this instruction runs again next frame.
int32_t HoldUntilNextFrame() {
  g_CurrentTask->mPc = g_CurrentPc;
  g_CurrentTask->mFrameWait = 1;
  return -1;
}

// The instruction of a pending open-and-wait: held while the program runs (the abort flag ends it). True when
// this call was such a re-run; `result` is then the handler's result.
bool ResumeOpenWait(int32_t& result) {
  if (g_OpenWait.pid < 0 || g_OpenWait.task != g_CurrentTask || g_OpenWait.pc != g_CurrentPc) return false;
  int code = 0;
  if (!plat::ChildProcessEnded(g_OpenWait.pid, code)) {
    if (!g_AbortAll.load()) {
      result = HoldUntilNextFrame();
      return true;
    }
    plat::KillChildProcess(g_OpenWait.pid);
  }
  g_OpenWait = {};
  HoldScripts(nullptr);
  result = 0;
  return true;
}

// Opens a file or an address with the desktop's program; with `wait` the task is held until it ends.
int32_t OpenWithDesktop(const std::string& name, const std::string& asWritten, bool hasParams, bool wait) {
  if (hasParams) LogEngineLine("saveimage: open parameters are not passed on");
  const std::string lower = ToLowerSjisCopy(asWritten);
  const bool address = lower.starts_with("http://") || lower.starts_with("https://");
  std::string target = asWritten;
  if (!address) {
    const auto disk = plat::ToDiskPath(name);
    // The desktop would run a program, a script, a launcher or a package instead of showing it.
    if (disk && plat::DesktopMayRun(*disk)) {
      LogEngineLine("saveimage: a program is never started: " + name);
      return 0;
    }
    if (!disk || (!plat::FileExists(name) && !plat::IsDiskFolder(*disk))) {
      LogEngineLine("saveimage: nothing to open at " + name);
      return 0;
    }
    target = *disk;
  }
  if (!wait) {
    if (!plat::StartProcess({"xdg-open", target})) LogEngineLine("saveimage: xdg-open could not be started");
    return 0;
  }
  // A child of ours (found on PATH through /usr/bin/env), reaped once it ends.
  const int pid = plat::StartChildProcess({"/usr/bin/env", "xdg-open", target}, {});
  if (pid < 0) {
    LogEngineLine("saveimage: xdg-open could not be started");
    return 0;
  }
  if (g_OpenWait.pid >= 0) plat::KillChildProcess(g_OpenWait.pid);  // a task that was ended while it waited
  g_OpenWait = {pid, g_CurrentTask, g_CurrentPc};
  // The other scripts wait too: they may rely on the program having ended (a manual read before the game goes on).
  HoldScripts(g_CurrentTask);
  return HoldUntilNextFrame();
}

int WriteCg(const CommandArgs& args, std::string file) {
  std::string name = args.Text(kCg);
  if (args.Given(kNum)) name += "." + std::to_string(args.Int(kNum));
  std::string path;
  if (ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
  const LayerRecord* layer = LayerOf(FindObjectNode(CgRoot(), path, 0));
  if (!layer) {
    ReportScriptErrorF(kErrCgMissing, true, CommandName(kSlot), path);
    return -1;
  }
  Format format = args.Given(kBmp) && args.Int(kBmp) == 1 ? Format::kBmp : Format::kPng;
  if (args.Given(kPng) && args.Int(kPng) == 1) format = Format::kPng;
  if (args.Given(kJpeg) && args.Int(kJpeg) == 1) format = Format::kJpeg;
  if (args.Given(kWebp) && args.Int(kWebp) == 1) format = Format::kWebp;
  const bool q = args.Given(kQuality);
  const int64_t quality = q ? args.Int(kQuality) : 0;
  auto suffixed = [&](std::string_view ext) {
    if (!EndsWithNoCase(file, ext)) file += ext;
    return file;
  };
  switch (format) {
    case Format::kBmp: return SaveBmp(*layer, suffixed(".bmp")) == 0 ? 0 : -1;
    case Format::kPng:
      return SaveLayerPng(*layer, suffixed(".png"), q ? static_cast<int>(std::clamp<int64_t>(quality, 0, 9)) : 5) == 0
                 ? 0
                 : -1;
    case Format::kJpeg:
      return SaveJpeg(*layer, suffixed(".jpg"), q ? static_cast<int>(std::clamp<int64_t>(quality, 1, 100)) : 90) == 0
                 ? 0
                 : -1;
    case Format::kWebp:
      return SaveWEBP(*layer, suffixed(".webp"), q ? static_cast<int>(std::clamp<int64_t>(quality, 0, 101)) : 90) == 0
                 ? 0
                 : -1;
  }
  return -1;
}

int32_t CmdSaveImageFile() {
  CommandArgs args;
  if (FetchCommandArgs(kSlot, args) != 0) return -1;
  int32_t resumed = 0;
  if (ResumeOpenWait(resumed)) return resumed;
  const std::string file = args.Given(kFile) ? NormalisedPath(args.Text(kFile)) : std::string();
  const std::string file2 = args.Given(kFile2) ? NormalisedPath(args.Text(kFile2)) : std::string();
  std::string folder = args.Given(kFolder) ? NormalisedPath(args.Text(kFolder)) : std::string();
  if (args.Given(kFolder) && (folder.empty() || SjisFindLast(folder, '\\') != folder.size() - 1)) folder += '\\';

  // The read-ahead queue is served only where the settings allow it; a full ring or a group outside 1..4 drops
  // the request.
  if (args.Given(kReadAhead) && args.Int(kReadAhead) != 0 && g_AllowSse2) {
    const int64_t v = args.Int(kReadAhead);
    if (v < 1 || v > kReadAheadGroups || PushReadAheadRequest(static_cast<uint32_t>(v - 1), file, 0) != 0)
      LogEngineLine("saveimage: read-ahead request dropped: " + file);
  }
  if (args.Given(kCg) && WriteCg(args, file) != 0) return -1;
  if (args.Given(kMkdir)) CreateFolderPath(folder);
  if (args.Given(kCopy)) {
    const auto bytes = plat::ReadWholeFile(file);
    if (!bytes || !plat::WriteFileAtomic(file2, bytes->data(), bytes->size()))
      LogEngineLine("saveimage: copy failed: " + file + " -> " + file2);
  }
  if (args.Given(kDelete)) {
    if (!file.empty() && !plat::DeleteFile(file)) LogEngineLine("saveimage: delete failed: " + file);
    if (args.Given(kFolder) && !plat::RemoveEmptyFolder(folder)) LogEngineLine("saveimage: folder kept: " + folder);
  }
  if (args.Given(kOpen) || args.Given(kOpenWait)) {
    if (file.empty()) return 0;
    // With both ids the plain open wins: it returns before the waiting form.
    return OpenWithDesktop(file, args.Text(kFile), args.Given(kParams), !args.Given(kOpen));
  }
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlot, CmdSaveImageFile, "CmdSaveImageFile"},
};

}  // namespace

std::span<const CommandTableRow> SaveImageCommandRows() { return kRows; }

int SaveBmp(const LayerRecord& layer, const std::string& name) {
  if (!HasPixels(layer, name)) return -1;
  EncodedFile out;
  if (!EncodeBmpFile(layer.mPixels, layer.mWidth, layer.mHeight, out) || !WriteEncoded(name, out)) {
    ShowMessageBox(nullptr, kFileCreateError);
    return -1;
  }
  return 0;
}

int SavePng(const std::string& name, const uint8_t* bgra, int32_t width, int32_t height, bool, int level) {
  EncodedFile out;
  bool ihdrFailed = false;
  const int r = EncodePngFile(bgra, width, height, level, out, ihdrFailed);
  if (r != 0) {
    if (r != -2) ShowMessageBox(nullptr, ihdrFailed ? "SavePng Err1." : "SavePng Err2.");
    return r;
  }
  return WriteEncoded(name, out) ? 0 : -4;
}

int SaveLayerPng(const LayerRecord& layer, const std::string& name, int level) {
  if (!HasPixels(layer, name)) return 1;
  const int r = SavePng(name, layer.mPixels, layer.mWidth, layer.mHeight, layer.mTransparent != 0, level);
  if (r == 0) return 0;
  ShowMessageBox("", "ret = %d", r);
  ReportScriptError(kErrPngWrite, true);
  return 1;
}

int SaveJpeg(const LayerRecord& layer, const std::string& name, int quality) {
  if (!HasPixels(layer, name)) return -1;
  EncodedFile out;
  if (EncodeJpegFile(layer.mPixels, layer.mWidth, layer.mHeight, quality, out) != 0) return -1;
  if (!WriteEncoded(name, out)) {
    ShowMessageBox(nullptr, kFileCreateError);
    return -1;
  }
  return 0;
}

int SaveWEBP(const LayerRecord& layer, const std::string& name, int quality) {
  if (!HasPixels(layer, name)) return -1;
  EncodedFile out;
  if (EncodeWebpFile(layer.mPixels, layer.mWidth, layer.mHeight, quality >= 101 ? -1 : quality, out) == 0) {
    ShowMessageBox(nullptr, "エンコードエラー.");
    return -1;
  }
  if (!WriteEncoded(name, out)) {
    ShowMessageBox(nullptr, "[SaveWEBP] File Create Error.\r\n\r\n%s", name);
    return -1;
  }
  return 0;
}

int CreateFolderPath(const std::string& path) {
  if (!path.empty() && !plat::CreateFolderPath(path)) LogEngineLine("saveimage: folder not made: " + path);
  return 0;
}
