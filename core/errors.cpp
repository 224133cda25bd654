#include "core/errors.h"

#include <mutex>
#include <optional>

#include "base/byte_reader.h"
#include "base/sjis.h"
#include "core/entries.h"
#include "core/game_paths.h"
#include "core/licence_notice.h"
#include "core/reset_for_tests.h"
#include "platform/backend.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/text_convert.h"

std::vector<ErrorTextRow> g_ErrorTextTable;
std::string g_ErrorReportText;
std::string g_ErrorFile;
int32_t g_ErrorLine = 1;
std::atomic<uint8_t> g_ErrorDialogShown{0};
std::string g_ErrorDialogCaption = "ORMELA Debug Info.";
uint8_t g_DebugMode = 0;
std::atomic<uint8_t> g_FatalErrorReported{0};
std::atomic<uint32_t> g_ReportCount{0};
ScriptPositionFn g_ScriptPositionHook = nullptr;
const StartValues kErrorsStart(CoreStartValues(), g_ErrorTextTable, g_ErrorReportText, g_ErrorFile, g_ErrorLine,
                               g_ErrorDialogShown, g_ErrorDialogCaption, g_DebugMode, g_FatalErrorReported,
                               g_ReportCount, g_ScriptPositionHook);

namespace {

// Reports may come from several threads; the texts are composed under this lock so that they never tear.
std::mutex g_reportMutex;

const char kInternalErrorText[] =
    "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";

struct BuiltIn {
  uint32_t code;
  const char* text;
};

const BuiltIn kBuiltIn[] = {
    {100010, "メモリ不足です。"},
    {104010, "[%s]ファイルを\n読み込めませんでした。"},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {104060, "[%s]ファイルが\n存在しません。"},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {104110, "フォルダの数が多すぎます。"},
    {104111, "フォルダの階層が深すぎます。"},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。"},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
};

constexpr size_t kMaxErrorRows = 256;
constexpr size_t kReportTextMax = 1023;

struct EditorRow {
  const char* program;
  const char* format;  // %c quote, %s path, %d line
};

const EditorRow kEditors[] = {
    {"apsaly.exe", " /j%d %s"},        {"EmEditor.exe", " %c%s%c /l %d"}, {"Ginnie.exe", " %c%s%c /r%d"},
    {"GinnieFE.exe", " %c%s%c /r%d"},  {"Jcref.exe", " %c%s%c /r%d"},     {"JmEdit2.exe", " %c%s%c/%d"},
    {"K2Editor.exe", " %s /j%d"},      {"MIW.exe", " %c%s+%d%c"},         {"oseditor2.exe", " /j%d %s"},
    {"otbedit.exe", " %s /r%d"},       {"QXW32.exe", " -J%d %c%s%c"},     {"tepa.exe", " /j%d %c%s%c"},
    {"TeraPad.exe", " /jl=%d %s"},     {"whinny.exe", " %c%s/%d%c"},      {"WZEDITOR.exe", " %s /j%d"},
    {"sakura.exe", " %c%s%c -Y=%d"},   {"hidemaru.exe", " /j%d %c%s%c"},
};

bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = a.size();
  for (size_t i = 0; i < n; ++i) {
    if (!b[i]) return false;
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return b[n] == '\0';
}

void LaunchEditor() {
  if (g_ErrorFile.empty()) return;
  std::string engineText = std::string(g_ProgramFolder) + g_ErrorFile;
  auto path = plat::ToDiskPath(engineText);
  std::string program = plat::TextEditorProgram();
  if (!path || program.empty()) return;  // no associated program: nothing happens and the dialog stays
  size_t slash = program.find_last_of('/');
  std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
  // The path is one argument whatever it holds: blanks, quotes or words an editor would take for commands.
  std::vector<std::string> argv{program};
  for (std::string& a : BuildEditorParameters(name, *path, g_ErrorLine)) argv.push_back(std::move(a));
  plat::StartProcess(argv);
}

}  // namespace

