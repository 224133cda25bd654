// Control flow within a task: jumps to labels, blocks with their alternatives, loops, waits, the label test and the
// script position query.
#include <cstring>
#include <string>

#include "base/byte_reader.h"
#include "core/errors.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "platform/clock.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/command_table.h"
#include "script/expression.h"
#include "script/flow_support.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_position.h"
#include "script/script_task.h"
#include "script/variables.h"

namespace {

// Shared by the block and loop commands when there is nothing open to act on; always returns -1.
int32_t NothingOpen() {
  ReportScriptError(kErrNothingOpen, true);
  return -1;
}

// The n of the exit, restart, break and continue commands, 1 when absent; it has one id in all four.
constexpr cmd::NumberArg kCount = cmd::Number(qbn::kSlotExitBlocks, "n");
static_assert(cmd::Number(qbn::kSlotRestartBlock, "n").id == kCount.id &&
              cmd::Number(qbn::kSlotBreakLoop, "n").id == kCount.id &&
              cmd::Number(qbn::kSlotContinueLoop, "n").id == kCount.id);
// Used by exit, restart, break and continue; the default of 1 means the innermost block or loop.
int64_t CountArgument(const CommandArgs& args) { return args.Given(kCount) ? args.Int(kCount) : 1; }

// Takes the label from argument record 1 and places the task there. The task's block and loop
// depths become the label's depths.
int32_t CmdJumpToLabel() {
  ScriptTask& t = *g_CurrentTask;
  const uint8_t* rec;
  if (!InstructionRecord(1, rec)) return -1;
  uint32_t length = GetU32(rec + qbn::arg::kLength);
  int32_t label;
  // A length at or above the flag holds a label resolved at load time, for example flag + 5 gives
  // label 5. A smaller length means the label is looked up from the record's text.
  if (length >= qbn::kResolvedLabelFlag) {
    label = static_cast<int32_t>(length - qbn::kResolvedLabelFlag);
  } else if ((label = LabelOfRecord(rec, qbn::kExprTextInt)) < 0) {
    return -1;
  }
  const LabelEntry& l = g_LabelTable[label];
  int block = l.blockDepth, loop = l.loopDepth;
  if (t.mCallDepth > 0) {
    // Inside a call the label's depths count from the caller's.
    const CallFrame* caller = t.mCalls[t.mCallDepth - 1];
    // For example, a label at block depth 1, reached inside a call whose caller was at depth 2,
    // sets the block depth to 3.
    block += caller->blockDepth;
    loop += caller->loopDepth;
  }
  if (block >= kMaxNesting) return TooDeep(qbn::kSlotBeginBlock);
  if (loop >= kMaxNesting) return TooDeep(qbn::kSlotBeginLoop);
  // Records for the new depths are ensured before the task moves, and the depths are set only
  // after PlaceAtLabel succeeds.
  if (!EnsureRecords(t, block, loop)) return -1;
  if (PlaceAtLabel(t, label) != 0) return -1;
  t.mBlockDepth = static_cast<int8_t>(block);
  t.mLoopDepth = static_cast<int8_t>(loop);
  return 0;
}

// Record 1 is the condition. Records 2 and 3 carry, in their length fields, the pc of the first
// alternative and of the block end. The block is pushed before the condition is evaluated, so a
// false condition jumps while the block is still open.
int32_t CmdBeginBlock() {
  ScriptTask& t = *g_CurrentTask;
  const uint8_t *cond, *alt, *end;
  if (!InstructionRecord(1, cond) || !InstructionRecord(2, alt) || !InstructionRecord(3, end)) return -1;
  int d = t.mBlockDepth;
  // Refused once d reaches kMaxNesting - 1.
  if (d + 1 >= kMaxNesting) return TooDeep(qbn::kSlotBeginBlock);
  if (!EnsureBlockRecord(t, d)) return -1;
  BlockRecord& b = *t.mBlocks[d];
  b.loopDepth = static_cast<uint8_t>(t.mLoopDepth);
  b.start = g_CurrentPc;
  b.end = GetU32(end + qbn::arg::kLength);
  t.mBlockDepth = static_cast<int8_t>(d + 1);
  int64_t value;
  if (!EvalRecordInt(cond, value)) return -1;
  if (value == 0) {
    uint32_t target = GetU32(alt + qbn::arg::kLength);
    // An alternative pc of 0 means there is none, so a false condition goes straight to the block
    // end.
    t.mPc = target ? target : b.end;
  }
  return 0;
}

// Tests an alternative of the innermost open block. With no argument it simply continues. A true
// condition also continues, and a false one jumps to the pc in record 2, or to the block end when
// that is absent or 0.
int32_t CmdJumpIfFalse() {
  ScriptTask& t = *g_CurrentTask;
  if (t.mBlockDepth <= 0) return NothingOpen();
  const ScriptFile& f = *t.mFile;
  if (f.mArgCounts[g_CurrentPc] == 0) return 0;
  const uint8_t* cond;
  if (!InstructionRecord(1, cond)) return -1;
  int64_t value;
  if (!EvalRecordInt(cond, value)) return -1;
  if (value != 0) return 0;
  uint32_t target = 0;
  const uint8_t* rec;
  if (f.mArgCounts[g_CurrentPc] >= 2 && InstructionRecord(2, rec)) target = GetU32(rec + qbn::arg::kLength);
  t.mPc = target ? target : t.mBlocks[t.mBlockDepth - 1]->end;
  return 0;
}

// Jumps to the innermost block's end without changing the depth.
int32_t CmdJumpToBlockEnd() {
  ScriptTask& t = *g_CurrentTask;
  if (t.mBlockDepth <= 0) return NothingOpen();
  t.mPc = t.mBlocks[t.mBlockDepth - 1]->end;
  return 0;
}

// Zeroing end leaves the record allocated for the next block at this depth.
int32_t CmdEndBlock() {
  ScriptTask& t = *g_CurrentTask;
  if (t.mBlockDepth <= 0) return NothingOpen();
  --t.mBlockDepth;
  t.mBlocks[t.mBlockDepth]->end = 0;
  return 0;
}

// Works on block d-n, where n = 1 is the innermost. Exit jumps to that block's end with it still
// open (depth d-n+1). Restart jumps back to its begin command with it closed (depth d-n), so the
// begin runs again. For example, d=3 and n=2 uses record 1. Either way the loop depth returns to
// the one recorded when that block opened.
int32_t ExitOrRestart(uint8_t slot, bool restart) {
  CommandArgs args;
  if (FetchCommandArgs(slot, args) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  int64_t n = CountArgument(args);
  // An n below 1 does nothing; an n above the open depth is an error.
  if (n < 1) return 0;
  int d = t.mBlockDepth;
  if (n > d) return NothingOpen();
  const BlockRecord& b = *t.mBlocks[d - n];
  t.mLoopDepth = static_cast<int8_t>(b.loopDepth);
  if (restart) {
    t.mPc = b.start;
    t.mBlockDepth = static_cast<int8_t>(d - n);
  } else {
    t.mPc = b.end;
    t.mBlockDepth = static_cast<int8_t>(d - n + 1);
  }
  return 0;
}
int32_t CmdExitBlocks() { return ExitOrRestart(qbn::kSlotExitBlocks, false); }
int32_t CmdRestartBlock() { return ExitOrRestart(qbn::kSlotRestartBlock, true); }

// The argument area is 1-based: argument 1 is the limit, and argument 2's expression length is the
// pc of the loop's end. The body starts at the next instruction and the counter at 1.
int32_t CmdBeginLoop() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotBeginLoop, args) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  // The compiler writes the limit first and the loop's end (its record's length field) second.
  if (args.count < 2) return DamagedInstruction();
  int d = t.mLoopDepth;
  if (d + 1 >= kMaxNesting) return TooDeep(qbn::kSlotBeginLoop);
  if (!EnsureLoopRecord(t, d)) return -1;
  LoopRecord& l = *t.mLoops[d];
  l.start = g_CurrentPc + 1;
  l.blockDepth = static_cast<uint8_t>(t.mBlockDepth);
  l.end = args.at[2].exprLength;
  l.counter = 1;
  l.limit = args.at[1].value;
  t.mLoopDepth = static_cast<int8_t>(d + 1);
  // A limit of 0 skips the body. The loop stays open with counter 0, so its end command closes it
  // at once because 0 >= 0.
  if (l.limit == 0) {
    l.counter = 0;
    t.mPc = l.end;
  }
  return 0;
}

