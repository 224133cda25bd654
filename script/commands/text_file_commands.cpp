// Text between the scripts and the outside: the clipboard (slots 5 and 6), CSV files split into a string array
// (7 and 8) and text files split into lines (98).
#include <string>
#include <string_view>

#include "base/sjis.h"
#include "core/debug_log.h"
#include "files/file_access.h"
#include "platform/clipboard.h"
#include "script/arguments.h"
#include "script/command_table.h"
#include "script/flow_support.h"
#include "script/message_text.h"
#include "script/text_split.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotClipSet = 5;
constexpr uint8_t kSlotClipGet = 6;
constexpr uint8_t kSlotCsvRead = 7;
constexpr uint8_t kSlotCsvCount = 8;
constexpr uint8_t kSlotTextFile = 98;

constexpr cmd::NumberArg kClipSetDo = cmd::Number(kSlotClipSet, "do");
constexpr cmd::TextArg kClipSetText = cmd::Text(kSlotClipSet, "text");
constexpr cmd::NumberArg kClipGetDo = cmd::Number(kSlotClipGet, "do");
constexpr cmd::RawArg kClipGetVar = cmd::Raw(kSlotClipGet, "var");
constexpr cmd::TextArg kCsvReadFile = cmd::Text(kSlotCsvRead, "file");
constexpr cmd::RawArg kCsvReadVar = cmd::Raw(kSlotCsvRead, "var");
constexpr cmd::TextArg kCsvCountFile = cmd::Text(kSlotCsvCount, "file");
constexpr cmd::NumberArg kCsvCountDo = cmd::Number(kSlotCsvCount, "do");
constexpr cmd::RawArg kCsvCountVar = cmd::Raw(kSlotCsvCount, "var");
constexpr cmd::TextArg kTextFileName = cmd::Text(kSlotTextFile, "file");
constexpr cmd::RawArg kTextFileVar = cmd::Raw(kSlotTextFile, "var");
constexpr cmd::NumberArg kTextFileFinish = cmd::Number(kSlotTextFile, "finish");

constexpr size_t kClipboardTake = 1024;  // bytes of the clipboard's text looked at

// Reads a game file whole, its name lower-cased and with '\' separators. False after the file side reported.
bool ReadGameFile(const char* given, LoadedFile& file) {
  // Works on a copy: for example "Data/Item.csv" is looked up as "data\item.csv".
  std::string name = given;
  ToLowerSjis(name);
  ReplaceSjis(name, '/', '\\');
  // Any load result other than kLoadOk counts as failure.
  return LoadFile(file, name, 1, 1) == kLoadOk;
}

// The view points into the loaded data, so it is only valid while the LoadedFile lives; every use
// below stays within that scope.
std::string_view Bytes(const LoadedFile& file) {
  return std::string_view(reinterpret_cast<const char*>(file.data.get()), file.size);
}

int32_t CmdSetClipboardText() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotClipSet, args) != 0) return -1;
  if (!args.Given(kClipSetDo) || !args.Given(kClipSetText)) return 0;
  // A clipboard that cannot be set is only logged, and the command still returns 0.
  if (!plat::SetClipboardTextCp932(args.Text(kClipSetText))) LogEngineLine("clipboard: the text could not be set");
  return 0;
}

int32_t CmdGetClipboardText() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotClipGet, args) != 0) return -1;
  if (!args.Given(kClipGetDo)) return 0;
  std::string clip;
  // A clipboard that cannot be read stops the command with -1.
  if (!plat::GetClipboardTextCp932(clip)) return -1;
  // Control characters (line ends, tabs) are dropped: the text is meant for one line.
  std::string text;
  const size_t n = clip.size() < kClipboardTake ? clip.size() : kClipboardTake;
  for (size_t i = 0; i < n;) {
    const size_t w = SjisCharWidth(clip, i);
    // A zero width ends the scan and drops the rest of the taken bytes.
    if (w == 0) break;
    // Double-byte characters are always kept; single bytes below 32 are dropped, so "ab", a tab,
    // "c" and a line end give "abc".
    if (w == 2 || static_cast<uint8_t>(clip[i]) >= 32) text.append(clip, i, w);
    i += w;
  }
  uint32_t id = 0;
  int64_t element = 0;
  // The clipboard is read even when no variable is given, and its text is then discarded.
  if (!args.Given(kClipGetVar)) return 0;
  if (!args.Reference(kClipGetVar, id, element)) return -1;
  return AfterStore(StoreVariableString(id, element, text.data(), static_cast<uint32_t>(text.size())));
}

