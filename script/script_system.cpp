/*
 * Starts the script system by loading the compiled data files in a fixed order, with each loader
 * reporting its own failure and the first failure stopping start-up. The table header is parsed
 * from a byte span so that it can be checked on its own; it sizes the variable table and keeps one
 * value for later reads. Once every table is in place, a task named SYSTEM is made or reused under
 * the task root and placed at the label SYSTEM_START with that label's block and loop depths.
 */
#include "script/script_system.h"

#include "base/byte_reader.h"
#include "core/errors.h"
#include "files/file_access.h"
#include "objects/object_tree.h"
#include "script/arguments.h"
#include "script/assign_ops.h"
#include "script/command_list.h"
#include "script/engine_options.h"
#include "script/expression.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"
#include "script/system_variables.h"
#include "script/variables.h"

namespace {

const char kTableName[] = "qvbin\\qvt.qbn";
// The highest variable id a table may name: four times what the variable list's 16-bit ids can name, and small
// enough that a lying table cannot make the engine zero gigabytes.
constexpr uint32_t kMaxVariableId = 0x3FFFF;

}  // namespace

int ParseScriptTableHeader(std::span<const uint8_t> file) {
  // Every field is read at a fixed offset; a file too short for any of the three reads is reported
  // as corrupt instead of being read past its end.
  ByteReader r(file);
  uint32_t version, highest, kept;
  if (!r.U32At(qbn::kQvtVersionOffset, version) || !r.U32At(qbn::kQvtVariableCountOffset, highest) ||
      !r.U32At(qbn::kQvtKeptValueOffset, kept)) {
    ReportErrorF(kErrCorruptFile, true, kTableName);
    return -1;
  }
  if (version != qbn::kScriptTableVersion) {
    ReportError(kErrTableVersion, true);
    return -1;
  }
  if (highest > kMaxVariableId) {
    ReportErrorF(kErrCorruptFile, true, kTableName);
    return -1;
  }
  g_ScriptTableValue = kept;
  // Ids run from 0 to highest, so the table gets highest + 1 entries; a table naming
  // kMaxVariableId asks for 0x40000 entries.
  return AllocVariableTable(highest + 1);
}

int LoadScriptTableHeader() {
  LoadedFile f;
  if (LoadFile(f, kTableName, 1, 1) != 0) return -1;
  return ParseScriptTableHeader(std::span<const uint8_t>(f.data.get(), f.size));
}

void InitScriptSystemTables() {
  InitExprEvaluatorTable();
  InitOperatorTable(1);
  InitAssignOpTable();
  InitEngineOptions();
}

int StartScriptSystem() {
  // Set first, so that reports made by the loaders below can name the current script position.
  g_ScriptPositionHook = CurrentScriptPosition;
  // The error texts come before every loader that may report an error.
  if (LoadErrorTextTable() != 0) return 1;
  if (LoadCommandList() != 0) return 1;
  if (LoadScriptTableHeader() != 0) return 1;
  if (LoadScriptFileList() != 0) return 1;
  if (LoadVariableList() != 0) return 1;
  if (InitScriptVariables(-1) != 0) return 1;
  if (LoadLabelList() != 0) return 1;
  // The 12 is the byte length of the label name.
  int32_t label = FindLabel("SYSTEM_START", 12);
  if (label < 0) {
    // Without its entry point the game cannot start.
    ReportErrorF(kErrNoSuchLabel, true, "SYSTEM_START");
    return 1;
  }
  ObjectNode* root = TaskRoot();
  if (!root) return -1;
  ObjectNode* node = FindObjectNode(root, "SYSTEM", 0);
  // A SYSTEM node or task left from an earlier start is reused instead of being made twice.
  if (!node && !(node = CreateObjectNode(root, "SYSTEM", 0, 0))) return -1;
  ScriptTask* task = TaskOf(node);
  if (!task && !(task = NewScriptTask(node))) return -1;
  task->mRootFlag = 1;
  const LabelEntry& l = g_LabelTable[label];
  if (MoveTaskToFile(*task, l.file) != 0) return 1;
  // A label whose command lies past the end of its file's commands means the label file is
  // damaged.
  if (l.command >= task->mFile->mCommandCount) {
    ReportErrorF(kErrCorruptFile, true, "qvbin\\qvl.qbn");
    return 1;
  }
  // Records for depths 0 to depth - 1 must exist before the depths are set, because the stacks are
  // read through these records.
  for (int i = 0; i < l.blockDepth; ++i)
    if (!EnsureBlockRecord(*task, i)) return 1;
  for (int i = 0; i < l.loopDepth; ++i)
    if (!EnsureLoopRecord(*task, i)) return 1;
  task->mPc = l.command;
  task->mBlockDepth = static_cast<int8_t>(l.blockDepth);
  task->mLoopDepth = static_cast<int8_t>(l.loopDepth);
  return 0;
}

void FreeScriptSystemForTests() {
  // Tasks go first: each holds a pointer into the script file table freed next.
  FreeAllScriptTasks();
  FreeScriptFilesForTests();
  FreeLabelsForTests();
  FreeVariablesForTests();
  FreeCommandListForTests();
  FreeArgumentsForTests();
  FreeEvaluatorForTests();
  ResetSchedulerForTests();
  g_SystemStandIns = SystemVariableStandIns{};
  g_ScriptTableValue = 0;
  g_ScriptPositionHook = nullptr;
}
