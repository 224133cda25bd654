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
  // Unpacks the three counts from the command value of the instruction at g_CurrentPc. Only the
  // largest is checked against kMaxCallParams. For example, with a limit of 16, counts 3, 20 and 0
  // report 20 as outside 0..16 and the instruction stops.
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
bool CopyValues(const CommandArgs& args, CallValues& values, unsigned ints, unsigned floats, unsigned texts,
                uint8_t firstInt, uint8_t firstFloat, uint8_t firstText) {
  // Clearing first means no slot keeps a value or a given flag from an earlier call or return. The
  // three counts are stored even when no value follows.
  values.Clear();
  values.intCount = static_cast<uint8_t>(ints);
  values.floatCount = static_cast<uint8_t>(floats);
  values.textCount = static_cast<uint8_t>(texts);
  for (unsigned i = 0; i < ints; ++i) {
    // The ids of one kind are consecutive, so parameter i reads id first + i. For example, the
    // third int reads firstInt + 2.
    const uint8_t id = static_cast<uint8_t>(firstInt + i);
    if (!args.GivenId(id)) continue;
    values.ints[i] = args.IntId(id);
    values.intGiven[i] = 1;
  }
  for (unsigned i = 0; i < floats; ++i) {
    const uint8_t* expr = nullptr;
    uint32_t length = 0;
    uint8_t type = 0;
    const uint8_t id = static_cast<uint8_t>(firstFloat + i);
    if (!args.GivenId(id)) continue;
    // Floats stay as raw expressions and are evaluated here as floats. A failed fetch or a set
    // g_EvalFailed stops the copy with `values` only partly filled.
    if (!args.ExpressionId(id, expr, length, type)) return false;
    values.floats[i] = EvalAlwaysFloatByType(type, expr, length);
    if (g_EvalFailed) return false;
    values.floatGiven[i] = 1;
  }
  for (unsigned i = 0; i < texts; ++i) {
    const uint8_t id = static_cast<uint8_t>(firstText + i);
    if (!args.GivenId(id)) continue;
    values.texts[i] = args.TextId(id);
    values.textGiven[i] = 1;
  }
  return true;
}

// The call names its label and its parameters i1..i16, f1..f16 and s1..s16; the return its results likewise.
constexpr cmd::TextArg kCallLabel = cmd::Text(qbn::kSlotCallLabel, "label");
// Each first id is looked up in its slot's argument table. The float ids come from raw arguments
// because CopyValues evaluates them itself.
constexpr uint8_t kCallFirstInt = cmd::Number(qbn::kSlotCallLabel, "i1").id;
constexpr uint8_t kCallFirstFloat = cmd::Raw(qbn::kSlotCallLabel, "f1").id;
constexpr uint8_t kCallFirstText = cmd::Text(qbn::kSlotCallLabel, "s1").id;
constexpr uint8_t kReturnFirstInt = cmd::Number(qbn::kSlotReturn, "i1").id;
constexpr uint8_t kReturnFirstFloat = cmd::Raw(qbn::kSlotReturn, "f1").id;
constexpr uint8_t kReturnFirstText = cmd::Text(qbn::kSlotReturn, "s1").id;
// The assembler packs parameters by the same ids.
static_assert(kCallFirstInt == qbn::kCallFirstInt && kCallFirstFloat == qbn::kCallFirstFloat &&
              kCallFirstText == qbn::kCallFirstText);
static_assert(kReturnFirstInt == qbn::kReturnFirstInt && kReturnFirstFloat == qbn::kReturnFirstFloat &&
              kReturnFirstText == qbn::kReturnFirstText);

