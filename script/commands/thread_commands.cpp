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
constexpr cmd::TextArg kName = cmd::Text(kSlot, "name");
constexpr cmd::NumberArg kRunA = cmd::Number(kSlot, "runa");
constexpr cmd::NumberArg kRunB = cmd::Number(kSlot, "runb");
constexpr cmd::NumberArg kOrder = cmd::Number(kSlot, "order");
constexpr uint8_t kFirstInt = cmd::Number(kSlot, "i1").id;    // integer parameters i1..i10
constexpr uint8_t kFirstFloat = cmd::Number(kSlot, "f1").id;  // float parameters f1..f10, given as numbers
constexpr cmd::TextArg kLabel = cmd::Text(kSlot, "label");
constexpr cmd::TextArg kPosition = cmd::Text(kSlot, "position");
constexpr cmd::NumberArg kRunNow = cmd::Number(kSlot, "now");
constexpr cmd::TextArg kEndName = cmd::Text(qbn::kSlotEndThread, "name");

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
  CommandArgs args;
  if (FetchCommandArgs(kSlot, args) != 0) return -1;
  ObjectNode* root = TaskRoot();
  ObjectNode* node = g_CurrentTaskNode;
  std::string path;
  const bool named = args.Given(kName) && args.Text(kName)[0] != 0;
  if (named) {
    if (ResolveThreadPath(args.Text(kName), kSlot, path) != 0) return -1;
    node = FindObjectNode(root, path, 0);
  }
  // An existing task takes its new draw-order key (with "now" the order is the rerun threshold instead).
  if (args.Given(kOrder) && !args.Given(kRunNow) && node) {
    int64_t current = static_cast<int32_t>(node->mKey);
    int64_t key = ApplyValueMode(args.Mode(kOrder), current, args.Int(kOrder));
    ChangeNodeSortKey(node, key < 1 ? 1 : key);
  }
  // Only a label can make a task that does not exist.
  if (!node && !args.Given(kLabel)) {
    ReportScriptErrorF(kErrThreadMissing, true, named ? args.Text(kName) : "");
    return -1;
  }
  ScriptTask* task = TaskOf(node);
  // A label places the task (made now when it is missing) and clears its parameters.
  if (args.Given(kLabel)) {
    const char* labelText = args.Text(kLabel);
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
    for (uint8_t k = 0; k < 10; ++k) {
      const uint8_t intId = static_cast<uint8_t>(kFirstInt + k), floatId = static_cast<uint8_t>(kFirstFloat + k);
      if (args.GivenId(intId)) task->mThreadInts[k + 1] = args.IntId(intId);
      if (args.GivenId(floatId)) task->mThreadFloats[k + 1] = static_cast<double>(args.IntId(floatId));
    }
  }
  if (!task) return 0;
  // The run flags suspend or resume the task.
  if (args.Given(kRunA)) task->mRunA = static_cast<uint8_t>(args.Int(kRunA));
  if (args.Given(kRunB)) task->mRunB = static_cast<uint8_t>(args.Int(kRunB));
  if (args.Given(kPosition) && DecodeScriptPosition(args.Text(kPosition), task, CommandName(kSlot)) <= 0) return -1;
  // Run the task tree again in this frame, from a key down.
  if (args.Given(kRunNow)) {
    g_RerunFlags[0] = 1;
    if (args.Given(kOrder)) g_ResumeThreshold = args.Int(kOrder);
  }
  return 0;
}

int32_t CmdEndThread() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotEndThread, args) != 0) return -1;
  if (args.Given(kEndName)) {
    std::string path;
    if (ResolveThreadPath(args.Text(kEndName), qbn::kSlotEndThread, path) != 0) return -1;
    if (path == "SYSTEM") {
      ReportScriptError(kErrEndSystemThread, true);
      return -1;
    }
    ObjectNode* node = FindObjectNode(TaskRoot(), path, 0);
    ScriptTask* task = TaskOf(node);
    if (!node) {
      ReportScriptErrorF(kErrThreadMissing, true, args.Text(kEndName));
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