// A limit of -1 repeats without end. Otherwise a limit of 3 runs the body with counters 1, 2 and
// 3, and the end closes the loop when the counter is 3.
int32_t CmdEndLoop() {
  ScriptTask& t = *g_CurrentTask;
  if (t.mLoopDepth <= 0) {
    ReportScriptError(kErrLoopEndWithoutLoop, true);
    return -1;
  }
  LoopRecord& l = *t.mLoops[t.mLoopDepth - 1];
  if (l.limit != -1 && l.counter >= l.limit) {
    --t.mLoopDepth;
    l.counter = l.limit = 0;
    l.start = 0;
    return 0;
  }
  // Incremented through uint64_t, so an endless loop's counter wraps instead of overflowing a
  // signed value.
  l.counter = static_cast<int64_t>(static_cast<uint64_t>(l.counter) + 1);
  t.mPc = l.start;
  // Blocks entered in the body and not closed are dropped when the body restarts.
  t.mBlockDepth = static_cast<int8_t>(l.blockDepth);
  return 0;
}

// Jumps to the end of loop d-n, keeping that loop open (depth d-n+1) and dropping the blocks
// inside it. Break zeroes the counter and limit so the end command closes the loop. Continue keeps
// them, so the end counts another turn or closes a finished loop.
int32_t BreakOrContinue(uint8_t slot, bool isBreak) {
  CommandArgs args;
  if (FetchCommandArgs(slot, args) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  int64_t n = CountArgument(args);
  if (n < 1) return 0;
  int d = t.mLoopDepth;
  if (n > d) return NothingOpen();
  LoopRecord& l = *t.mLoops[d - n];
  t.mLoopDepth = static_cast<int8_t>(d - n + 1);
  t.mPc = l.end;
  t.mBlockDepth = static_cast<int8_t>(l.blockDepth);
  if (isBreak) l.counter = l.limit = 0;  // its end command then closes it
  return 0;
}
int32_t CmdBreakLoop() { return BreakOrContinue(qbn::kSlotBreakLoop, true); }
int32_t CmdContinueLoop() { return BreakOrContinue(qbn::kSlotContinueLoop, false); }

constexpr cmd::TextArg kExistsLabel = cmd::Text(qbn::kSlotLabelExists, "label");
constexpr cmd::RawArg kExistsVar = cmd::Raw(qbn::kSlotLabelExists, "var");
constexpr cmd::NumberArg kExistsDo = cmd::Number(qbn::kSlotLabelExists, "do");

int32_t CmdLabelExists() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotLabelExists, args) != 0) return -1;
  if (!args.Given(kExistsLabel) || !args.Given(kExistsVar) || !args.Given(kExistsDo)) return 0;
  const char* name = args.Text(kExistsLabel);
  // Stores 1 when the label lookup gives an index of 0 or more, and 0 otherwise.
  int64_t found = FindLabel(name, static_cast<uint32_t>(std::strlen(name))) >= 0 ? 1 : 0;
  uint32_t id;
  int64_t element;
  if (!args.Reference(kExistsVar, id, element)) return -1;
  return AfterStore(StoreVariableNumber(id, element, found));
}