// Checks nesting and the counts, resolves the label, and fills frame k+1's params. It then moves
// the task to the label. Only after that does it record the return point in frame k and raise
// mCallDepth. Returns 0 on success and -1 after an error.
int32_t CmdCallLabel() {
  CommandArgs args;
  if (FetchCallArgs(qbn::kSlotCallLabel, args) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  int k = t.mCallDepth;
  // Refused once k reaches kMaxNesting - 1, so the callee frame index always stays below
  // kMaxNesting.
  if (k + 1 >= kMaxNesting) return TooDeep(qbn::kSlotCallLabel);
  unsigned ints, floats, texts;
  if (!ParameterCounts(qbn::kSlotCallLabel, ints, floats, texts)) return -1;
  // The label: resolved at load time into the record's u16 at byte 2, else looked up by its text now.
  if (!args.Given(kCallLabel)) return DamagedInstruction();
  // args.given holds a 1-based index of the label's argument record. The record sits that many
  // kArgRecordSize steps, less one, after the instruction's first argument record. For example,
  // index 2 is one record further on.
  const uint8_t* rec = t.mFile->mFirstArg[g_CurrentPc] + (args.given[kCallLabel.id] - 1) * qbn::kArgRecordSize;
  uint16_t resolved = GetU16(rec + qbn::arg::kType);
  // A stored 0, or a value at or past g_LabelCount, counts as unresolved and falls back to the
  // lookup by text. A negative result ends the command.
  int32_t label = resolved && resolved < g_LabelCount ? resolved : LabelOfText(args.Text(kCallLabel));
  if (label < 0) return -1;
  if (!EnsureCallFrame(t, k + 1)) return -1;
  CallFrame& callee = *t.mCalls[k + 1];
  // args.count includes the label, so a count of 1 or less means no parameter was written.
  if (args.count <= 1) {
    // Only the label: no parameter is given.
    callee.params.Clear();
    callee.params.intCount = static_cast<uint8_t>(ints);
    callee.params.floatCount = static_cast<uint8_t>(floats);
    callee.params.textCount = static_cast<uint8_t>(texts);
  } else if (!CopyValues(args, callee.params, ints, floats, texts, kCallFirstInt, kCallFirstFloat, kCallFirstText)) {
    return -1;
  }
  CallFrame& caller = *t.mCalls[k];
  // The return pc, file, line and depths are read before PlaceAtLabel moves the task, so they
  // describe the calling instruction.
  uint32_t returnPc = g_CurrentPc + 1;
  uint16_t returnFile = t.mFileNumber;
  uint32_t line = t.mFile->Line(g_CurrentPc);
  int8_t blockDepth = t.mBlockDepth, loopDepth = t.mLoopDepth;
  if (PlaceAtLabel(t, label) != 0) return -1;
  // The caller frame is written only after PlaceAtLabel succeeded, so a failed jump leaves frame k
  // and mCallDepth unchanged.
  caller.returnPc = returnPc;
  caller.file = returnFile;
  caller.line = line;
  caller.blockDepth = static_cast<uint8_t>(blockDepth);
  caller.loopDepth = static_cast<uint8_t>(loopDepth);
  t.mCallDepth = static_cast<int8_t>(k + 1);
  return 0;
}

// At depth 0 it is an error in a root task and otherwise ends the task. Deeper, it writes the
// results into the calling frame, goes back to that frame's file, and restores its pc and block
// and loop depths.
int32_t CmdReturnFromCall() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotReturn, args) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  int k = t.mCallDepth;
  if (k == 0) {
    if (t.mRootFlag) {
      ReportScriptError(kErrNothingOpen, true);
      return -1;
    }
    // The task is ended instead of returning; the result is the same -1 as on the error paths.
    EndScriptTask(g_CurrentTaskNode);
    return -1;
  }
  unsigned ints, floats, texts;
  if (!ParameterCounts(qbn::kSlotReturn, ints, floats, texts)) return -1;
  // Frame k-1 is the frame in which CmdCallLabel stored the return point.
  CallFrame& caller = *t.mCalls[k - 1];
  // Without arguments no result is given (older results must not look given).
  if (!CopyValues(args, caller.results, ints, floats, texts, kReturnFirstInt, kReturnFirstFloat, kReturnFirstText))
    return -1;
  // The file switch comes first. If it fails, the results are already written but mCallDepth and
  // mPc keep their values.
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

// Hands both call rows to the command table.
std::span<const CommandTableRow> CallCommandRows() { return kRows; }
