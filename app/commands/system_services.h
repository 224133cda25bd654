// The services behind the system-service command (slot 116), shared by the family's files: the call's decoded
// arguments, the sub-function handlers of each file, and the services that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/arguments.h"

constexpr size_t kSystemTextBuffer = 1024;  // each input text keeps at most 1,023 bytes
constexpr size_t kFileListMax = 8192;
constexpr int32_t kEngineVersion = 502;

// One call of the command, its arguments read once.
struct SystemCall {
  const CommandArgs* args = nullptr;
  int64_t func = 0;
  bool hasResult = false;
  uint32_t resultVar = 0;
  int64_t resultElement = -1;
  int64_t n[6] = {};  // n[2]..n[5]; 0 when absent
  std::string ta, tb, tc;

  // Stores into the result element when there is one: 0, or -1 when a report stopped the engine.
  int32_t StoreNumber(int64_t value) const;
  int32_t StoreText(std::string_view text) const;
};

using SystemFunction = int32_t (*)(SystemCall&);

// A variable and its first element, as the scripts pack them into one number: id in the high 32 bits.
struct ArrayRef {
  uint32_t var = 0;
  int64_t first = 0;
};
// Unpacks a reference; false after reporting 900070 when the id names no variable.
bool UnpackArrayRef(int64_t packed, ArrayRef& out);

// Splits one line of script source into tokens (texts, kinds) and keeps the block-comment state in the flag
// element. The token count, or -1 after a report that stopped the engine.
int64_t TokenizeText(std::string_view text, ArrayRef texts, ArrayRef kinds, ArrayRef flag);
// Byte lengths of consecutive texts up to the first empty one (stored too); the count of non-empty texts, or -1
// after a report that stopped the engine.
int64_t MeasureStringArray(ArrayRef source, ArrayRef target);

// The names of a disk folder (folders with a trailing '/' when asked for), sorted without regard to case.
std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& extension, bool includeFolders);
// The names of the pack entries whose first 9 characters are the prefix's; -1 after reporting an unopenable pack.
int ListPackFiles(const std::string& prefix, std::vector<std::string>& names);
// Copies a readable game file (loose, packed or linked) to a file on disk; -1 when it cannot be read or written.
int ExtractFileToDisk(const std::string& source, const std::string& target);
// The listing that sub-functions 21 and 24 made last.
const std::vector<std::string>& FileNameList();

// The WebM module's last answers (its times in milliseconds).
extern int64_t g_WebmTime;
extern int64_t g_WebmTotalTime;

// Sub-function handlers, by file.
int32_t SysTokenize(SystemCall& c);          // 22
int32_t SysMeasureStrings(SystemCall& c);    // 23
int32_t SysExtractFile(SystemCall& c);       // 12
int32_t SysWriteTextFile(SystemCall& c);     // 15
int32_t SysListFolder(SystemCall& c);        // 21
int32_t SysListPack(SystemCall& c);          // 24
int32_t SysSetCurrentFolder(SystemCall& c);  // 32
int32_t SysDiskFree(SystemCall& c);          // 34
int32_t SysIsAdmin(SystemCall& c);           // 38
int32_t SysDeleteDebugLog(SystemCall& c);    // 51
int32_t SysWriteDebugLog(SystemCall& c);     // 52
int32_t SysGetSetting(SystemCall& c);        // 56
int32_t SysSaveSetting(SystemCall& c);       // 57
int32_t SysWindowsFolder(SystemCall& c);     // 21031
int32_t SysSaveBmpDialog(SystemCall& c);     // 25
int32_t SysSavePngDialog(SystemCall& c);     // 26
int32_t SysTextDialog(SystemCall& c);        // 10201
int32_t SysTextDialogResult(SystemCall& c);  // 10205
int32_t SysBrowseFolder(SystemCall& c);      // 21000
