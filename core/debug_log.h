// The debug log: lines appended to a text file in the program folder, with a dated header at the first write of a
// run and a warning once the caller's budget is used up. Lines are Shift-JIS (script text) and are written as
// UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/text_format.h"

extern uint8_t g_LogFirstWrite;

// `format` and text arguments are Shift-JIS. Returns 0.
int WriteLogImpl(const std::string& fileName, bool deleteFirst, int64_t remainingBudget, std::string_view format,
                 std::span<const FormatArg> args);

template <typename... A>
int WriteLog(const std::string& fileName, bool deleteFirst, int64_t remainingBudget, std::string_view format,
             const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  return WriteLogImpl(fileName, deleteFirst, remainingBudget, format, std::span<const FormatArg>(list, sizeof...(A)));
}

// Appends the text and a line feed (UTF-8) to the file, under the main lock; a file that cannot be opened is
// skipped silently.
void AppendLogText(const std::string& pathSjis, const std::string& textUtf8);

// The dated header for a local time.
std::string LogHeader(int year, int month, int day, int hour, int minute, int second);

// A line for the engine's own diagnostics (UTF-8) in debuglog.txt, without a budget.
void LogEngineLine(const std::string& textUtf8);
