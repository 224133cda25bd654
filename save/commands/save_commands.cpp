#include "save/commands/save_commands.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/sjis.h"
#include "core/errors.h"
#include "core/settings_values.h"
#include "graphics/layer_record.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "platform/folders.h"
#include "platform/text_convert.h"
#include "save/save_data.h"
#include "save/save_format.h"
#include "save/save_load.h"
#include "script/arguments.h"
#include "script/command_list.h"

namespace {

constexpr uint8_t kSlotLoad = 54;
constexpr uint8_t kSlotSave = 86;
constexpr uint8_t kSlotClear = 87;

constexpr cmd::TextArg kSaveFile = cmd::Text(kSlotSave, "file");
constexpr cmd::NumberArg kSaveMem = cmd::Number(kSlotSave, "mem");
constexpr cmd::NumberArg kSaveData = cmd::Number(kSlotSave, "data");
constexpr cmd::RawArg kSaveVar = cmd::Raw(kSlotSave, "var");
constexpr cmd::TextArg kSaveCg = cmd::Text(kSlotSave, "cg");
constexpr cmd::NumberArg kSaveNum = cmd::Number(kSlotSave, "num");
constexpr cmd::NumberArg kFirstSelector = cmd::Number(kSlotSave, "int1");
constexpr cmd::NumberArg kLastSelector = cmd::Number(kSlotSave, "str4");
static_assert(kLastSelector.id == kFirstSelector.id + 11, "selectors: 4 kinds by 3 types");

constexpr cmd::TextArg kLoadFile = cmd::Text(kSlotLoad, "file");
constexpr cmd::NumberArg kLoadMem = cmd::Number(kSlotLoad, "mem");
constexpr cmd::NumberArg kLoadData = cmd::Number(kSlotLoad, "data");
constexpr cmd::TextArg kLoadCg = cmd::Text(kSlotLoad, "cg");
constexpr cmd::NumberArg kLoadNum = cmd::Number(kSlotLoad, "num");

enum : uint32_t {
  kErrOutOfRange = 101000,
  kErrCgMissing = 101250,
  kErrCannotOpen = 102100,
  kErrCannotWrite = 102140,
  kErrNameTooLong = 102150,
  kErrNameHasFolder = 102160,
  kErrAlreadyBuilt = 102170,
  kErrBadMagic = 108030,
  kErrBadVersion = 108040,
};
constexpr size_t kMaxSaveName = 32;
constexpr int64_t kPackImagesValue = 99999;
constexpr char kBadDataNumber[] = "( DNO = %d ) 不正なDNO番号を検出しました。";
constexpr char kNoMemory[] = "メモリ不足です.";

// A number argument outside lo..hi: 101000 (fatal). True when it lies inside.
bool InRange(uint8_t slot, const char* arg, int64_t value, int64_t lo, int64_t hi) {
  if (value >= lo && value <= hi) return true;
  ReportScriptErrorF(kErrOutOfRange, true, CommandName(slot), arg, value, lo, hi);
  return false;
}

// The save's name as the scripts give it: lower-cased, at most 32 bytes, no folder in it, ".sd" appended.
// 0 with the name, or -1 after 102150 / 102160.
int SaveName(uint8_t slot, const char* given, std::string& name) {
  name = ToLowerSjisCopy(given);
  if (name.size() > kMaxSaveName) {
    ReportScriptErrorF(kErrNameTooLong, true, CommandName(slot), name);
    return -1;
  }
  // Found by characters: a trail byte 0x5C or 0x2F is no separator.
  if (SjisFindFirst(name, '\\') != std::string::npos || SjisFindFirst(name, '/') != std::string::npos) {
    ReportScriptErrorF(kErrNameHasFolder, true, CommandName(slot), name);
    return -1;
  }
  if (name.size() < 3 || name.compare(name.size() - 3, 3, ".sd") != 0) name += ".sd";
  return 0;
}

// The CG object named by the command: 0 with the node, or -1 after a report (101250 when it does not exist).
int FindCg(uint8_t slot, const std::string& given, ObjectNode*& node) {
  std::string path;
  const int resolved = ResolveObjectPath(path, given, g_CurrentObjectPaths[kKindCg], false);
  if (resolved < 0) return -1;
  node = FindObjectNode(CgRoot(), path, resolved == 1 ? 1 : 0);
  if (!LayerOf(node)) {
    ReportScriptErrorF(kErrCgMissing, true, CommandName(slot), path);
    return -1;
  }
  return 0;
}

std::string CgName(const CommandArgs& args, cmd::TextArg name, cmd::NumberArg num) {
  std::string s = args.Text(name);
  if (args.Given(num)) s += "." + std::to_string(args.Int(num));
  return s;
}

const char* ErrnoText(int error) {
  if (error >= 0 && error < qbn::kErrnoTextCount && g_ErrnoTexts[error]) return g_ErrnoTexts[error];
  return std::strerror(error);
}

// A save that cannot be written is told to the player with the save folder's path, and the game goes on: ending
// it would lose everything played since the last save that worked. Each time in a box with OK: the error dialog
// comes once per run and its only button says quit.
void ReportWriteFailure(int error, const std::string& why) {
  std::string folder = "(none)";
  if (!g_SaveFolder.empty()) {
    const std::optional<std::string> disk = plat::ToDiskPath(g_SaveFolder);
    folder = disk ? *disk : plat::SjisToUtf8(g_SaveFolder);
  }
  ReportScriptNoticeF(kErrCannotWrite, CommandName(kSlotSave), static_cast<int64_t>(error), Utf8Text{why},
                      Utf8Text{folder});
}

// Builds the record of data number n from the command's arguments. 0 (also when the arguments name nothing to
// save), or -1 after a report or message.
int BuildRecord(const CommandArgs& args, int64_t n, ObjectNode* cg) {
  if (!InRange(kSlotSave, "data", n, 1, sav::kLastScriptDataNumber)) return -1;
  if (!g_MemSaveBuffers[n].empty()) {
    ReportScriptErrorF(kErrAlreadyBuilt, true, CommandName(kSlotSave), n);
    return -1;
  }
  int selector = -1;
  for (uint8_t id = kFirstSelector.id; id <= kLastSelector.id; ++id)
    if (args.GivenId(id)) selector = id - kFirstSelector.id;
  SaveBuffer body;
  int result = 0;
  if (selector >= 0) {
    result = BuildGroupRecord(static_cast<uint8_t>(selector % 4 + 1), static_cast<uint8_t>(selector / 4 + 1), body);
  } else if (cg) {
    result = BuildCgRecord(*LayerOf(cg), body);
  } else if (args.Given(kSaveVar)) {
    uint32_t id = 0;
    int64_t element = 0;
    if (!args.Reference(kSaveVar, id, element)) return -1;
    // The record has no element index: one element given saves its whole variable.
    result = BuildVariableRecord(id, body);
  }
  if (result != 0) return -1;
  g_MemSaveBuffers[n] = std::move(body);
  return 0;
}

constexpr int kWriteRefused = 1;

// Writes every record built into the save file at `path`, keeping the records it already holds. 0; kWriteRefused
// after the report of a missing save folder or of a folder or file the system would not let us write; -1 after any
// other report or message.
int WriteSaveFile(const std::string& path) {
  // No save folder of the player's own (no home folder): the saves go nowhere else, and the report says why.
  if (g_SaveFolder.empty()) {
    const std::string why = plat::NoHomeReason();
    ReportWriteFailure(ENOENT, "there is no save folder: " + (why.empty() ? std::string("no home folder") : why));
    return kWriteRefused;
  }
  std::optional<std::vector<uint8_t>> old;
  if (plat::FileExists(path)) {
    old = plat::ReadWholeFile(path);
    if (!old) {
      ReportScriptErrorF(kErrCannotOpen, true, CommandName(kSlotSave), path);
      return -1;
    }
    // An empty file holds nothing to keep: refusing it as no save would end the game at every save into it.
    if (old->empty()) old.reset();
  } else {
    int error = 0;
    if (!plat::CreateFolderPath(g_SaveFolder, &error)) {
      ReportWriteFailure(error, ErrnoText(error));
      return kWriteRefused;
    }
  }
  SaveBuffer file;
  uint32_t badNumber = 0;
  const std::span<const uint8_t> oldBytes = old ? std::span<const uint8_t>(*old) : std::span<const uint8_t>();
  switch (BuildSaveFile(oldBytes, old.has_value(), file, badNumber)) {
    case MergeResult::kOk: break;
    case MergeResult::kBadMagic: ReportScriptErrorF(kErrBadMagic, true, CommandName(kSlotSave), path); return -1;
    case MergeResult::kBadVersion: ReportScriptErrorF(kErrBadVersion, true, CommandName(kSlotSave), path); return -1;
    case MergeResult::kBadRecord: ShowMessageBox(nullptr, kBadDataNumber, static_cast<int32_t>(badNumber)); return -1;
    case MergeResult::kNoMemory: ShowMessageBox(nullptr, kNoMemory); return -1;
  }
  int error = 0;
  if (!plat::WriteFileAtomic(path, file.data(), file.size(), &error)) {
    ReportWriteFailure(error, ErrnoText(error));
    return kWriteRefused;
  }
  return 0;
}

int32_t CmdSaveGame() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotSave, args) != 0) return -1;
  ObjectNode* cg = nullptr;
  if (args.Given(kSaveCg) && FindCg(kSlotSave, CgName(args, kSaveCg, kSaveNum), cg) != 0) return -1;
  std::string path;
  if (args.Given(kSaveFile)) {
    std::string name;
    if (SaveName(kSlotSave, args.Text(kSaveFile), name) != 0) return -1;
    path = g_SaveFolder + name;
  }
  int image = -1;
  if (args.Given(kSaveMem)) {
    const int64_t m = args.Int(kSaveMem);
    if (m == kPackImagesValue) return BuildCompressedSaveRecord() == 0 ? 0 : -1;
    if (!InRange(kSlotSave, "mem", m, 0, sav::kMemImageCount - 1)) return -1;
    image = static_cast<int>(m);
  }
  if (args.Given(kSaveData) && BuildRecord(args, args.Int(kSaveData), cg) != 0) return -1;
  // Without a target the records wait in memory for a later save. With both targets each gets every record: they
  // are freed only after the last one is written.
  if (image >= 0) {
    SaveBuffer bytes;
    if (!BuildMemImage(bytes)) {
      ShowMessageBox(nullptr, kNoMemory);
      return -1;
    }
    g_MemImageBuffers[image] = std::move(bytes);
  }
  if (!path.empty()) {
    const int written = WriteSaveFile(path);
    if (written == kWriteRefused) {
      // The game goes on: records kept would refuse the same save when the player tries again.
      FreeMemorySave(-1);
      return 0;
    }
    if (written != 0) return -1;
  }
  if (image >= 0 || !path.empty()) FreeMemorySave(-1);
  return 0;
}

