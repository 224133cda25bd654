// Engine errors: six-digit codes reported through four entries, their texts (built-in, else the compiled error
// list qvbin\qve.qbn, else the internal-error text), and the error dialog, shown at most once per run. A fatal
// report sets g_AbortAll.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/text_format.h"

// Codes the shell itself uses.
enum : uint32_t {
  kErrLicenseNotice = 100000,
  kErrOutOfMemory = 100010,
  kErrFileRead = 104010,
  kErrFileNoMemory = 104030,
  kErrFileMissing = 104060,
  kErrCorruptFile = 901050,  // a compiled file is damaged (its name)
};

struct ErrorTextRow {
  uint32_t code = 0;
  std::string text;  // UTF-8 (converted from the list's Shift-JIS once, at load)
};

// The compiled error list: at most 256 rows.
extern std::vector<ErrorTextRow> g_ErrorTextTable;
extern std::string g_ErrorReportText;   // the last composed report (UTF-8, at most 1,023 bytes)
extern std::string g_ErrorFile;         // script file of the last report (Shift-JIS), empty without a position
extern int32_t g_ErrorLine;             // its line, 1 without a position
extern std::atomic<uint8_t> g_ErrorDialogShown;
extern std::string g_ErrorDialogCaption;  // UTF-8
extern uint8_t g_DebugMode;
// Set by the first fatal report of the run (the process then ends with a failure status).
extern std::atomic<uint8_t> g_FatalErrorReported;
// Reports made so far in the run (a caller can tell whether a callee reported anything).
extern std::atomic<uint32_t> g_ReportCount;

// The script position of the running instruction: set by the scheduler. Returns false when no script runs.
using ScriptPositionFn = bool (*)(std::string& fileSjis, int32_t& line);
extern ScriptPositionFn g_ScriptPositionHook;

// The one implementation behind the four entries.
void ReportErrorImpl(uint32_t code, bool fatal, bool withPosition, bool format, std::span<const FormatArg> args);

inline void ReportScriptError(uint32_t code, bool fatal) { ReportErrorImpl(code, fatal, true, false, {}); }
inline void ReportError(uint32_t code, bool fatal) { ReportErrorImpl(code, fatal, false, false, {}); }

template <typename... A>
void ReportScriptErrorF(uint32_t code, bool fatal, const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  ReportErrorImpl(code, fatal, true, true, std::span<const FormatArg>(list, sizeof...(A)));
}
template <typename... A>
void ReportErrorF(uint32_t code, bool fatal, const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  ReportErrorImpl(code, fatal, false, true, std::span<const FormatArg>(list, sizeof...(A)));
}

// A fault in a script's source found before anything runs (the script compiler's, for a game run from its
// sources): shown as a running script's error is, with its file (Shift-JIS) and line when it has them; fatal.
void ReportSourceError(const std::string& fileSjis, int32_t line, const std::string& textUtf8);

// A failure the game goes on after and the player must hear of every time it happens (a save that could not be
// written): composed like a non-fatal report with the script position (into g_ErrorReportText), and told in a
// message box with OK instead of the error dialog, whose one button says quit and which comes once per run.
void ReportNoticeImpl(uint32_t code, std::span<const FormatArg> args);
template <typename... A>
void ReportScriptNoticeF(uint32_t code, const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  ReportNoticeImpl(code, std::span<const FormatArg>(list, sizeof...(A)));
}

// The code's text (UTF-8): the compiled list's row, replaced by the built-in text for the fifteen built-in codes,
// else the internal-error text (a report then adds the code and its arguments, so the player can still tell what
// went wrong).
std::string GetErrorText(uint32_t code);
// The built-in text of a code, or null.
const char* BuiltInErrorText(uint32_t code);

// Loads qvbin\qve.qbn; -1 when it cannot be read or its header is cut short.
int LoadErrorTextTable();
// Parses an error list held in memory (kept rows: at most 256; a row cut short ends the list).
int ParseErrorTextTable(std::span<const uint8_t> file);

// Shows the error dialog once per run; later calls return at once.
void ShowErrorDialog(const std::string& textUtf8);

// The arguments given to a text editor to open `path` at `line` (the table of known editors), the path always
// within one argument.
std::vector<std::string> BuildEditorParameters(const std::string& programFileName, const std::string& path, int line);

// Message boxes with the program's own texts (UTF-8 format and caption; arguments as in FormatArg). A null
// caption means the default caption. Returns the answer (IDOK, IDYES, IDNO, ...).
int ShowMessageBoxImpl(const char* caption, uint32_t flags, std::string_view format, std::span<const FormatArg> args);

template <typename... A>
int ShowMessageBox(const char* caption, std::string_view format, const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  return ShowMessageBoxImpl(caption, 0x1000 /* system modal, OK */, format,
                            std::span<const FormatArg>(list, sizeof...(A)));
}
template <typename... A>
int ShowMessageBoxFlags(const char* caption, uint32_t flags, std::string_view format, const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  return ShowMessageBoxImpl(caption, flags, format, std::span<const FormatArg>(list, sizeof...(A)));
}

// Forgets every report and the loaded list (tests).
void ResetErrorsForTests();
