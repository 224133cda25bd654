/*
 * Appends lines to log files in the program folder, each append taken under g_MainLock. The first
 * write of a run, from either WriteLogImpl or LogEngineLine, first writes a dated header. Script
 * lines are formatted as Shift-JIS and converted to UTF-8 before they are written. While the
 * caller's budget is at or below zero, every call also appends a warning and shows it in a message
 * box.
 */
#include "core/debug_log.h"

#include <ctime>

#include "core/errors.h"
#include "core/game_paths.h"
#include "core/reset_for_tests.h"
#include "core/runtime_state.h"
#include "platform/folders.h"
#include "platform/sync.h"
#include "platform/text_convert.h"

// One flag for the whole run, not one per file, so only the first log written in a run gets a
// header.
uint8_t g_LogFirstWrite = 1;
const StartValues kStart(CoreStartValues(), g_LogFirstWrite);

namespace {
const char kWarning[] =
    "log が 10MB を超えました。\n\nこのまま続けていくと動作が遅くなっていく可能性があります。\n\n"
    "\t\t\t\t\t\t\t\t\t%s を削除していただくか、\n別の場所に待避させてください。";

std::string LogPath(const std::string& fileName) { return std::string(g_ProgramFolder) + "\\" + fileName; }

void WriteHeaderOnce(const std::string& path, bool deleteFirst) {
  if (!g_LogFirstWrite) return;
  // deleteFirst only takes effect on the run's first write; later calls that ask for it keep the
  // file.
  if (deleteFirst) plat::DeleteFile(path);
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // tm_year counts from 1900 and tm_mon from 0; LogHeader keeps only the year's last two digits.
  AppendLogText(path, LogHeader(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
  g_LogFirstWrite = 0;
}
}  // namespace

std::string LogHeader(int year, int month, int day, int hour, int minute, int second) {
  return FormatUtf8(
      "//----------------------------------------------------------------------------\n"
      "//■%02d/%02d/%02d time=%02d:%02d:%02d\n"
      "//----------------------------------------------------------------------------",
      year % 100, month, day, hour, minute, second);
}

void AppendLogText(const std::string& pathSjis, const std::string& textUtf8) {
  // The lock keeps lines from different threads from interleaving in the file.
  ScopedLock lock(g_MainLock);
  std::string line = textUtf8 + "\n";
  plat::AppendToFile(pathSjis, line.data(), line.size());
}

int WriteLogImpl(const std::string& fileName, bool deleteFirst, int64_t remainingBudget, std::string_view format,
                 std::span<const FormatArg> args) {
  std::string path = LogPath(fileName);
  WriteHeaderOnce(path, deleteFirst);
  // The format and its text arguments are Shift-JIS, so they are formatted in that encoding.
  std::string line = FormatText(format, args, TextEncoding::kSjis);
  AppendLogText(path, plat::SjisToUtf8(line));
  if (remainingBudget <= 0) {
    std::string warning = FormatUtf8(kWarning, fileName);
    AppendLogText(path, warning);
    // The warning goes in as a %s argument, so a '%' in the file name is not read as a format
    // field.
    ShowMessageBox("", "%s", Utf8Text{warning});
  }
  return 0;
}

void LogEngineLine(const std::string& textUtf8) {
  std::string path = LogPath("debuglog.txt");
  WriteHeaderOnce(path, false);
  AppendLogText(path, textUtf8);
}