int32_t CmdLoadGame() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotLoad, args) != 0) return -1;
  ObjectNode* cg = nullptr;
  if (args.Given(kLoadCg) && FindCg(kSlotLoad, CgName(args, kLoadCg, kLoadNum), cg) != 0) return -1;
  const int64_t n = args.Given(kLoadData) ? args.Int(kLoadData) : 0;
  if (args.Given(kLoadMem)) {
    const int64_t m = args.Int(kLoadMem);
    if (!InRange(kSlotLoad, "mem", m, 0, sav::kMemImageCount - 1)) return -1;
    if (!InRange(kSlotLoad, "data", n, 1, sav::kSlotCount)) return -1;
    // A copy: loading the record of the images replaces the image being read.
    SaveBuffer copy;
    if (!copy.Append(g_MemImageBuffers[m].data(), g_MemImageBuffers[m].size())) {
      ShowMessageBox(nullptr, kNoMemory);
      return -1;
    }
    return LoadSaveRecord(copy.bytes(), "(mem)", true, static_cast<uint32_t>(n), cg);
  }
  std::string name;
  if (SaveName(kSlotLoad, args.Text(kLoadFile), name) != 0) return -1;
  if (!InRange(kSlotLoad, "data", n, 1, sav::kSlotCount)) return -1;
  const std::string path = g_SaveFolder + name;
  // Without a save folder the name alone would be read from the current folder.
  auto bytes = g_SaveFolder.empty() ? std::nullopt : plat::ReadWholeFile(path);
  if (!bytes) {
    ReportScriptErrorF(kErrCannotOpen, true, CommandName(kSlotLoad), path);
    return -1;
  }
  return LoadSaveRecord(*bytes, name.c_str(), false, static_cast<uint32_t>(n), cg);
}

int32_t CmdClearMemorySaves() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotClear, args) != 0) return -1;
  FreeMemorySave(-1);
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlotLoad, CmdLoadGame, "CmdLoadGame"},
    {kSlotSave, CmdSaveGame, "CmdSaveGame"},
    {kSlotClear, CmdClearMemorySaves, "CmdClearMemorySaves"},
};

}  // namespace

std::span<const CommandTableRow> SaveCommandRows() { return kRows; }
