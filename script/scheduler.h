// The scheduler: every frame the frame tick walks the task tree and gives each runnable task one turn, which runs
// the task's instructions, one handler call each, until a handler ends the turn.
#pragma once

#include <cstdint>
#include <string>

#include "script/command_table.h"

struct ObjectNode;
struct ScriptTask;

extern ScriptTask* g_CurrentTask;
extern ObjectNode* g_CurrentTaskNode;
extern uint32_t g_CurrentPc;
extern int32_t g_HandlerResult;
extern int64_t g_ResumeThreshold;  // a draw-order key; 0: none
extern uint64_t g_InstructionCounter;
extern uint8_t g_CornerBits;

// The task root (the script-thread tree's root node).
ObjectNode* TaskRoot();

// Walks the children of a task-tree node, highest draw-order key first, and gives every runnable task its turn.
// A handler may start or end tasks during the walk: a task started in this pass waits for the next pass, an ended
// one is not run again, and no task is run twice or skipped because of them. Returns 0.
int StepScriptTasks(ObjectNode* node);
// The frame tick's entry: StepScriptTasks on the task root.
int StepAllScriptTasks();

// A task that holds the scripts: while one is set, the walk gives only that task its turns and every other task
// stays exactly as it is (its frame waits do not count down). A handler that waits for something outside the
// engine sets it and clears it (null) when done; a task that is freed releases its hold.
void HoldScripts(const ScriptTask* holder);
const ScriptTask* ScriptHolder();

// The pause-aware step: array [0] of every file's handler tables. While the program is paused because it is
// inactive it keeps the program responsive; then it runs the current instruction through array [1].
int32_t PausedStep();

// The script position for error reports: the current task's file name and the line of the running instruction.
bool CurrentScriptPosition(std::string& file, int32_t& line);

// The command code of the running instruction.
uint8_t CurrentCommandCode();
// Forgets the scheduler's state (tests).
void ResetSchedulerForTests();
