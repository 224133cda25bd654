// The variable commands: declarations (type, shape and initial value), the assignment command with its nine
// operators, and the variable inspection command.
#include <cstring>
#include <string>

#include "base/byte_reader.h"
#include "base/pixel_alloc.h"
#include "base/sjis.h"
#include "core/errors.h"
#include "platform/sync.h"
#include "script/arguments.h"
#include "script/assign_ops.h"
#include "script/command_table.h"
#include "script/expression.h"
#include "script/flow_support.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"
#include "script/system_variables.h"
#include "script/variables.h"

namespace {

// A 4 KB text buffer for one command (the evaluator's own slots are overwritten by every evaluation).
class TextBuffer {
 public:
  // Allocates zeroed memory and reports running out of memory on failure. Every caller tests
  // operator bool before calling get().
  TextBuffer() : p_(static_cast<char*>(AllocZeroed(kTextBufferSize))) {
    if (!p_) ReportScriptError(kErrOutOfMemory, true);
  }
  // Freed in the destructor, so every return path of a handler releases the buffer.
  ~TextBuffer() { FreeZeroed(p_); }
  char* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  char* p_;
};

// Reads the offset, length and type of an argument record and points expr into the current task's
// expression area. It needs g_CurrentTask to be set.
bool RecordExpression(const uint8_t* rec, const uint8_t*& expr, uint32_t& length, uint8_t& type) {
  const ScriptFile& f = *g_CurrentTask->mFile;
  uint32_t offset = GetU32(rec + qbn::arg::kOffset);
  length = GetU32(rec + qbn::arg::kLength);
  type = rec[qbn::arg::kType];
  // Summed in 64 bits so the bounds test cannot wrap: offset 0xFFFFFFF0 with length 0x20 would
  // wrap to 0x10 in 32 bits.
  if (static_cast<uint64_t>(offset) + length > f.mExpressionSize) {
    DamagedInstruction();
    return false;
  }
  expr = f.mExpressions + offset;
  return true;
}

// Evaluates a target record with the reference-only switch: g_LastRef then names the variable and its element (no
// index range check). False after a report.
bool EvalTarget(const uint8_t* rec) {
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  uint8_t type = 0;
  if (!RecordExpression(rec, expr, length, type)) return false;
  // The switch is cleared right after this evaluation, before the failure test, so later
  // evaluations read values again even after a failed one.
  g_ReferenceOnly = true;
  EvalIntByType(type, expr, length);
  g_ReferenceOnly = false;
  return !g_EvalFailed;
}

// The parts of a reference the assignment needs.
struct Target {
  uint32_t id;
  int64_t element;
  // Nonzero when the reference named the whole variable, without an index.
  uint8_t bare;
};

// Record 1 is the target and optional record 2 is the initial value. The target's indices give the
// new shape, and every element is then filled with the value.
int32_t Declare(uint8_t slot, uint8_t type) {
  CommandArgs args;
  if (FetchCommandArgs(slot, args) != 0) return -1;
  const uint8_t *varRec, *valueRec = nullptr;
  if (!InstructionRecord(1, varRec)) return -1;
  // The value record is read only when the instruction has at least two arguments.
  if (args.count >= 2 && !InstructionRecord(2, valueRec)) return -1;
  if (!EvalTarget(varRec)) return -1;
  // A copy: evaluating the value replaces the evaluator's last reference.
  const VariableRef ref = g_LastRef;
  // Only ordinary variables are declared: a system variable's record describes the engine's own value.
  if (ref.id < qbn::kFirstOrdinaryVariable) {
    ReportScriptError(kErrSystemVariableNoStore, true);
    return -1;
  }
  ScriptVariable* v = Variable(ref.id);
  if (!v) {
    ReportScriptErrorF(kErrNoSuchVariable, true, ref.id);
    return -1;
  }
  // The declaration's indices become the dimensions: indices 3 and 4 give mDimCount 2 and mDims
  // {3, 4, 0, …}.
  v->mDimCount = static_cast<int8_t>(ref.indexCount);
  for (int j = 0; j < qbn::kMaxDimensions; ++j)
    v->mDims[j] = j < ref.indexCount ? static_cast<int32_t>(ref.indices[j]) : 0;
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  // With no value record, expr stays null and each branch below fills with 0, 0.0 or an empty
  // text.
  uint8_t exprType = qbn::kExprInt;
  if (valueRec && !RecordExpression(valueRec, expr, length, exprType)) return -1;
  switch (type) {
    case qbn::kTypeInt: {
      int64_t value = expr ? EvalIntByType(exprType, expr, length) : 0;
      if (g_EvalFailed) return -1;
      return MakeIntArray(ref.id, value) == 0 ? 0 : -1;
    }
    case qbn::kTypeFloat: {
      double value = expr ? EvalFloatByType(exprType, expr, length) : 0.0;
      if (g_EvalFailed) return -1;
      return MakeFloatArray(ref.id, value) == 0 ? 0 : -1;
    }
    // Any type other than int or float is declared as a string array.
    default: {
      TextBuffer text;
      if (!text) return -1;
      uint32_t n = expr ? EvalExprAsText(text.get(), expr, length) : 0;
      if (g_EvalFailed) return -1;
      return MakeStringArray(ref.id, text.get(), n) == 0 ? 0 : -1;
    }
  }
}
int32_t CmdDeclareIntVar() { return Declare(qbn::kSlotDeclareInt, qbn::kTypeInt); }
int32_t CmdDeclareFloatVar() { return Declare(qbn::kSlotDeclareFloat, qbn::kTypeFloat); }
int32_t CmdDeclareStringVar() { return Declare(qbn::kSlotDeclareString, qbn::kTypeString); }

// The value of an assignment as text into `out`; false after a report.
bool ValueText(const uint8_t* expr, uint32_t length, uint8_t type, char* out, uint32_t& n) {
  n = EvalTextByType(type, out, expr, length);
  return !g_EvalFailed;
}

// Reads the operator from the target record's mode byte. The target is then routed to a system
// variable's store, to a whole-variable fill, or to the operator table for one element.
int32_t CmdAssignVar() {
  const uint8_t *targetRec, *valueRec;
  if (!InstructionRecord(1, targetRec) || !InstructionRecord(2, valueRec)) return -1;
  uint8_t op = targetRec[qbn::arg::kMode];
  // The operator indexes the function tables below, so a value out of range is refused before any
  // use.
  if (op >= kAssignOpCount) return DamagedInstruction();
  if (!EvalTarget(targetRec)) return -1;
  // Copied because evaluating the value expression replaces g_LastRef.
  const Target ref{g_LastRef.id, g_LastRef.element, g_LastRef.bare};
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  uint8_t type = 0;
  if (!RecordExpression(valueRec, expr, length, type)) return -1;
  ScriptVariable* v = Variable(ref.id);
  if (!v) {
    ReportScriptErrorF(kErrNoSuchVariable, true, ref.id);
    return -1;
  }

  if (ref.id < qbn::kFirstOrdinaryVariable) {
    // A system variable: stored into the engine state it stands for, by its own type.
    if (ref.bare) {
      ReportScriptError(kErrSystemVariableNoStore, true);
      return -1;
    }
    if (v->mType == qbn::kTypeFloat) {
      double value = EvalAlwaysFloatByType(type, expr, length);
      if (g_EvalFailed) return -1;
      return StoreSystemVariableFloat(ref.id, ref.element, op, value) == 0 ? 0 : -1;
    }
    if (v->mType == qbn::kTypeString) {
      TextBuffer text;
      uint32_t n;
      if (!text || !ValueText(expr, length, type, text.get(), n)) return -1;
      return StoreSystemVariableText(ref.id, ref.element, op, text.get(), n) == 0 ? 0 : -1;
    }
    int64_t value = EvalIntByType(type, expr, length);
    if (g_EvalFailed) return -1;
    return StoreSystemVariableInt(ref.id, ref.element, op, value) == 0 ? 0 : -1;
  }

  // The operator is not applied here: every element simply becomes the value, whatever op says.
  if (ref.bare) {
    // The whole variable: every element gets the value.
    switch (v->mType) {
      case qbn::kTypeInt: {
        int64_t value = EvalIntByType(type, expr, length);
        if (g_EvalFailed) return -1;
        return MakeIntArray(ref.id, value) == 0 ? 0 : -1;
      }
      case qbn::kTypeFloat: {
        double value = EvalFloatByType(type, expr, length);
        if (g_EvalFailed) return -1;
        return MakeFloatArray(ref.id, value) == 0 ? 0 : -1;
      }
      case qbn::kTypeString: {
        TextBuffer text;
        uint32_t n;
        if (!text || !ValueText(expr, length, type, text.get(), n)) return -1;
        return MakeStringArray(ref.id, text.get(), n) == 0 ? 0 : -1;
      }
      default: return 0;  // a variable never declared has no elements
    }
  }

  switch (v->mType) {
    case qbn::kTypeInt: {
      int64_t value = EvalIntByType(type, expr, length);
      if (g_EvalFailed) return -1;
      // The table entry for op applies the operator to the element with the value.
      g_AssignOpTable.ints[op](ref.id, ref.element, value);
      return 0;
    }
    case qbn::kTypeFloat: {
      double value = EvalAlwaysFloatByType(type, expr, length);
      if (g_EvalFailed) return -1;
      g_AssignOpTable.floats[op](ref.id, ref.element, value);
      return 0;
    }
    case qbn::kTypeString: {
      // Text only takes op 0, which stores, and op 1, which appends.
      if (op > 1) {
        ReportScriptError(kErrTextNumberMix, true);
        return -1;
      }
      TextBuffer text;
      uint32_t n;
      if (!text || !ValueText(expr, length, type, text.get(), n)) return -1;
      // An element outside the variable is skipped without a report, and the command returns 0.
      if (ref.element < 0 || ref.element >= v->mCount) return 0;
      if (op == 0) return AfterStore(StoreVariableString(ref.id, ref.element, text.get(), n));
      // Append: the element's text and the value's, when together they stay below 4,096 bytes.
      uint32_t have = ElementTextLength(*v, ref.element);
      // With 4,000 bytes held, 96 more (4,096) are dropped without a report, while 95 are
      // appended.
      if (have + n >= kTextBufferSize) return 0;
      // An element whose text is null counts as empty.
      std::string joined(v->mTexts[ref.element] ? v->mTexts[ref.element] : "", have);
      joined.append(text.get(), n);
      return AfterStore(StoreVariableString(ref.id, ref.element, joined.data(), static_cast<uint32_t>(joined.size())));
    }
    default: return 0;
  }
}

// Counts characters: a double-byte character counts once.
int64_t CharacterCount(const char* text) {
  // A width of 0 advances by one byte so the loop cannot stall. Two single-byte characters and one
  // double-byte character (4 bytes) count as 3.
  int64_t count = 0;
  std::string_view s(text);
  for (size_t i = 0; i < s.size(); i += SjisCharWidth(s, i) ? SjisCharWidth(s, i) : 1) ++count;
  return count;
}

// What the inspection asks is the first of these given, in this order.
constexpr uint8_t kInfo = qbn::kSlotStringInfo;
constexpr cmd::RawArg kInfoVar = cmd::Raw(kInfo, "var");
constexpr cmd::RawArg kInfoResult = cmd::Raw(kInfo, "result");
constexpr cmd::NumberArg kInfoType = cmd::Number(kInfo, "type");
constexpr cmd::NumberArg kInfoCharKind = cmd::Number(kInfo, "charkind");
constexpr cmd::NumberArg kInfoDims = cmd::Number(kInfo, "dims");
constexpr uint8_t kInfoFirstSize = cmd::Number(kInfo, "size1").id;  // size1..size8
constexpr cmd::NumberArg kInfoLength = cmd::Number(kInfo, "length");
constexpr cmd::NumberArg kInfoFind = cmd::Number(kInfo, "find");
constexpr cmd::NumberArg kInfoSmallest = cmd::Number(kInfo, "smallest");
constexpr cmd::NumberArg kInfoMore = cmd::Number(kInfo, "more");
constexpr cmd::NumberArg kInfoFindInt = cmd::Number(kInfo, "findint");
constexpr cmd::RawArg kInfoFindFloat = cmd::Raw(kInfo, "findfloat");
constexpr cmd::TextArg kInfoFindText = cmd::Text(kInfo, "findtext");
constexpr cmd::NumberArg kInfoFrom = cmd::Number(kInfo, "from");
constexpr cmd::NumberArg kInfoTo = cmd::Number(kInfo, "to");

// Needs both "var" and "result", and the result must be numeric. One answer is stored into
// result's referenced element.
int32_t CmdStringInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kInfo, args) != 0) return -1;
  if (!args.Given(kInfoVar) || !args.Given(kInfoResult)) return 0;
  uint32_t id, resultId;
  int64_t element, resultElement;
  if (!args.Reference(kInfoVar, id, element) || !args.Reference(kInfoResult, resultId, resultElement)) return -1;
  ScriptVariable* v = Variable(id);
  ScriptVariable* result = Variable(resultId);
  // A reference to a variable that does not exist ends the command quietly with 0.
  if (!v || !result) return 0;
  if (result->mType == qbn::kTypeString) {
    ReportScriptError(kErrTextNumberMix, true);
    return -1;
  }
  auto store = [&](int64_t value) { return AfterStore(StoreVariableNumber(resultId, resultElement, value)); };
  // Gives the referenced element's text only for text variables. Otherwise it reports "not a
  // string", unless an abort has been requested.
  auto text = [&]() -> const char* {
    const char* t = v->mType == qbn::kTypeString ? GetVariableText(id, element) : nullptr;
    if (!t && !AbortRequested()) ReportScriptError(kErrNotAString, true);
    return t;
  };
  // Negative starts become 0; "from" is used by "find" and "smallest".
  int64_t from = args.Given(kInfoFrom) ? args.Int(kInfoFrom) : 0;
  if (from < 0) from = 0;
  if (args.Given(kInfoType)) return store(v->mType);
  if (args.Given(kInfoCharKind)) {
    const char* t = text();
    if (!t) return -1;
    if (!*t) {
      ReportScriptError(kErrEmptyText, true);
      return -1;
    }
    // Answers 2 when the text's first character is double-byte, and 1 otherwise.
    return store(SjisCharWidth(t, t + std::strlen(t)) == 2 ? 2 : 1);
  }
  if (args.Given(kInfoDims)) return store(v->mDimCount);
  for (uint8_t d = 0; d < 8; ++d)
    if (args.GivenId(static_cast<uint8_t>(kInfoFirstSize + d))) return store(v->mDims[d]);
  if (args.Given(kInfoLength)) {
    const char* t = text();
    return t ? store(CharacterCount(t)) : -1;
  }
  if (args.Given(kInfoFind)) {
    // The first element from `from` on that equals the searched value, else the element count.
    int64_t k = from;
    if (v->mType == qbn::kTypeInt) {
      // Without "findint" the search looks for 0; likewise a missing float or text value searches
      // for 0.0 or "".
      int64_t wanted = args.Given(kInfoFindInt) ? args.Int(kInfoFindInt) : 0;
      while (k < v->mCount && v->mInts[k] != wanted) ++k;
    } else if (v->mType == qbn::kTypeFloat) {
      double wanted = 0;
      const uint8_t* expr = nullptr;
      uint32_t length = 0;
      uint8_t type = 0;
      if (args.Given(kInfoFindFloat)) {
        if (!args.Expression(kInfoFindFloat, expr, length, type)) return -1;
        wanted = EvalAlwaysFloatByType(type, expr, length);
        if (g_EvalFailed) return -1;
      }
      while (k < v->mCount && v->mFloats[k] != wanted) ++k;
    } else if (v->mType == qbn::kTypeString) {
      const char* wanted = args.Given(kInfoFindText) ? args.Text(kInfoFindText) : "";
      while (k < v->mCount && std::strcmp(v->mTexts[k] ? v->mTexts[k] : "", wanted) != 0) ++k;
    }
    // Not found, or a start past the end, gives the element count: with 5 elements and from 7 the
    // answer is 5.
    return store(k < v->mCount ? k : v->mCount);
  }
  if (args.Given(kInfoSmallest)) {
    if (v->mType != qbn::kTypeString) {
      ReportScriptError(kErrNotAString, true);
      return -1;
    }
    // "to" defaults to the last element and is clamped to it. When from is past to, or the
    // variable is empty, best stays -1 and -1 is stored.
    int64_t to = args.Given(kInfoTo) ? args.Int(kInfoTo) : v->mCount - 1;
    if (to > v->mCount - 1) to = v->mCount - 1;
    int64_t best = -1;
    for (int64_t k = from; k <= to; ++k) {
      const char* t = v->mTexts[k] ? v->mTexts[k] : "";
      // The strict comparison keeps the earliest of equal texts, and null texts compare as "".
      if (best < 0 || std::strcmp(t, v->mTexts[best] ? v->mTexts[best] : "") < 0) best = k;
    }
    return store(best);
  }
  if (args.Given(kInfoMore)) {
    // The further inspection of a text element: its length in bytes.
    const char* t = text();
    // Unlike "length", which counts characters, this counts bytes.
    return t ? store(static_cast<int64_t>(std::strlen(t))) : -1;
  }
  return 0;
}

const CommandTableRow kRows[] = {
    {qbn::kSlotDeclareFloat, CmdDeclareFloatVar, "CmdDeclareFloatVar"},
    {qbn::kSlotDeclareInt, CmdDeclareIntVar, "CmdDeclareIntVar"},
    {qbn::kSlotAssign, CmdAssignVar, "CmdAssignVar"},
    {qbn::kSlotDeclareString, CmdDeclareStringVar, "CmdDeclareStringVar"},
    {qbn::kSlotStringInfo, CmdStringInfo, "CmdStringInfo"},
};

}  // namespace

std::span<const CommandTableRow> VariableCommandRows() { return kRows; }