constexpr cmd::NumberArg kWaitFrames = cmd::Number(qbn::kSlotWait, "frames");
constexpr cmd::NumberArg kWaitMs = cmd::Number(qbn::kSlotWait, "ms");

// Frames take precedence over milliseconds. The result is -1 once a wait is set and 0 when there
// is none.
int32_t CmdWait() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotWait, args) != 0) return -1;
  ScriptTask& t = *g_CurrentTask;
  // A negative count is no wait (it must never turn into an endless one).
  if (args.Given(kWaitFrames) && args.Int(kWaitFrames) > 0) {
    int64_t frames = args.Int(kWaitFrames);
    // Counts above 32 bits are clamped, so 2^32 frames become 0xFFFFFFFF.
    t.mFrameWait = frames > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(frames);
    return -1;
  }
  if (args.Given(kWaitMs) && args.Int(kWaitMs) > 0) {
    // Wake times compare by signed difference, so a wait is at most 2^31 - 1 ms; 0 stands for "no wake time".
    int64_t ms = args.Int(kWaitMs) > 0x7FFFFFFF ? 0x7FFFFFFF : args.Int(kWaitMs);
    // The sum wraps in 32 bits, and a wake time of exactly 0 is moved to 1.
    uint32_t wake = plat::TimeGetTime() + static_cast<uint32_t>(ms);
    t.mWakeTime = wake ? wake : 1;
    return -1;
  }
  return 0;
}

