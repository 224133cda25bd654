/*
 * Makes, frees and places script tasks, each stored as the payload of a node in the task tree. A
 * new task gets its level-0 block, call and loop records at once; deeper records are made on
 * demand by the Ensure functions. Ending a task only detaches its node and queues it, and the
 * queue is freed later by ReclaimEndedTasks, which frees whole subtrees depth-first. Freeing a
 * task also clears the current-task globals and the script holder when they point at it.
 */
#include "script/script_task.h"

#include <new>
#include <vector>

#include "core/errors.h"
#include "script/scheduler.h"
#include "script/script_file.h"

namespace {

// Tasks taken out of the tree, freed once no pass of the scheduler can still reach them.
std::vector<ObjectNode*> g_endedTasks;

int OutOfMemory() {
  ReportScriptError(kErrOutOfMemory, true);
  return -1;
}

void FreeTaskSubtree(ObjectNode* node) {
  // Each child is detached before it is freed, so the loop always takes the next first child and
  // ends when none is left.
  while (ObjectNode* child = node->mFirstChild) {
    DetachObjectNode(child);
    FreeTaskSubtree(child);
  }
  // Nothing may keep pointing at a task after it is freed, so the current-task pointers are
  // cleared here.
  if (g_CurrentTaskNode == node) {
    g_CurrentTaskNode = nullptr;
    g_CurrentTask = nullptr;
  }
  FreeScriptTask(TaskOf(node));
  // The payload is cleared before the node storage goes, so that the node never points at the
  // freed task.
  node->mPayload = nullptr;
  FreeNodeStorage(node);
}

}  // namespace

void CallValues::Clear() {
  // Counts and given flags are reset along with the values, so a cleared set reads as having no
  // parameters.
  ints.fill(0);
  floats.fill(0);
  for (std::string& t : texts) t.clear();
  intGiven.fill(0);
  floatGiven.fill(0);
  textGiven.fill(0);
  intCount = floatCount = textCount = 0;
}

ScriptTask* NewScriptTask(ObjectNode* node) {
  if (!node) return nullptr;
  ScriptTask* t = new (std::nothrow) ScriptTask();
  if (t) {
    t->mBlocks[0] = new (std::nothrow) BlockRecord();
    t->mCalls[0] = new (std::nothrow) CallFrame();
    t->mLoops[0] = new (std::nothrow) LoopRecord();
  }
  // On a partial failure, FreeScriptTask deletes whatever records were made; deleting the null
  // ones does nothing.
  if (!t || !t->mBlocks[0] || !t->mCalls[0] || !t->mLoops[0]) {
    FreeScriptTask(t);
    OutOfMemory();
    return nullptr;
  }
  t->mNode = node;
  node->mPayload = t;
  return t;
}

bool EnsureBlockRecord(ScriptTask& task, int index) {
  // An index outside 0..63 returns false without a report; only a failed allocation is reported.
  if (index < 0 || index >= kMaxNesting) return false;
  if (!task.mBlocks[index] && !(task.mBlocks[index] = new (std::nothrow) BlockRecord())) return OutOfMemory(), false;
  return true;
}
bool EnsureLoopRecord(ScriptTask& task, int index) {
  if (index < 0 || index >= kMaxNesting) return false;
  if (!task.mLoops[index] && !(task.mLoops[index] = new (std::nothrow) LoopRecord())) return OutOfMemory(), false;
  return true;
}
bool EnsureCallFrame(ScriptTask& task, int index) {
  if (index < 0 || index >= kMaxNesting) return false;
  if (!task.mCalls[index] && !(task.mCalls[index] = new (std::nothrow) CallFrame())) return OutOfMemory(), false;
  return true;
}

int MoveTaskToFile(ScriptTask& task, uint32_t file) {
  // A task already in this file keeps its tables and is not loaded again; if the load fails, the
  // task is left unchanged.
  if (task.mFile && task.mFileNumber == file) return 0;
  if (LoadScriptFile(file) != 0) return -1;
  task.mFile = g_ScriptFileTable[file];
  task.mFileNumber = static_cast<uint16_t>(file);
  return 0;
}

void EndScriptTask(ObjectNode* node) {
  // A node without a parent (the root, or one already detached) is not queued, so no node is
  // queued twice by this path.
  if (!node || !node->mParent) return;
  DetachObjectNode(node);
  g_endedTasks.push_back(node);
}

void ReclaimEndedTasks() {
  std::vector<ObjectNode*> ended;
  // Swapping empties the queue before freeing, so any task ended meanwhile waits for the next
  // call.
  ended.swap(g_endedTasks);
  for (ObjectNode* node : ended) FreeTaskSubtree(node);
}

void FreeScriptTask(ScriptTask* task) {
  if (!task) return;
  // The script hold is released first, so it never names a freed task.
  if (ScriptHolder() == task) HoldScripts(nullptr);
  for (BlockRecord* b : task->mBlocks) delete b;
  for (CallFrame* c : task->mCalls) delete c;
  for (LoopRecord* l : task->mLoops) delete l;
  delete task;
}

void FreeAllScriptTasks() {
  ReclaimEndedTasks();
  // Only the root's children are freed; the root node itself stays.
  if (ObjectNode* root = TaskRoot()) {
    while (ObjectNode* child = root->mFirstChild) {
      DetachObjectNode(child);
      FreeTaskSubtree(child);
    }
  }
  g_CurrentTask = nullptr;
  g_CurrentTaskNode = nullptr;
}
