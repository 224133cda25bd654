// Script tasks (script threads): the payload of a node of the task tree. Each task has its program counter in its
// current script file, its waits, its run flags and three stacks of at most 64 entries (blocks, loops, calls).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "objects/object_tree.h"
#include "script/compiled_format.h"

struct ScriptFile;

constexpr int kMaxNesting = 64;    // entries of each stack; depths 0..63
constexpr int kThreadParams = 17;  // entries 1..16 used

struct BlockRecord {
  uint8_t loopDepth = 0;
  uint32_t start = 0;  // the block's begin command
  uint32_t end = 0;    // its end command
};

struct LoopRecord {
  uint8_t blockDepth = 0;
  uint32_t start = 0;  // the command after the loop's begin command
  uint32_t end = 0;    // its end command
  int64_t counter = 0;
  int64_t limit = 0;  // -1: endless
};

// Parameters passed to a call level, or results returned to it.
struct CallValues {
  std::array<int64_t, qbn::kMaxCallParams> ints{};
  std::array<double, qbn::kMaxCallParams> floats{};
  std::array<std::string, qbn::kMaxCallParams> texts;
  std::array<uint8_t, qbn::kMaxCallParams> intGiven{}, floatGiven{}, textGiven{};
  uint8_t intCount = 0, floatCount = 0, textCount = 0;
  void Clear();
};

// Frame k: the return data of the call made from level k, and the parameters of the code running at level k.
struct CallFrame {
  uint8_t blockDepth = 0;  // of the caller
  uint8_t loopDepth = 0;
  uint32_t returnPc = 0;
  uint16_t file = 0;
  uint32_t line = 0;
  CallValues params;   // passed to level k
  CallValues results;  // returned to level k by its callees
};

struct ScriptTask {
  uint64_t mStepStamp = 0;
  uint8_t mRootFlag = 0;
  uint8_t mTextResetRequest = 0;
  uint32_t mPositionValue = 0;
  uint8_t mRunA = 1, mRunB = 1;
  uint32_t mFrameWait = 0;
  uint32_t mWakeTime = 0;  // 0: none
  uint32_t mPc = 0;
  const ScriptFile* mFile = nullptr;  // the current script file's tables
  uint16_t mFileNumber = 0;
  int8_t mBlockDepth = 0;
  std::array<BlockRecord*, kMaxNesting> mBlocks{};
  int8_t mCallDepth = 0;
  std::array<CallFrame*, kMaxNesting> mCalls{};
  int8_t mLoopDepth = 0;
  std::array<LoopRecord*, kMaxNesting> mLoops{};
  std::array<int64_t, kThreadParams> mThreadInts{};
  std::array<double, kThreadParams> mThreadFloats{};
  std::array<std::string, kThreadParams> mThreadTexts;
  uint32_t mTextEnd[2] = {0, 0};  // the position of the last text block's end (message text)
  ObjectNode* mNode = nullptr;
};

// A new task as the node's payload, with block record 0, call frame 0 and loop record 0 made and both run flags 1.
// Null for a null node; null after reporting 100010 when memory runs out.
ScriptTask* NewScriptTask(ObjectNode* node);
// The task of a node (null when it has none).
inline ScriptTask* TaskOf(ObjectNode* node) { return node ? static_cast<ScriptTask*>(node->mPayload) : nullptr; }
// Makes the records up to an index when they do not exist yet; false after reporting 100010.
bool EnsureBlockRecord(ScriptTask& task, int index);
bool EnsureLoopRecord(ScriptTask& task, int index);
bool EnsureCallFrame(ScriptTask& task, int index);
// Puts the task in a file at a command: loads the file when needed. 0, or -1 after a report.
int MoveTaskToFile(ScriptTask& task, uint32_t file);

// Takes a task's node out of the task tree. The node and its task stay valid until the scheduler's pass ends, so
// that nothing that still points at them reads freed memory; then they are freed.
void EndScriptTask(ObjectNode* node);
// Frees the tasks ended so far (the scheduler calls this when no pass runs).
void ReclaimEndedTasks();
// Frees a task and its records.
void FreeScriptTask(ScriptTask* task);
// Frees every task of the task tree and every ended one (tests, shutdown).
void FreeAllScriptTasks();