constexpr cmd::TextArg kPositionThread = cmd::Text(qbn::kSlotGetScriptPosition, "name");
constexpr cmd::RawArg kPositionVar = cmd::Raw(qbn::kSlotGetScriptPosition, "var");

// Stores the encoded position of the current task, or of the task at the given path, as text.
int32_t CmdGetScriptPosition() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotGetScriptPosition, args) != 0) return -1;
  if (!args.Given(kPositionVar)) return 0;
  ObjectNode* node = g_CurrentTaskNode;
  if (args.Given(kPositionThread) && args.Text(kPositionThread)[0]) {
    std::string path;
    int r = ResolveObjectPath(path, args.Text(kPositionThread), g_CurrentObjectPaths[kKindTask], false);
    if (r < 0) return -1;
    // A positive result is a path error, reported together with the path.
    if (r > 0) {
      ReportScriptErrorF(kErrThreadPath, true, CommandName(qbn::kSlotGetScriptPosition), path);
      return -1;
    }
    node = FindObjectNode(TaskRoot(), path, 0);
  }
  uint32_t id;
  int64_t element;
  if (!args.Reference(kPositionVar, id, element)) return -1;
  ScriptVariable* v = Variable(id);
  // Without such a variable nothing is stored and the command continues.
  if (!v) return 0;
  ScriptTask* task = TaskOf(node);
  if (!task) {
    // A thread that does not exist gives 0 or the empty text.
    if (v->mType == qbn::kTypeString) return AfterStore(StoreVariableString(id, element, "", 0));
    return AfterStore(StoreVariableNumber(id, element, 0));
  }
  std::string token = EncodeScriptPosition(*task);
  return AfterStore(StoreVariableString(id, element, token.data(), static_cast<uint32_t>(token.size())));
}

const CommandTableRow kRows[] = {
    {qbn::kSlotJumpIfFalse, CmdJumpIfFalse, "CmdJumpIfFalse"},
    {qbn::kSlotJumpToLabel, CmdJumpToLabel, "CmdJumpToLabel"},
    {qbn::kSlotBeginBlock, CmdBeginBlock, "CmdBeginBlock"},
    {qbn::kSlotJumpToBlockEnd, CmdJumpToBlockEnd, "CmdJumpToBlockEnd"},
    {qbn::kSlotExitBlocks, CmdExitBlocks, "CmdExitBlocks"},
    {qbn::kSlotRestartBlock, CmdRestartBlock, "CmdRestartBlock"},
    {qbn::kSlotEndBlock, CmdEndBlock, "CmdEndBlock"},
    {qbn::kSlotLabelExists, CmdLabelExists, "CmdLabelExists"},
    {qbn::kSlotBeginLoop, CmdBeginLoop, "CmdBeginLoop"},
    {qbn::kSlotBreakLoop, CmdBreakLoop, "CmdBreakLoop"},
    {qbn::kSlotContinueLoop, CmdContinueLoop, "CmdContinueLoop"},
    {qbn::kSlotEndLoop, CmdEndLoop, "CmdEndLoop"},
    {qbn::kSlotGetScriptPosition, CmdGetScriptPosition, "CmdGetScriptPosition"},
    {qbn::kSlotWait, CmdWait, "CmdWait"},
};

}  // namespace

// Hands all fourteen flow rows to the command table.
std::span<const CommandTableRow> FlowCommandRows() { return kRows; }
