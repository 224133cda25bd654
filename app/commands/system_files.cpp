// File sub-functions of the system-service command: copies out of the game data, text files, folder and pack
// listings, the current folder, the volume's free space, the debug log and the scripts' settings value.
#include <algorithm>
#include <mutex>
#include <set>

#include "app/commands/system_services.h"
#include "app/reset_for_tests.h"
#include "app/settings.h"
#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/settings_values.h"
#include "core/window_state.h"
#include "files/file_access.h"
#include "files/pack_set.h"
#include "platform/file_read.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/text_convert.h"

namespace {

// Error number reported when a pack's entry names cannot be read.
constexpr uint32_t kErrPackOpen = 901040;
constexpr char kListFull[] = "リストが %d 個に達しました. 取得を中断します。";
constexpr char kWindowsFolder[] = "C:\\Windows";
// Byte budget for the scripts' debug log, tracked across calls through g_DebugLogWritten.
constexpr int64_t kDebugLogBudget = 0xA00000;

// The latest folder or pack listing, read out through FileNameList.
std::vector<std::string> g_FileNameList;
int64_t g_DebugLogWritten = 0;
const StartValues kStart(AppStartValues(), g_FileNameList, g_DebugLogWritten);

// Only the bytes a to z are raised, and every other byte stays as it is.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Byte-wise comparison with ASCII letters folded, over at most `limit` bytes and up to the shorter text's end.
int CompareFolded(std::string_view a, std::string_view b, size_t limit = std::string_view::npos) {
  const size_t n = std::min({a.size(), b.size(), limit});
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<uint8_t>(FoldAscii(a[i])), y = static_cast<uint8_t>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // Reaching the limit inside both texts counts as a match whatever follows, so with limit 9,
  // ABCDEFGHIJ and abcdefghi compare equal. Short of the limit, the shorter text sorts first.
  if (n == limit) return 0;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string Backslashed(std::string text) {
  ReplaceSjis(text, '/', '\\');
  return text;
}

// Puts the listing into the dropped-file list, which the scripts read through their system variable.
void ReplaceDroppedFiles(const std::vector<std::string>& names) {
  ScopedLock lock(g_MainLock);
  g_DroppedFiles.clear();
  g_DroppedFiles.reserve(names.size());
  // Each name is cut to kDroppedNameMax bytes with SjisCutLength, and the count is kept equal to
  // the list's size.
  for (const std::string& name : names) g_DroppedFiles.push_back(name.substr(0, SjisCutLength(name, kDroppedNameMax)));
  g_DroppedFileCount = static_cast<int32_t>(g_DroppedFiles.size());
}

void ShowListFull() { ShowMessageBox("", kListFull, static_cast<int>(kFileListMax)); }

}  // namespace

const std::vector<std::string>& FileNameList() { return g_FileNameList; }

std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& extension, bool includeFolders) {
  std::vector<plat::FolderEntry> entries;
  std::vector<std::string> names;
  if (!plat::ListFolder(folder, entries)) return names;
  // The order the Windows file system lists a folder in: by name, letters compared as capitals (code point
  // order, which UTF-8 bytes keep).
  struct Keyed {
    std::string key;
    const plat::FolderEntry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (const plat::FolderEntry& e : entries) {
    std::string key = plat::SjisToUtf8(e.nameSjis);
    for (char& ch : key) ch = FoldAscii(ch);
    keyed.push_back({std::move(key), &e});
  }
  // Equal folded keys fall back to the Shift-JIS name, so names that differ only in case keep a
  // fixed order.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.entry->nameSjis < b.entry->nameSjis;
  });
  const std::string suffix = "." + extension;
  for (const Keyed& k : keyed) {
    const plat::FolderEntry& e = *k.entry;
    // The folder's own . and .. entries are never listed.
    if (e.nameSjis == "." || e.nameSjis == "..") continue;
    std::string name;
    // Folders appear only with includeFolders and carry a trailing slash. Files must end in
    // .extension, compared without case, unless extension is empty.
    if (e.isFolder) {
      if (!includeFolders) continue;
      name = e.nameSjis + "/";
    } else {
      if (!extension.empty() &&
          (e.nameSjis.size() < suffix.size() ||
           CompareFolded(std::string_view(e.nameSjis).substr(e.nameSjis.size() - suffix.size()), suffix) != 0))
        continue;
      name = e.nameSjis;
    }
    // Once the list holds kFileListMax names, the next match shows the notice and ends the
    // listing.
    if (names.size() == kFileListMax) {
      ShowListFull();
      break;
    }
    names.push_back(std::move(name));
  }
  return names;
}

