// Calls with parameters and the return with results.
#include "base/byte_reader.h"
#include "core/errors.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/command_table.h"
#include "script/expression.h"
#include "script/flow_support.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"

namespace {

// The parameter counts of the current instruction; false after refusing a count above what a frame holds.
bool ParameterCounts(uint8_t slot, unsigned& ints, unsigned& floats, unsigned& texts) {
  qbn::UnpackParamCounts(g_CurrentTask->mFile->mCommandValues[g_CurrentPc], ints, floats, texts);
  unsigned largest = ints > floats ? ints : floats;
  if (texts > largest) largest = texts;
  if (largest > qbn::kMaxCallParams) {
    ReportScriptErrorF(kErrArgOutOfRange, true, CommandName(slot), Utf8Text{"parameters"},
                       static_cast<int64_t>(largest), static_cast<int64_t>(0),
                       static_cast<int64_t>(qbn::kMaxCallParams));
    return false;
  }
  return true;
}

// Copies the parameters (or results) of the argument area into `values`: each given one with its flag, each
// absent one cleared. False after a report.
bool CopyValues(CallValues& values, unsigned ints, unsigned floats, unsigned texts, uint8_t firstInt,
                uint8_t firstFloat, uint8_t firstText) {
  values.Clear();
  values.intCount = static_cast<uint8_t>(ints);
  values.floatCount = static_cast<uint8_t>(floats);
  values.textCount = static_cast<uint8_t>(texts);
  for (unsigned i = 0; i < ints; ++i) {
    if (!ArgGiven(firstInt + i)) continue;
    values.ints[i] = ArgInt(firstInt + i);
    values.intGiven[i] = 1;
  }
  for (unsigned i = 0; i < floats; ++i) {
    const uint8_t* expr = nullptr;
    uint32_t length = 0;
    uint8_t type = 0;
    if (!ArgGiven(firstFloat + i)) continue;
    if (!ArgExpression(firstFloat + i, expr, length, type)) return false;
    values.floats[i] = EvalAlwaysFloatByType(type, expr, length);
    if (g_EvalFailed) return false;
    values.floatGiven[i] = 1;
  }
  for (unsigned i = 0; i < texts; ++i) {
    if (!ArgGiven(firstText + i)) continue;
    values.texts[i] = ArgText(firstText + i);
    values.textGiven[i] = 1;
  }
  return true;
}

int32_t CmdCallLabel() {
  if (FetchCallArgs(qbn::kSlotCallLabel) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  int k = t.mCallDepth;
  if (k + 1 >= kMaxNesting) return TooDeep(qbn::kSlotCallLabel);
  unsigned ints, floats, texts;
  if (!ParameterCounts(qbn::kSlotCallLabel, ints, floats, texts)) return -1;
  // The label: resolved at load time into the record's u16 at byte 2, else looked up by its text now.
  if (!ArgGiven(0)) return DamagedInstruction();
  const uint8_t* rec = t.mFile->mFirstArg[g_CurrentPc] + (g_ArgGiven[0] - 1) * qbn::kArgRecordSize;
  uint16_t resolved = GetU16(rec + qbn::arg::kType);
  int32_t label = resolved && resolved < g_LabelCount ? resolved : LabelOfText(ArgText(0));
  if (label < 0) return -1;
  if (!EnsureCallFrame(t, k + 1)) return -1;
  CallFrame& callee = *t.mCalls[k + 1];
  if (g_ArgCount <= 1) {
    // Only the label: no parameter is given.
    callee.params.Clear();
    callee.params.intCount = static_cast<uint8_t>(ints);
    callee.params.floatCount = static_cast<uint8_t>(floats);
    callee.params.textCount = static_cast<uint8_t>(texts);
  } else if (!CopyValues(callee.params, ints, floats, texts, qbn::kCallFirstInt, qbn::kCallFirstFloat,
                         qbn::kCallFirstText)) {
    return -1;
  }
  CallFrame& caller = *t.mCalls[k];
  uint32_t returnPc = g_CurrentPc + 1;
  uint16_t returnFile = t.mFileNumber;
  uint32_t line = t.mFile->Line(g_CurrentPc);
  int8_t blockDepth = t.mBlockDepth, loopDepth = t.mLoopDepth;
  if (PlaceAtLabel(t, label) != 0) return -1;
  caller.returnPc = returnPc;
  caller.file = returnFile;
  caller.line = line;
  caller.blockDepth = static_cast<uint8_t>(blockDepth);
  caller.loopDepth = static_cast<uint8_t>(loopDepth);
  t.mCallDepth = static_cast<int8_t>(k + 1);
  return 0;
}

int32_t CmdReturnFromCall() {
  if (FetchCommandArgs(qbn::kSlotReturn) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  int k = t.mCallDepth;
  if (k == 0) {
    if (t.mRootFlag) {
      ReportScriptError(kErrNothingOpen, true);
      return -1;
    }
    EndScriptTask(g_CurrentTaskNode);
    return -1;
  }
  unsigned ints, floats, texts;
  if (!ParameterCounts(qbn::kSlotReturn, ints, floats, texts)) return -1;
  CallFrame& caller = *t.mCalls[k - 1];
  // Without arguments no result is given (older results must not look given).
  if (!CopyValues(caller.results, ints, floats, texts, qbn::kReturnFirstInt, qbn::kReturnFirstFloat,
                  qbn::kReturnFirstText))
    return -1;
  if (MoveTaskToFile(t, caller.file) != 0) return -1;
  t.mCallDepth = static_cast<int8_t>(k - 1);
  t.mPc = caller.returnPc;
  t.mBlockDepth = static_cast<int8_t>(caller.blockDepth);
  t.mLoopDepth = static_cast<int8_t>(caller.loopDepth);
  return 0;
}

const CommandTableRow kRows[] = {
    {qbn::kSlotCallLabel, CmdCallLabel, "CmdCallLabel"},
    {qbn::kSlotReturn, CmdReturnFromCall, "CmdReturnFromCall"},
};

}  // namespace

std::span<const CommandTableRow> CallCommandRows() { return kRows; }
