// The thread commands: start (or reposition, suspend, resume, re-order) a script task, and end one.
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/frame_state.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "objects/value_mode.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/command_table.h"
#include "script/flow_support.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_position.h"
#include "script/script_task.h"

namespace {

constexpr uint8_t kSlot = qbn::kSlotStartThread;
enum StartArg : int {
  kName = 0,
  kRunA = 1,
  kRunB = 2,
  kOrder = 3,
  kFirstInt = 4,     // integer parameters 1..10
  kFirstFloat = 14,  // float parameters 1..10
  kLabel = 34,
  kPosition = 35,
  kRunNow = 37,
};

// Resolves a thread name against the current task path: 0 with the path, -1 when the command must stop.
int ResolveThreadPath(const char* name, uint8_t slot, std::string& path) {
  int r = ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindTask], false);
  if (r < 0) return -1;
  if (r > 0) {
    ReportScriptErrorF(kErrThreadPath, true, CommandName(slot), path);
    return -1;
  }
  return 0;
}

int32_t CmdStartThread() {
  if (FetchCommandArgs(kSlot) != 0) return -1;
  ObjectNode* root = TaskRoot();
  ObjectNode* node = g_CurrentTaskNode;
  std::string path;
  const bool named = ArgGiven(kName) && ArgText(kName)[0] != 0;
  if (named) {
    if (ResolveThreadPath(ArgText(kName), kSlot, path) != 0) return -1;
    node = FindObjectNode(root, path, 0);
  }
  // 2: a new draw-order key for an existing task.
  if (ArgGiven(kOrder) && !ArgGiven(kRunNow) && node) {
    int64_t current = static_cast<int32_t>(node->mKey);
    int64_t key = ApplyValueMode(ArgMode(kOrder), current, ArgInt(kOrder));
    ChangeNodeSortKey(node, key < 1 ? 1 : key);
  }
  // 3.
  if (!node && !ArgGiven(kLabel)) {
    ReportScriptErrorF(kErrThreadMissing, true, named ? ArgText(kName) : "");
    return -1;
  }
  ScriptTask* task = TaskOf(node);
  // 4: a label places the task (made now when it is missing) and clears its parameters.
  if (ArgGiven(kLabel)) {
    const char* labelText = ArgText(kLabel);
    int32_t label = FindLabel(labelText, static_cast<uint32_t>(std::strlen(labelText)));
    if (label < 0) {
      ReportScriptErrorF(kErrNoSuchLabel, true, labelText);
      return -1;
    }
    if (!node) {
      node = CreateObjectNode(root, path, 0, 0);
      if (!node) return -1;
    }
    if (!task && !(task = NewScriptTask(node))) {
      EndScriptTask(node);
      return -1;
    }
    if (PlaceAtLabel(*task, label) != 0) return -1;
    for (int k = 1; k < kThreadParams; ++k) {
      task->mThreadInts[k] = 0;
      task->mThreadFloats[k] = 0;
      task->mThreadTexts[k].clear();
    }
    for (int k = 0; k < 10; ++k) {
      if (ArgGiven(kFirstInt + k)) task->mThreadInts[k + 1] = ArgInt(kFirstInt + k);
      if (ArgGiven(kFirstFloat + k)) task->mThreadFloats[k + 1] = static_cast<double>(ArgInt(kFirstFloat + k));
    }
  }
  if (!task) return 0;
  // 5.
  if (ArgGiven(kRunA)) task->mRunA = static_cast<uint8_t>(ArgInt(kRunA));
  if (ArgGiven(kRunB)) task->mRunB = static_cast<uint8_t>(ArgInt(kRunB));
  // 6: a position token.
  if (ArgGiven(kPosition) && DecodeScriptPosition(ArgText(kPosition), task, CommandName(kSlot)) <= 0) return -1;
  // 7: run the task tree again in this frame, from a key down.
  if (ArgGiven(kRunNow)) {
    g_RerunFlags[0] = 1;
    if (ArgGiven(kOrder)) g_ResumeThreshold = ArgInt(kOrder);
  }
  return 0;
}

int32_t CmdEndThread() {
  if (FetchCommandArgs(qbn::kSlotEndThread) != 0) return -1;
  if (ArgGiven(0)) {
    std::string path;
    if (ResolveThreadPath(ArgText(0), qbn::kSlotEndThread, path) != 0) return -1;
    if (path == "SYSTEM") {
      ReportScriptError(kErrEndSystemThread, true);
      return -1;
    }
    ObjectNode* node = FindObjectNode(TaskRoot(), path, 0);
    ScriptTask* task = TaskOf(node);
    if (!node) {
      ReportScriptErrorF(kErrThreadMissing, true, ArgText(0));
      return -1;
    }
    if (task && task->mRootFlag) {
      ReportScriptError(kErrEndSystemThread, true);
      return -1;
    }
    bool self = node == g_CurrentTaskNode;
    EndScriptTask(node);
    return self ? -1 : 0;
  }
  ScriptTask* task = g_CurrentTask;
  if (!task || task->mRootFlag) {
    ReportScriptError(kErrEndSystemThread, true);
    return -1;
  }
  EndScriptTask(g_CurrentTaskNode);
  return -1;
}

const CommandTableRow kRows[] = {
    {qbn::kSlotStartThread, CmdStartThread, "CmdStartThread"},
    {qbn::kSlotEndThread, CmdEndThread, "CmdEndThread"},
};

}  // namespace

std::span<const CommandTableRow> ThreadCommandRows() { return kRows; }