// Goes through the packs in order, keeping each name whose first nine folded bytes agree with the
// prefix. A prefix shorter than nine bytes must equal the whole name. A name already seen in any
// case is dropped, so the first pack's spelling wins.
int ListPackFiles(const std::string& prefix, std::vector<std::string>& names) {
  names.clear();
  std::set<std::string> seen;  // folded names
  constexpr size_t kMatchLength = 9;
  for (uint32_t p = 0; p < g_PackCount; ++p) {
    std::vector<std::string> entries;
    // A pack that cannot be read reports the error with its name and returns -1, leaving names
    // with what was gathered so far.
    if (ReadPackEntryNames(p, entries) != 0) {
      ReportErrorF(kErrPackOpen, true, p < g_PackNames.size() ? g_PackNames[p] : std::string());
      return -1;
    }
    for (const std::string& name : entries) {
      if (CompareFolded(name, prefix, kMatchLength) != 0) continue;
      std::string folded = name;
      for (char& ch : folded) ch = FoldAscii(ch);
      if (seen.count(folded)) continue;
      // A full list shows the notice but still returns 0.
      if (names.size() == kFileListMax) {
        ShowListFull();
        return 0;
      }
      seen.insert(std::move(folded));
      names.push_back(name);
    }
  }
  return 0;
}

int ExtractFileToDisk(const std::string& source, const std::string& target) {
  LoadedFile file;
  if (LoadFile(file, source, 0, 1) != kLoadOk) return -1;
  // The target is written in one piece. A load or write failure gives -1.
  return plat::WriteFileAtomic(target, file.data.get(), file.size) ? 0 : -1;
}

int32_t SysExtractFile(SystemCall& c) {
  std::string source = Backslashed(c.ta);
  // The source is looked up with backslashes and in lower case, while the target only gets
  // backslashes.
  ToLowerSjis(source);
  if (ExtractFileToDisk(source, Backslashed(c.tb)) != 0)
    LogEngineLine("[" + plat::SjisToUtf8(source) + "] could not be copied to [" + plat::SjisToUtf8(c.tb) + "].");
  return 0;
}

int32_t SysWriteTextFile(SystemCall& c) {
  // The whole file is replaced by the text plus a CR LF line end. A failure is only logged.
  const std::string body = c.tb + "\r\n";
  if (!plat::WriteFileAtomic(Backslashed(c.ta), body.data(), body.size()))
    LogEngineLine("[" + plat::SjisToUtf8(c.ta) + "] could not be written.");
  return 0;
}

int32_t SysListFolder(SystemCall& c) {
  // An n2 other than 0 includes folders. The listing replaces both the file-name list and the
  // dropped-file list.
  g_FileNameList = ListFolderFiles(Backslashed(c.ta), c.tb, c.n[2] != 0);
  ReplaceDroppedFiles(g_FileNameList);
  return 0;
}

int32_t SysListPack(SystemCall& c) {
  std::vector<std::string> names;
  const int rc = ListPackFiles(Backslashed(c.ta), names);
  g_FileNameList = std::move(names);
  // On failure the file-name list still takes the partial listing, but the dropped-file list keeps
  // its old contents.
  if (rc != 0) return -1;
  ReplaceDroppedFiles(g_FileNameList);
  return 0;
}

int32_t SysSetCurrentFolder(SystemCall& c) {
  if (!plat::SetCurrentFolder(Backslashed(c.ta)))
    LogEngineLine("[" + plat::SjisToUtf8(c.ta) + "] is not a folder: the current folder stays.");
  return 0;
}

// Every drive letter stands for the volume that holds the game.
int32_t SysDiskFree(SystemCall& c) {
  const uint64_t free = plat::DiskFreeBytes(plat::GameFolderDisk());
  // Clamped so the free byte count fits a signed 64-bit value.
  return c.StoreNumber(static_cast<int64_t>(std::min<uint64_t>(free, INT64_MAX)));
}

int32_t SysIsAdmin(SystemCall& c) { return c.StoreNumber(plat::IsUserAdmin() ? 1 : 0); }

int32_t SysDeleteDebugLog(SystemCall&) {
  ScopedLock lock(g_MainLock);
  // Removes debuglog.txt from the program folder under g_MainLock.
  plat::DeleteFile(std::string(g_ProgramFolder) + "debuglog.txt");
  return 0;
}

int32_t SysWriteDebugLog(SystemCall& c) {
  // WriteLog is given the bytes left in the budget. The count grows by the text's length plus one
  // on each call.
  WriteLog("debuglog.txt", true, kDebugLogBudget - g_DebugLogWritten, "%s", c.ta);
  g_DebugLogWritten += static_cast<int64_t>(c.ta.size()) + 1;
  return 0;
}

int32_t SysGetSetting(SystemCall& c) { return c.StoreNumber(g_ScriptSettingValue); }

int32_t SysSaveSetting(SystemCall& c) {
  // The value is narrowed to a byte before it is saved.
  SaveSettingsValue(static_cast<uint8_t>(c.n[2]));
  return 0;
}

// A fixed path, not one asked of the system.
int32_t SysWindowsFolder(SystemCall& c) { return c.StoreText(kWindowsFolder); }
