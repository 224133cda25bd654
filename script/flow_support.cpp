/*
 * Gives the control-flow, call and variable commands the current instruction's argument records,
 * their expressions, label lookups and task placement, each turning a failure into a report
 * followed by false or -1. A record is found from the current task's file and g_CurrentPc, and its
 * expression is checked against the file's expression area before it is evaluated. A label is
 * reached in two steps: a record is evaluated as text and looked up, then PlaceAtLabel moves the
 * task to the label's file and command.
 */
#include "script/flow_support.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "platform/sync.h"
#include "script/command_list.h"
#include "script/expression.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"

int32_t DamagedInstruction() {
  const ScriptTask* t = g_CurrentTask;
  // Without a current task or a name list, or with a file number past the list, the report names
  // an empty file name instead of reading outside the list.
  std::string name =
      t && g_ScriptFileNames && t->mFileNumber < g_ScriptFileCount ? g_ScriptFileNames[t->mFileNumber] : std::string();
  ReportScriptErrorF(kErrCorruptFile, true, name);
  return -1;
}

bool InstructionRecord(uint32_t position, const uint8_t*& record) {
  // Handlers run only for an instruction of the current task's file, so the program counter is inside it.
  const ScriptFile* f = g_CurrentTask->mFile;
  // Positions are 1-based, so 0 and anything above the instruction's record count count as damage;
  // with 3 records, position 3 starts 2 * kArgRecordSize bytes past the first.
  if (position < 1 || position > f->mArgCounts[g_CurrentPc]) {
    DamagedInstruction();
    return false;
  }
  record = f->mFirstArg[g_CurrentPc] + (position - 1) * qbn::kArgRecordSize;
  return true;
}

namespace {
bool RecordExpression(const uint8_t* record, const uint8_t*& expr, uint32_t& length) {
  const ScriptFile& f = *g_CurrentTask->mFile;
  uint32_t offset = GetU32(record + qbn::arg::kOffset);
  length = GetU32(record + qbn::arg::kLength);
  // The sum is taken in 64 bits so that a huge offset plus length cannot wrap around and pass the
  // check.
  if (static_cast<uint64_t>(offset) + length > f.mExpressionSize) {
    DamagedInstruction();
    return false;
  }
  expr = f.mExpressions + offset;
  return true;
}
}  // namespace

bool EvalRecordInt(const uint8_t* record, int64_t& value) {
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  if (!RecordExpression(record, expr, length)) return false;
  value = EvalIntByType(record[qbn::arg::kType], expr, length);
  // The evaluator reports its own failures and sets g_EvalFailed; the value is not to be used
  // then.
  return !g_EvalFailed;
}

int32_t LabelOfText(const char* text) {
  int32_t label = FindLabel(text, static_cast<uint32_t>(std::strlen(text)));
  if (label < 0) ReportScriptErrorF(kErrNoSuchLabel, true, text);
  return label;
}

int32_t LabelOfRecord(const uint8_t* record, uint8_t type) {
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  if (!RecordExpression(record, expr, length)) return -1;
  char* text = static_cast<char*>(AllocZeroed(kTextBufferSize));
  if (!text) {
    ReportScriptError(kErrOutOfMemory, true);
    return -1;
  }
  EvalTextByType(type, text, expr, length);
  // A failed evaluation has already been reported, so no label lookup and no second report follow.
  int32_t label = g_EvalFailed ? -1 : LabelOfText(text);
  FreeZeroed(text);
  return label;
}

int32_t TooDeep(uint8_t slot) {
  ReportScriptErrorF(kErrNestingTooDeep, true, CommandName(slot));
  return -1;
}

bool EnsureRecords(ScriptTask& task, int blocks, int loops) {
  for (int i = 0; i < blocks; ++i)
    if (!EnsureBlockRecord(task, i)) return false;
  for (int i = 0; i < loops; ++i)
    if (!EnsureLoopRecord(task, i)) return false;
  return true;
}

int PlaceAtLabel(ScriptTask& task, int32_t label) {
  const LabelEntry& l = g_LabelTable[label];
  if (MoveTaskToFile(task, l.file) != 0) return -1;
  // The command is checked only once the label's file is loaded, so a command past that file's end
  // is blamed on the label list.
  if (l.command >= task.mFile->mCommandCount) {
    ReportScriptErrorF(kErrCorruptFile, true, "qvbin\\qvl.qbn");
    return -1;
  }
  task.mPc = l.command;
  return 0;
}

// A failed store gives -1 only when the engine was asked to stop; a quiet failure, such as a store
// outside the variable, lets the command go on.
int32_t AfterStore(int storeResult) { return storeResult == 0 || !AbortRequested() ? 0 : -1; }