int32_t CmdReadCsvFile() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotCsvRead, args) != 0) return -1;
  if (!args.Given(kCsvReadFile)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  // The reference is resolved before the file is loaded, so a bad reference fails before any file
  // access.
  if (args.Given(kCsvReadVar) && !args.Reference(kCsvReadVar, id, element)) return -1;
  LoadedFile file;
  if (!ReadGameFile(args.Text(kCsvReadFile), file)) return -1;
  // Without a variable the file is only loaded, and load failures are still returned.
  if (!args.Given(kCsvReadVar)) return 0;
  int64_t k = 0;
  int result = 0;
  // Fields go to consecutive elements counted from 0, whatever element the reference named.
  SplitCsvFields(Bytes(file), [&](std::string_view field) {
    // Elements past the variable's end are refused quietly by the store; a type clash is reported once.
    if (result == 0 && AfterStore(StoreVariableString(id, k, field.data(), static_cast<uint32_t>(field.size()))))
      result = -1;
    ++k;
  });
  // After the first failed store, the remaining fields are still walked but no longer stored, and
  // the command returns -1.
  return result;
}

int32_t CmdCountCsvFields() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotCsvCount, args) != 0) return -1;
  if (!args.Given(kCsvCountFile) || !args.Given(kCsvCountDo)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (args.Given(kCsvCountVar) && !args.Reference(kCsvCountVar, id, element)) return -1;
  LoadedFile file;
  if (!ReadGameFile(args.Text(kCsvCountFile), file)) return -1;
  if (!args.Given(kCsvCountVar)) return 0;
  // The field count is stored as a number at the element the reference named.
  return AfterStore(StoreVariableNumber(id, element, CountCsvFields(Bytes(file))));
}

int32_t CmdReadTextFile() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotTextFile, args) != 0) return -1;
  // The file name is optional, so "finish" can be used on its own.
  if (args.Given(kTextFileName)) {
    uint32_t id = 0;
    int64_t element = 0;
    if (args.Given(kTextFileVar) && !args.Reference(kTextFileVar, id, element)) return -1;
    LoadedFile file;
    if (!ReadGameFile(args.Text(kTextFileName), file)) return -1;
    // Without a variable, id stays 0; the lookup result is only used when the variable argument
    // was given.
    const ScriptVariable* v = Variable(id);
    if (args.Given(kTextFileVar) && v) {
      // The walk stops at the first dimension's size (a variable without dimensions: its element count).
      const int64_t lines = v->mDimCount >= 1 ? v->mDims[0] : v->mCount;
      int result = 0;
      // Lines beyond `lines` are not stored; the callback gets each line's element index.
      SplitTextLines(Bytes(file), lines, [&](int64_t k, std::string_view text) {
        if (result == 0 && AfterStore(StoreVariableString(id, k, text.data(), static_cast<uint32_t>(text.size()))))
          result = -1;
      });
      if (result != 0) return -1;
    }
  }
  // "finish" set to 1 marks the text complete and resets the text buffers, whether or not a file
  // was read.
  if (args.Given(kTextFileFinish) && args.Int(kTextFileFinish) == 1) {
    g_TextRecord.complete = 1;
    ResetTextBuffers();
  }
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlotClipSet, CmdSetClipboardText, "CmdSetClipboardText"},
    {kSlotClipGet, CmdGetClipboardText, "CmdGetClipboardText"},
    {kSlotCsvRead, CmdReadCsvFile, "CmdReadCsvFile"},
    {kSlotCsvCount, CmdCountCsvFields, "CmdCountCsvFields"},
    {kSlotTextFile, CmdReadTextFile, "CmdReadTextFile"},
};

}  // namespace

std::span<const CommandTableRow> TextFileCommandRows() { return kRows; }
