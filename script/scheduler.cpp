#include "script/scheduler.h"

#include <deque>
#include <vector>

#include "core/entries.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "script/message_text.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"

ScriptTask* g_CurrentTask = nullptr;
ObjectNode* g_CurrentTaskNode = nullptr;
uint32_t g_CurrentPc = 0;
int32_t g_HandlerResult = 0;
int64_t g_ResumeThreshold = 0;
uint64_t g_InstructionCounter = 0;
uint8_t g_CornerBits = 0;

namespace {

const ScriptTask* g_holder = nullptr;

// One snapshot of a parent's children per nesting level of the walk, reused from frame to frame.
std::deque<std::vector<ObjectNode*>> g_snapshots;
int g_walkDepth = 0;

// Debug mode: moving the cursor into the four corners of the screen in turn offers to stop the program.
void CheckCorners() {
  WindowRecord* w0 = g_Windows[0];
  int x = 0, y = 0;
  if (!w0 || !w0->mWindow || !plat::GetBackend().GetCursorPos(w0->mWindow, x, y)) return;
  // The backend gives the cursor in client coordinates: the client area's place on the screen makes them screen
  // coordinates.
  plat::ScreenRect client;
  if (!plat::GetClientRect(w0->mWindow, client)) return;
  x += client.x;
  y += client.y;
  int32_t width = g_DesktopWidth, height = g_DesktopHeight;
  if (x <= 8 && y <= 8) g_CornerBits |= 1;
  if (x <= 8 && y >= height - 9) g_CornerBits |= 2;
  if (x >= width - 9 && y <= 8) g_CornerBits |= 4;
  if (x >= width - 9 && y >= height - 9) g_CornerBits |= 8;
  if (g_CornerBits != 15) return;
  g_CornerBits = 0;
  int answer =
      ShowMessageBoxFlags("[デバッグ機能]", plat::MB_YESNO | plat::MB_ICONINFORMATION,
                          "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？");
  if (answer == plat::IDYES) SetAbortAll();
}

// The task's turn: its instructions, one handler each, until a handler ends the turn.
void RunTask(ScriptTask& t) {
  g_HandlerResult = 0;
  while (!AbortRequested()) {
    const ScriptFile* file = t.mFile;
    uint32_t pc = t.mPc;
    if (!file || pc >= file->mCommandCount) {
      // Running off the end of a file is a fault of the script; the task does not run on into nothing.
      g_CurrentPc = file && file->mCommandCount ? file->mCommandCount - 1 : 0;
      ReportScriptError(kErrRanPastEnd, true);
      g_HandlerResult = -1;
      return;
    }
    t.mPc = pc + 1;
    g_CurrentPc = pc;
    int mode = (g_RunWhenInactive | (g_InactivePause.load(std::memory_order_relaxed) == 0)) ? 1 : 0;
    int32_t r = file->mHandlers[mode][pc]();
    g_HandlerResult = r;
    if (g_DebugMode && (++g_InstructionCounter & 1023) == 0) CheckCorners();
    // A task that a handler took out of the tree runs no further, whatever the handler returned.
    if ((r & 0xFF) || !t.mNode->mParent) return;
  }
}

}  // namespace

ObjectNode* TaskRoot() { return g_ObjectRoots[kKindTask]; }

int StepScriptTasks(ObjectNode* node) {
  if (!node) return 0;
  if (g_walkDepth >= static_cast<int>(g_snapshots.size())) g_snapshots.emplace_back();
  std::vector<ObjectNode*>& children = g_snapshots[g_walkDepth];
  children.clear();
  for (ObjectNode* c = node->mLastChild; c; c = c->mPrev) children.push_back(c);
  ++g_walkDepth;
  for (ObjectNode* child : children) {
    // Ended during this pass (or moved away): not run.
    if (child->mParent != node) continue;
    if (g_RerunFlags[0] == 0 && g_RerunFlags[1] == 0 && g_ResumeThreshold != 0) {
      if (child->mKey > g_ResumeThreshold) continue;
      g_ResumeThreshold = 0;
    }
    ScriptTask* t = TaskOf(child);
    if (t && (!t->mRunA || !t->mRunB)) continue;
    if (g_holder && !child->mGroup && t != g_holder) continue;
    if (child->mGroup) {
      StepScriptTasks(child);
      continue;
    }
    if (!t) continue;
    g_CurrentTask = t;
    g_CurrentTaskNode = child;
    t->mStepStamp = g_StepCounter;
    if (t->mTextResetRequest) {
      ResetTextBuffers();
      t->mTextResetRequest = 0;
    }
    if (t->mFrameWait) --t->mFrameWait;
    // The millisecond clock wraps: a wake time is due when the signed difference is not negative.
    if (t->mWakeTime && static_cast<int32_t>(plat::TimeGetTime() - t->mWakeTime) >= 0) t->mWakeTime = 0;
    if (t->mFrameWait || t->mWakeTime) continue;
    RunTask(*t);
    if (AbortRequested()) break;
  }
  --g_walkDepth;
  if (g_walkDepth == 0) {
    g_CurrentTask = nullptr;
    g_CurrentTaskNode = nullptr;
    ReclaimEndedTasks();
  }
  return 0;
}

int StepAllScriptTasks() { return StepScriptTasks(TaskRoot()); }

void HoldScripts(const ScriptTask* holder) { g_holder = holder; }

const ScriptTask* ScriptHolder() { return g_holder; }

int32_t PausedStep() {
  if (WaitWhileInactivePausedEntry() != 0) return 1;
  ScriptTask* t = g_CurrentTask;
  if (!t || !t->mFile || g_CurrentPc >= t->mFile->mCommandCount) return -1;
  return t->mFile->mHandlers.own[g_CurrentPc]();
}

bool CurrentScriptPosition(std::string& file, int32_t& line) {
  const ScriptTask* t = g_CurrentTask;
  if (!t || !t->mFile || !g_ScriptFileNames || t->mFileNumber >= g_ScriptFileCount) return false;
  file = g_ScriptFileNames[t->mFileNumber];
  line = static_cast<int32_t>(t->mFile->Line(g_CurrentPc));
  return true;
}

uint8_t CurrentCommandCode() {
  const ScriptTask* t = g_CurrentTask;
  if (!t || !t->mFile || g_CurrentPc >= t->mFile->mCommandCount) return 0;
  return t->mFile->mCodes[g_CurrentPc];
}

void ResetSchedulerForTests() {
  g_CurrentTask = nullptr;
  g_CurrentTaskNode = nullptr;
  g_CurrentPc = 0;
  g_HandlerResult = 0;
  g_ResumeThreshold = 0;
  g_InstructionCounter = 0;
  g_CornerBits = 0;
  g_snapshots.clear();
  g_walkDepth = 0;
  g_holder = nullptr;
}
