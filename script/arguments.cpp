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

uint8_t g_ArgGiven[qbn::kMaxArgumentIds] = {};
uint8_t g_ArgCount = 0;
uint8_t g_ArgId[kArgPositions] = {};
uint8_t g_ArgExprType[kArgPositions] = {};
uint8_t g_ArgOperator[kArgPositions] = {};
uint32_t g_ArgExprLength[kArgPositions] = {};
uint32_t g_ArgExprOffset[kArgPositions] = {};
int64_t g_ArgInt[kArgPositions] = {};
char* g_ArgText[kArgPositions] = {};
const uint8_t* g_ArgRawExpr[kArgPositions] = {};
uint32_t g_ArgVariable[kArgPositions] = {};
int64_t g_ArgElementIndex[kArgPositions] = {};
uint8_t g_ArgIsVariableRef[kArgPositions] = {};

namespace {

// Minimum and maximum of check types 3..23.
constexpr int32_t kMin[24] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 128, 0, 1, 0, 1, 16, 128};
constexpr int32_t kMax[24] = {0,   0,   0,   1,    2,    3,    3,    4,    8,    8,    15,   18,
                              256, 256, 512, 1024, 1024, 1024, 2048, 2048, 8192, 8192, 8192, 8192};

bool Damaged() {
  std::string name = g_CurrentTask && g_ScriptFileNames && g_CurrentTask->mFileNumber < g_ScriptFileCount
                         ? g_ScriptFileNames[g_CurrentTask->mFileNumber]
                         : std::string();
  ReportScriptErrorF(kErrCorruptFile, true, name);
  return false;
}

bool InRange(int64_t low32, int64_t minimum, int64_t maximum) {
  uint32_t v = static_cast<uint32_t>(low32);
  return static_cast<uint32_t>(v - static_cast<uint32_t>(minimum)) <=
         static_cast<uint32_t>(static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum));
}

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

int Fetch(uint8_t slot, bool textAsType3) {
  std::memset(g_ArgGiven, 0, sizeof g_ArgGiven);
  ScriptTask* t = g_CurrentTask;
  if (!t || !t->mFile || g_CurrentPc >= t->mFile->mCommandCount) {
    g_ArgCount = 0;
    return 0;
  }
  const ScriptFile& f = *t->mFile;
  uint8_t count = f.mArgCounts[g_CurrentPc];
  const uint8_t* rec = f.mFirstArg[g_CurrentPc];
  g_ArgCount = count;
  const CommandListEntry& entry = g_CommandList[slot < qbn::kCommandSlotCount ? slot : 0];
  for (uint32_t p = 1; p <= count; ++p, rec += qbn::kArgRecordSize) {
    uint8_t id = rec[qbn::arg::kId];
    uint8_t type = rec[qbn::arg::kType];
    uint32_t length = GetU32(rec + qbn::arg::kLength);
    uint32_t offset = GetU32(rec + qbn::arg::kOffset);
    g_ArgId[p] = id;
    g_ArgExprType[p] = type;
    g_ArgOperator[p] = rec[qbn::arg::kMode];
    g_ArgExprLength[p] = length;
    g_ArgExprOffset[p] = offset;
    if (id >= qbn::kMaxArgumentIds) {
      Damaged();
      return -1;
    }
    g_ArgGiven[id] = static_cast<uint8_t>(p);
    // An id that the slot's list does not know is taken raw, unchecked.
    uint8_t kind = id < entry.argCount ? entry.argKinds[id] : static_cast<uint8_t>(qbn::kArgRaw);
    if (kind == qbn::kArgRaw) {
      g_ArgRawExpr[p] = f.mExpressions + (offset <= f.mExpressionSize ? offset : 0);
      continue;
    }
    if (static_cast<uint64_t>(offset) + length > f.mExpressionSize) {
      Damaged();
      return -1;
    }
    const uint8_t* expr = f.mExpressions + offset;
    if (kind == qbn::kArgText) {
      if (!g_ArgText[p]) {
        g_ArgText[p] = static_cast<char*>(AllocZeroed(kTextBufferSize));
        if (!g_ArgText[p]) {
          ReportScriptError(kErrOutOfMemory, true);
          return -1;
        }
      }
      EvalTextByType(textAsType3 ? static_cast<uint8_t>(qbn::kExprTextInt) : type, g_ArgText[p], expr, length);
    } else {
      g_ArgInt[p] = EvalIntByType(type, expr, length);
    }
    if (g_EvalFailed) return -1;
    g_ArgVariable[p] = g_LastRef.id;
    g_ArgElementIndex[p] = g_LastRef.element;
    g_ArgIsVariableRef[p] = g_LastRef.bare;
    if (kind != qbn::kArgNumber) continue;
    int64_t minimum = 0, maximum = 0;
    uint32_t code = CheckArgumentValue(entry.argChecks[id], g_ArgInt[p], minimum, maximum);
    if (code) {
      ReportRange(code, slot, id, g_ArgInt[p], minimum, maximum);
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
    case 24: return static_cast<uint32_t>(static_cast<uint32_t>(value) + 1) <= 0x1000000u ? 0 : kErrArgNotColourOrNone;
    case 25: return static_cast<uint32_t>(value) <= 0xFFFFFFu ? 0 : kErrArgNotColour;
    case 26:
    case 27: {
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
      if (checkType > 28) return 0;
      minimum = kMin[checkType];
      maximum = kMax[checkType];
      return InRange(value, minimum, maximum) ? 0 : kErrArgOutOfRange;
  }
}

int FetchCommandArgs(uint8_t slot) { return Fetch(slot, false); }
int FetchCallArgs(uint8_t slot) { return Fetch(slot, true); }

bool ArgExpression(int id, const uint8_t*& expr, uint32_t& length, uint8_t& type) {
  uint8_t p = g_ArgGiven[id];
  const ScriptTask* t = g_CurrentTask;
  if (!p || !t || !t->mFile) return false;
  const ScriptFile& f = *t->mFile;
  uint32_t offset = g_ArgExprOffset[p];
  length = g_ArgExprLength[p];
  if (static_cast<uint64_t>(offset) + length > f.mExpressionSize) return Damaged();
  expr = f.mExpressions + offset;
  type = g_ArgExprType[p];
  return true;
}

bool ArgReference(int id, uint32_t& variable, int64_t& element) {
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  uint8_t type = 0;
  if (!ArgExpression(id, expr, length, type)) return false;
  g_ReferenceOnly = true;
  EvalIntExpr(expr, length);
  g_ReferenceOnly = false;
  if (g_EvalFailed) return false;
  variable = g_LastRef.id;
  element = g_LastRef.element;
  return true;
}

void FreeArgumentsForTests() {
  for (char*& t : g_ArgText) {
    FreeZeroed(t);
    t = nullptr;
  }
  std::memset(g_ArgGiven, 0, sizeof g_ArgGiven);
  g_ArgCount = 0;
}