const char* BuiltInErrorText(uint32_t code) {
  if (code == kErrLicenseNotice) return LicenceNotice();
  for (const BuiltIn& b : kBuiltIn)
    if (b.code == code) return b.text;
  return nullptr;
}

namespace {

// The code's own text, or nothing when neither the built-in texts nor the list have one.
std::optional<std::string> FindErrorText(uint32_t code) {
  if (const char* b = BuiltInErrorText(code)) return std::string(b);
  for (const ErrorTextRow& row : g_ErrorTextTable)
    if (row.code == code) return row.text;
  return std::nullopt;
}

// What a report without a text says: the internal-error text, then the code and the report's arguments (a file
// name, mostly), so that a damaged game still tells which file is at fault.
std::string TextlessReport(uint32_t code, std::span<const FormatArg> args) {
  std::string out = std::string(kInternalErrorText) + "\n\n[" + std::to_string(code) + "]";
  for (const FormatArg& a : args) {
    out += ' ';
    switch (a.kind()) {
      case FormatArg::kSjis: out += plat::SjisToUtf8(a.text()); break;
      case FormatArg::kUtf8: out += a.text(); break;
      case FormatArg::kFloat: out += FormatUtf8("%g", a.AsFloat()); break;
      case FormatArg::kUInt: out += std::to_string(a.AsUInt()); break;
      default: out += std::to_string(a.AsInt()); break;
    }
  }
  return out;
}

}  // namespace

std::string GetErrorText(uint32_t code) { return FindErrorText(code).value_or(kInternalErrorText); }

int ParseErrorTextTable(std::span<const uint8_t> file) {
  ByteReader r(file);
  uint32_t count;
  if (!r.Seek(8) || !r.U32(count) || !r.Seek(16)) return -1;
  std::vector<ErrorTextRow> rows;
  for (uint32_t i = 0; i < count && rows.size() < kMaxErrorRows; ++i) {
    uint32_t code;
    std::string_view text;
    if (!r.U32(code) || !r.CString(text)) break;  // a row cut short ends the list
    rows.push_back(ErrorTextRow{code, plat::SjisToUtf8(text)});
  }
  std::lock_guard<std::mutex> lk(g_reportMutex);
  g_ErrorTextTable = std::move(rows);
  return 0;
}

int LoadErrorTextTable() {
  std::vector<uint8_t> bytes;
  if (LoadGameFileEntry("qvbin\\qve.qbn", bytes) != 0) return -1;
  if (ParseErrorTextTable(bytes) == 0) return 0;
  ReportErrorF(kErrCorruptFile, true, "qvbin\\qve.qbn");
  return -1;
}

namespace {

// The text of a report with its script position: file, line, then what is wrong.
std::string WithPosition(const std::string& fileSjis, int32_t line, const std::string& body) {
  return "[対象ファイル]\n" + plat::SjisToUtf8(fileSjis) + "\n\n[場所]\n" + std::to_string(line) +
         " 行目\n\n[内容]\n\n" + body;
}

// Keeps the report's text (cut to its buffer) and its position; returns the text as shown. Under g_reportMutex.
std::string KeepReport(const std::string& text, const std::string& fileSjis, int32_t line) {
  g_ErrorFile = fileSjis;
  g_ErrorLine = line;
  g_ErrorReportText = CutUtf8(text, kReportTextMax);
  return g_ErrorReportText;
}

// The report's text as shown: the code's text formatted with the arguments, after the script position when asked
// for. Kept in g_ErrorReportText, with the position in g_ErrorFile and g_ErrorLine.
std::string ComposeReport(uint32_t code, bool withPosition, bool format, std::span<const FormatArg> args) {
  ++g_ReportCount;
  std::lock_guard<std::mutex> lk(g_reportMutex);
  const std::optional<std::string> text = FindErrorText(code);
  // The message is formatted from its own arguments first; the position is added afterwards as plain text, so a
  // '%' in a script file's name never reaches a format.
  std::string body = !text    ? TextlessReport(code, args)
                     : format ? FormatText(*text, args, TextEncoding::kUtf8)
                              : *text;
  std::string file;
  int32_t line = 1;
  if (withPosition && g_ScriptPositionHook && g_ScriptPositionHook(file, line))
    return KeepReport(WithPosition(file, line, body), file, line);
  return KeepReport(body, "", 1);
}

void Report(const std::string& shown, bool fatal) {
  if (fatal) {
    g_FatalErrorReported = 1;
    SetAbortAll();
  }
  ShowErrorDialog(shown);
}

}  // namespace

