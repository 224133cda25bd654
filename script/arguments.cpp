/*
 * Turns the argument records of the running instruction into values. The records are those of the
 * current task's file at g_CurrentPc. Fetch walks them in position order and maps each id to its
 * position in `given`. It looks up each argument's kind in the command list entry of the slot,
 * evaluates numbers and texts with the expression evaluator, and range-checks numbers through
 * CheckArgumentValue. Text results go into per-position buffers kept across fetches. ExpressionId
 * and Reference later re-read a raw argument's bytes from g_CurrentTask's file, so that task must
 * still be current when they run.
 */
#include "script/arguments.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "script/command_list.h"
#include "script/expression.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"

namespace {

// The text buffers of the argument positions, shared by every fetch.
char* g_ArgText[kArgPositions] = {};

// Minimum and maximum of check types 3..23.
constexpr int32_t kMin[24] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 128, 0, 1, 0, 1, 16, 128};
// Indexed by check type together with kMin. CheckArgumentValue reads them only for check types
// 3..23, because 0..2 and 24..28 have their own cases and anything above 28 returns first.
constexpr int32_t kMax[24] = {0,   0,   0,   1,    2,    3,    3,    4,    8,    8,    15,   18,
                              256, 256, 512, 1024, 1024, 1024, 2048, 2048, 8192, 8192, 8192, 8192};

// Reports the corrupt-file error naming the current task's script file. The name is empty when
// there is no task, no name table, or a file number past the table. It returns false so that a
// bool function can return its result directly.
bool Damaged() {
  std::string name = g_CurrentTask && g_ScriptFileNames && g_CurrentTask->mFileNumber < g_ScriptFileCount
                         ? g_ScriptFileNames[g_CurrentTask->mFileNumber]
                         : std::string();
  ReportScriptErrorF(kErrCorruptFile, true, name);
  return false;
}

// Tests minimum <= value <= maximum on the low 32 bits with one unsigned comparison, because
// subtracting the minimum makes any value below it wrap to a large number. With minimum 0 and
// maximum 3, -1 becomes 0xFFFFFFFF and fails, while 2 stays 2 and passes.
bool InRange(int64_t low32, int64_t minimum, int64_t maximum) {
  uint32_t v = static_cast<uint32_t>(low32);
  return static_cast<uint32_t>(v - static_cast<uint32_t>(minimum)) <=
         static_cast<uint32_t>(static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum));
}

// Each error code's message takes a different set of arguments, so the bounds passed depend on the
// code. Other codes get only the command, argument and value.
void ReportRange(uint32_t code, uint8_t slot, uint8_t id, int64_t value, int64_t minimum, int64_t maximum) {
  const char* cmd = CommandName(slot);
  const char* arg = CommandArgName(slot, id);
  switch (code) {
    case kErrArgBelowMinimum: ReportScriptErrorF(code, true, cmd, arg, value, minimum); break;
    case kErrArgOutOfRange: ReportScriptErrorF(code, true, cmd, arg, value, minimum, maximum); break;
    case kErrArgTooLarge: ReportScriptErrorF(code, true, cmd, arg, value, maximum); break;
    default: ReportScriptErrorF(code, true, cmd, arg, value); break;
  }
}

int Fetch(uint8_t slot, bool textAsType3, CommandArgs& args) {
  // `at` is not cleared, so a position keeps its fields from an earlier fetch; only positions that
  // `given` points at are valid.
  std::memset(args.given, 0, sizeof args.given);
  args.count = 0;
  ScriptTask* t = g_CurrentTask;
  // No task, no file, or a position past the last instruction gives an empty argument set and
  // success.
  if (!t || !t->mFile || g_CurrentPc >= t->mFile->mCommandCount) return 0;
  const ScriptFile& f = *t->mFile;
  uint8_t count = f.mArgCounts[g_CurrentPc];
  const uint8_t* rec = f.mFirstArg[g_CurrentPc];
  args.count = count;
  // A slot outside the command list falls back to entry 0.
  const CommandListEntry& entry = g_CommandList[slot < qbn::kCommandSlotCount ? slot : 0];
  for (uint32_t p = 1; p <= count; ++p, rec += qbn::kArgRecordSize) {
    ArgPosition& a = args.at[p];
    uint8_t id = rec[qbn::arg::kId];
    uint8_t type = rec[qbn::arg::kType];
    uint32_t length = GetU32(rec + qbn::arg::kLength);
    uint32_t offset = GetU32(rec + qbn::arg::kOffset);
    a.id = id;
    a.exprType = type;
    a.mode = rec[qbn::arg::kMode];
    a.exprLength = length;
    a.exprOffset = offset;
    a.text = nullptr;
    // Checked before `given` is indexed by the id.
    if (id >= qbn::kMaxArgumentIds) {
      Damaged();
      return -1;
    }
    // When two records carry the same id, the later position wins.
    args.given[id] = static_cast<uint8_t>(p);
    // An id that the slot's list does not know is taken raw, unchecked.
    uint8_t kind = id < entry.argCount ? entry.argKinds[id] : static_cast<uint8_t>(qbn::kArgRaw);
    if (kind == qbn::kArgRaw) {
      // Raw arguments are not evaluated here. An offset past the expression section points at its
      // start, and the length is checked only when ExpressionId reads it.
      a.rawExpr = f.mExpressions + (offset <= f.mExpressionSize ? offset : 0);
      continue;
    }
    // The sum is taken in 64 bits so that a large offset plus length cannot wrap past the check.
    if (static_cast<uint64_t>(offset) + length > f.mExpressionSize) {
      Damaged();
      return -1;
    }
    const uint8_t* expr = f.mExpressions + offset;
    if (kind == qbn::kArgText) {
      // Each position keeps its own buffer, made once and reused by every later fetch, so a text
      // from an earlier instruction is overwritten.
      if (!g_ArgText[p]) {
        g_ArgText[p] = static_cast<char*>(AllocZeroed(kTextBufferSize));
        if (!g_ArgText[p]) {
          ReportScriptError(kErrOutOfMemory, true);
          return -1;
        }
      }
      a.text = g_ArgText[p];
      EvalTextByType(textAsType3 ? static_cast<uint8_t>(qbn::kExprTextInt) : type, a.text, expr, length);
    } else {
      a.value = EvalIntByType(type, expr, length);
    }
    // The evaluator has already reported its error, so the fetch stops before any range check.
    if (g_EvalFailed) return -1;
    // The evaluator leaves the variable it named last in g_LastRef; it is copied for every number
    // and text argument.
    a.variable = g_LastRef.id;
    a.elementIndex = g_LastRef.element;
    a.isVariableRef = g_LastRef.bare;
    if (kind != qbn::kArgNumber) continue;
    int64_t minimum = 0, maximum = 0;
    // The check type comes from the command list entry by id. The bounds stay 0 unless the check
    // type fills them.
    uint32_t code = CheckArgumentValue(entry.argChecks[id], a.value, minimum, maximum);
    if (code) {
      ReportRange(code, slot, id, a.value, minimum, maximum);
      return -1;
    }
  }
  return 0;
}

}  // namespace

