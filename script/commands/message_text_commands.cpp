// The message text commands: literal texts and the text form of values are appended to the current message text,
// and the end of a text block hands it over and yields.
#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"
#include "base/sjis.h"
#include "core/errors.h"
#include "script/arguments.h"
#include "script/command_table.h"
#include "script/expression.h"
#include "script/flow_support.h"
#include "script/message_text.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"

namespace {

constexpr uint8_t kSlotEndTextBlock = 81;
constexpr uint8_t kSlotAppendText = 108;
constexpr uint8_t kSlotAppendValueText = 112;
constexpr cmd::RawArg kLiteral = cmd::Raw(kSlotAppendText, "text");
constexpr cmd::RawArg kValue = cmd::Raw(kSlotAppendValueText, "value");
// A value's text is refused from 1,025 bytes on, so at most 1,024 bytes of it are appended.
constexpr int32_t kValueTextLimit = 1025;

// Appends the literal's bytes exactly as stored in the expression record; without the argument the
// command does nothing.
int32_t CmdAppendText() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotAppendText, args) != 0) return -1;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  uint8_t type = 0;
  if (!args.Given(kLiteral)) return 0;
  if (!args.Expression(kLiteral, bytes, length, type)) return -1;
  // The sum is widened so it cannot wrap. A literal that fills the text exactly to
  // kMessageTextLimit is accepted here, while value text must stay below the limit.
  if (static_cast<int64_t>(g_TextRecord.length) + length > kMessageTextLimit) {
    ReportScriptError(kErrMessageTextFull, true);
    return -1;
  }
  AppendMessageText(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
  return 0;
}

// The value's text: decimal for an integer, "%f" for a float, the text for a text, empty for anything else.
uint32_t ValueText(const uint8_t* expr, uint32_t length, uint8_t type, char* out) {
  // Emptied first, so the default case leaves an empty string for a length of 0.
  out[0] = 0;
  switch (type) {
    case qbn::kExprInt:
      return static_cast<uint32_t>(
          std::snprintf(out, kTextBufferSize, "%lld", static_cast<long long>(EvalIntExpr(expr, length))));
    case qbn::kExprFloat: {
      const int n = std::snprintf(out, kTextBufferSize, "%f", EvalFloatExpr(expr, length));
      // snprintf returns the length it wanted to write even when it cut the output, so the length
      // is clamped to the bytes actually in the buffer.
      return static_cast<uint32_t>(n < kTextBufferSize ? n : kTextBufferSize - 1);
    }
    case qbn::kExprTextInt: return EvalExprAsText(out, expr, length);
    case qbn::kExprTextFloat: return EvalFloatExprAsText(out, expr, length);
    default: return 0;
  }
}

int32_t CmdAppendValueText() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotAppendValueText, args) != 0) return -1;
  if (!args.Given(kValue)) return 0;
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  uint8_t type = 0;
  if (!args.Expression(kValue, expr, length, type)) return -1;
  // One static buffer is shared by every call; its contents only hold until the next value text is
  // made.
  static char value[kTextBufferSize];
  const uint32_t n = ValueText(expr, length, type, value);
  // The evaluator signals failure through g_EvalFailed rather than through the returned length, so
  // the flag is tested before the length is used.
  if (g_EvalFailed) return -1;
  // The fullness test comes before the length test, so an over-long value in a nearly full text
  // reports the text as full.
  if (static_cast<int64_t>(g_TextRecord.length) + n >= kMessageTextLimit) {
    ReportScriptError(kErrMessageTextFull, true);
    return -1;
  }
  if (n >= kValueTextLimit) {
    ReportScriptError(kErrValueTextTooLong, true);
    return -1;
  }
  AppendValueBytes(value, static_cast<int32_t>(n));
  return 0;
}

// Records where the text block ends when the instruction carries arguments, marks the text
// complete, adds an 'E' width marker and requests a text reset. It returns -1 on every path, so
// the task's run stops here.
int32_t CmdEndTextBlock() {
  ScriptTask* task = g_CurrentTask;
  if (!task) return -1;
  const ScriptFile* f = task->mFile;
  // The end position is read only when the program counter lies inside the file and the
  // instruction has at least one argument.
  if (f && g_CurrentPc < f->mCommandCount && f->mArgCounts[g_CurrentPc] > 0) {
    const uint8_t* record = nullptr;
    if (!InstructionRecord(1, record)) return -1;
    // The record holds two 32-bit values, at byte offsets 0 and 4.
    task->mTextEnd[0] = GetU32(record);
    task->mTextEnd[1] = GetU32(record + 4);
  }
  TextRecord& r = g_TextRecord;
  r.complete = 1;
  // The marker is added only while there is room for it and its terminating zero.
  if (r.widthCount < kMessageTextSize - 1) {
    r.widths[r.widthCount++] = 'E';
    r.widths[r.widthCount] = 0;
  }
  task->mTextResetRequest = 1;
  return -1;
}

const CommandTableRow kRows[] = {
    {kSlotEndTextBlock, CmdEndTextBlock, "CmdEndTextBlock"},
    {kSlotAppendText, CmdAppendText, "CmdAppendText"},
    {kSlotAppendValueText, CmdAppendValueText, "CmdAppendValueText"},
};

}  // namespace

std::span<const CommandTableRow> MessageTextCommandRows() { return kRows; }