void ReportErrorImpl(uint32_t code, bool fatal, bool withPosition, bool format, std::span<const FormatArg> args) {
  Report(ComposeReport(code, withPosition, format, args), fatal);
}

void ReportSourceError(const std::string& fileSjis, int32_t line, const std::string& textUtf8) {
  ++g_ReportCount;
  std::string shown;
  {
    std::lock_guard<std::mutex> lk(g_reportMutex);
    if (fileSjis.empty())
      shown = KeepReport(textUtf8, "", 1);
    else if (line < 1)
      shown = KeepReport(plat::SjisToUtf8(fileSjis) + ": " + textUtf8, "", 1);
    else
      shown = KeepReport(WithPosition(fileSjis, line, textUtf8), fileSjis, line);
  }
  Report(shown, true);
}

void ReportNoticeImpl(uint32_t code, std::span<const FormatArg> args) {
  const std::string shown = ComposeReport(code, true, true, args);
  RequestCursorShowEntry();
  ShowMessageBox(nullptr, "%s", Utf8Text{shown});
}

void ShowErrorDialog(const std::string& textUtf8) {
  if (g_ErrorDialogShown.exchange(1) != 0) return;
  RequestCursorShowEntry();
  plat::ErrorDialogRequest req;
  req.caption = g_ErrorDialogCaption;
  req.text = textUtf8;
  req.hasEditButton = g_DebugMode != 0;
  req.editEnabled = g_DebugMode != 0 && !g_ErrorFile.empty();
  // The edit button starts the editor and leaves the dialog open.
  while (plat::ShowErrorDialogUtf8(req) == plat::kErrorDialogEdit && req.editEnabled) LaunchEditor();
}

std::vector<std::string> BuildEditorParameters(const std::string& programFileName, const std::string& path, int line) {
  for (const EditorRow& e : kEditors) {
    if (!EqualNoCase(programFileName, e.program)) continue;
    // Only the row's own blanks separate arguments; its quotes only kept the path whole, which a separate
    // argument already is.
    std::vector<std::string> out;
    std::string cur;
    bool have = false;
    for (const char* p = e.format; *p; ++p) {
      if (*p == ' ') {
        if (have) out.push_back(std::move(cur));
        cur.clear();
        have = false;
        continue;
      }
      have = true;
      if (*p != '%') {
        cur += *p;
        continue;
      }
      ++p;
      if (*p == 's')
        cur += path;
      else if (*p == 'd')
        cur += std::to_string(line);
      else if (*p != 'c')
        --p;  // no such field: the row ends or goes on here
    }
    if (have) out.push_back(std::move(cur));
    return out;
  }
  return {path};
}

int ShowMessageBoxImpl(const char* caption, uint32_t flags, std::string_view format, std::span<const FormatArg> args) {
  std::string text = CutUtf8(FormatText(format, args, TextEncoding::kUtf8), 1023);
  return plat::ShowMessageBoxUtf8(caption ? caption : "", text, flags);
}

void ResetErrorsForTests() {
  std::lock_guard<std::mutex> lk(g_reportMutex);
  kErrorsStart.Restore();
}