uint32_t CheckArgumentValue(uint8_t checkType, int64_t value, int64_t& minimum, int64_t& maximum) {
  switch (checkType) {
    case 0: return 0;
    case 1: minimum = 0; return value < 0 ? kErrArgBelowMinimum : 0;
    case 2: minimum = 1; return value < 1 ? kErrArgBelowMinimum : 0;
    // Adding 1 turns -1 into 0, so -1 and 0..0xFFFFFF pass and everything else fails.
    case 24: return static_cast<uint32_t>(static_cast<uint32_t>(value) + 1) <= 0x1000000u ? 0 : kErrArgNotColourOrNone;
    case 25: return static_cast<uint32_t>(value) <= 0xFFFFFFu ? 0 : kErrArgNotColour;
    case 26:
    case 27: {
      // The bounds follow the first window's current width (type 26) or height (type 27) at the
      // time of the check.
      int32_t side = g_Windows[0] ? (checkType == 26 ? g_Windows[0]->mWidth : g_Windows[0]->mHeight) : 0;
      minimum = 0;
      maximum = static_cast<int64_t>(side) - 1;
      return InRange(value, minimum, maximum) ? 0 : kErrArgOutOfRange;
    }
    case 28:
      maximum = 3;
      if (value < 0) return kErrArgNegative;
      return value >= 4 ? kErrArgTooLarge : 0;
    default:
      // Check types above 28 pass without a check.
      if (checkType > 28) return 0;
      minimum = kMin[checkType];
      maximum = kMax[checkType];
      return InRange(value, minimum, maximum) ? 0 : kErrArgOutOfRange;
  }
}

int FetchCommandArgs(uint8_t slot, CommandArgs& args) { return Fetch(slot, false, args); }
int FetchCallArgs(uint8_t slot, CommandArgs& args) { return Fetch(slot, true, args); }

bool CommandArgs::ExpressionId(uint8_t id, const uint8_t*& expr, uint32_t& length, uint8_t& type) const {
  // An id past the table or not given returns false without a report.
  const uint8_t p = id < qbn::kMaxArgumentIds ? given[id] : 0;
  const ScriptTask* t = g_CurrentTask;
  if (!p || !t || !t->mFile) return false;
  const ScriptFile& f = *t->mFile;
  const uint32_t offset = at[p].exprOffset;
  length = at[p].exprLength;
  // Damaged reports the error and gives false.
  if (static_cast<uint64_t>(offset) + length > f.mExpressionSize) return Damaged();
  expr = f.mExpressions + offset;
  type = at[p].exprType;
  return true;
}

bool CommandArgs::Expression(cmd::RawArg a, const uint8_t*& expr, uint32_t& length, uint8_t& type) const {
  return ExpressionId(a.id, expr, length, type);
}

bool CommandArgs::Reference(cmd::RawArg a, uint32_t& variable, int64_t& element) const {
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  uint8_t type = 0;
  if (!Expression(a, expr, length, type)) return false;
  // The switch is set only around this one evaluation and is cleared before the failure test, so a
  // failed evaluation does not leave it on.
  g_ReferenceOnly = true;
  EvalIntExpr(expr, length);
  g_ReferenceOnly = false;
  if (g_EvalFailed) return false;
  variable = g_LastRef.id;
  element = g_LastRef.element;
  return true;
}

void FreeArgumentsForTests() {
  // Frees each position's buffer and clears its pointer, so the next fetch allocates it again.
  for (char*& t : g_ArgText) {
    FreeZeroed(t);
    t = nullptr;
  }
}
