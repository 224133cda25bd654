// Script tasks and the scheduler: waits in frames and milliseconds, run flags, threads that start and end, a walk
// that stays right while handlers add and remove tasks, reruns in the same frame.
#include "script/scheduler.h"

#include "script/command_table.h"
#include "script/script_errors.h"
#include "tests/script/script_fixture.h"

namespace {

TEST_F(ScriptTest, AFrameWaitOfTwoRunsAgainOnTheSecondFrameAfter) {
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nloop\n  n += 1\n  wait frames=2\nendloop\n"), 0);
  std::vector<int64_t> seen;
  for (int i = 0; i < 5; ++i) {
    Frame();
    seen.push_back(Int("n"));
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 1, 2, 2, 3}));
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, MillisecondWaitsFollowTheClockAcrossItsWrap) {
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nloop\n  n += 1\n  wait ms=100\nendloop\n"), 0);
  struct Step {
    uint32_t now;
    int64_t n;
  };
  clock_.Set(0xFFFFFFC0);  // the wait set now ends after the clock wrapped
  const Step steps[] = {
      {0xFFFFFFC0, 1},                                    // runs and waits until 0x24
      {0xFFFFFFFF, 1}, {0x00000023, 1}, {0x00000024, 2},  // due: waits until 0x88
      {0x00000087, 2}, {0x00000100, 3},
  };
  for (const Step& s : steps) {
    clock_.Set(s.now);
    Frame();
    EXPECT_EQ(Int("n"), s.n) << std::hex << s.now;
  }
}

TEST_F(ScriptTest, AWakeTimeOfZeroIsStillAWait) {
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nloop\n  n += 1\n  wait ms=100\nendloop\n"), 0);
  clock_.Set(0xFFFFFF9C);  // now + 100 is 0, the value that means "no wake time"
  Frame();
  EXPECT_EQ(Task("SYSTEM")->mWakeTime, 1u);
  Frame();
  EXPECT_EQ(Int("n"), 1);
  clock_.Set(1);
  Frame();
  EXPECT_EQ(Int("n"), 2);
}

TEST_F(ScriptTest, WaitsOfZeroOrLessGoOnAtOnce) {
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nwait frames=0\nwait ms=0\nwait frames=-5\nwait ms=-5\n"
                  "wait frames=0, ms=0\nn = 1\nwait frames=1\nn = 2\nloop\nwait frames=1\nendloop\n"),
            0);
  Frame();
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(Task("SYSTEM")->mFrameWait, 1u);
  Frame();
  EXPECT_EQ(Int("n"), 2);
}

TEST_F(ScriptTest, RunFlagsSuspendAndResumeAThreadAtItsInstruction) {
  ASSERT_EQ(Start("global int n = 0\nglobal int step = 0\n"
                  "SYSTEM_START:\nthread name=\"t\", label=\"T\", runb=0\nloop\n  step += 1\n"
                  "  if step == 3\n    thread name=\"t\", runb=1\n  endif\n  wait frames=1\nendloop\n"
                  "T:\nloop\n  n += 1\n  wait frames=1\nendloop\n"),
            0);
  Frame();  // t is made, suspended (only run flag A set)
  ASSERT_NE(Task("t"), nullptr);
  EXPECT_EQ(Task("t")->mRunA, 1);
  EXPECT_EQ(Task("t")->mRunB, 0);
  Frame();
  EXPECT_EQ(Int("n"), 0);
  Frame();  // SYSTEM resumes t in this frame, after t's place in the walk
  EXPECT_EQ(Int("n"), 0);
  Frame();
  EXPECT_EQ(Int("n"), 1);
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, AnInstructionOfAnEmptySlotStopsTheRun) {
  ASSERT_EQ(Start("SYSTEM_START:\nunknown16\n"), 0);
  Frame();
  EXPECT_TRUE(Aborted());
  EXPECT_EQ(LastCode(), kErrNoHandler);
  EXPECT_NE(g_ErrorReportText.find("Command 16 "), std::string::npos) << g_ErrorReportText;
}

TEST_F(ScriptTest, RunningOffTheEndOfAFileIsAnError) {
  ASSERT_EQ(Start("SYSTEM_START:\nnop\n"), 0);
  Frame();
  EXPECT_TRUE(Aborted());
  EXPECT_EQ(LastCode(), kErrRanPastEnd);
}

TEST_F(ScriptTest, EverySlotIsBuiltAndAPendingSlotChecksItsArgumentsAndGoesOn) {
  EXPECT_TRUE(PendingCommandSlots().empty());
  EXPECT_EQ(CommandHandlerName(1), "CmdCg");
  EXPECT_EQ(CommandHandlerName(5), "CmdSetClipboardText");
  EXPECT_EQ(CommandHandlerName(12), "CmdEmote");
  EXPECT_EQ(CommandHandlerName(16), "CmdUnknown");
  EXPECT_EQ(CommandHandlerName(95), "CmdStartThread");
  // A built command without its object does nothing and the script goes on.
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nemote name=\"bg\"\nn = 1\nloop\nwait frames=1\nendloop\n"), 0);
  Frame();
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(Int("n"), 1);

  // Rows still marked pending (a family that lists a slot before its handler exists) run the stand-in.
  static const CommandTableRow kPendingRows[] = {{12, CmdNotBuilt, "CmdEmote", true},
                                                 {105, CmdNotBuilt, "CmdWindow", true}};
  std::vector<CommandFamily> families = CommandFamilies();
  families.push_back({"pending test", kPendingRows});
  SetCommandFamilies(families);
  Restart();
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nemote name=\"bg\", textmode=1, text=\"a\"\nn = 2\n"
                  "loop\nwait frames=1\nendloop\n"),
            0);
  EXPECT_EQ(g_CommandHandlerTable[12], &CmdNotBuilt);
  Frame();
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(Int("n"), 2);
  // A range check of a pending command's argument still stops the run.
  Restart();
  ASSERT_EQ(Start("SYSTEM_START:\nwindow n=4\n"), 0);
  EXPECT_EQ(g_CommandHandlerTable[105], &CmdNotBuilt);
  Frame();
  EXPECT_EQ(LastCode(), kErrArgOutOfRange);
}

TEST_F(ScriptTest, ThreadsStartRunAndEnd) {
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nthread name=\"t\", label=\"T\", i1=7, f2=3\n"
                  "wait frames=3\nendthread name=\"t\"\nloop\nwait frames=1\nendloop\n"
                  "T:\nloop\n  n += $tparam(1)\n  wait frames=1\nendloop\n"),
            0);
  Frame();
  ScriptTask* t = Task("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mThreadInts[1], 7);
  EXPECT_EQ(t->mThreadFloats[2], 3.0);
  EXPECT_EQ(Int("n"), 0);  // made during the pass: it runs from the next one
  Frames(3);
  EXPECT_EQ(Int("n"), 21);
  EXPECT_EQ(TaskNode("t"), nullptr);  // ended in the fourth frame, after its own turn
  Frames(2);
  EXPECT_EQ(Int("n"), 21);
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, EndingTheOwnThreadEndsItsTurnAndEndingAnotherGoesOn) {
  ASSERT_EQ(Start("global int a = 0\nglobal int b = 0\nSYSTEM_START:\n"
                  "thread name=\"one\", label=\"ONE\"\nthread name=\"two\", label=\"TWO\"\n"
                  "thread name=\"three\", label=\"THREE\"\nloop\nwait frames=1\nendloop\n"
                  "ONE:\nwait frames=1\nendthread name=\"one\"\na = 1\n"
                  "TWO:\nwait frames=1\nendthread name=\"three\"\nb = 1\nloop\nwait frames=1\nendloop\n"
                  "THREE:\nloop\nwait frames=1\nendloop\n"),
            0);
  Frames(3);
  EXPECT_EQ(Int("a"), 0);  // "one" ended itself by name: its turn ended there
  EXPECT_EQ(Int("b"), 1);  // "two" ended another thread and went on
  EXPECT_EQ(TaskNode("one"), nullptr);
  EXPECT_EQ(TaskNode("three"), nullptr);
  EXPECT_NE(TaskNode("two"), nullptr);
  EXPECT_FALSE(Aborted());
}

// While a task holds the scripts only it has turns; the others stand still (their frame waits too) and go on once
// the holder is freed.
TEST_F(ScriptTest, AHoldingTaskRunsAloneUntilItEnds) {
  ASSERT_EQ(Start("global int a = 0\nglobal int b = 0\nSYSTEM_START:\nthread name=\"t\", label=\"T\"\n"
                  "loop\n  a += 1\n  wait frames=2\nendloop\n"
                  "T:\nloop\n  b += 1\n  if b == 4\n    endthread\n  endif\n  wait frames=1\nendloop\n"),
            0);
  Frame();
  ASSERT_EQ(Int("a"), 1);
  HoldScripts(Task("t"));
  Frames(2);
  EXPECT_EQ(Int("a"), 1);
  EXPECT_EQ(Int("b"), 2);
  Frames(2);  // "t" ends in the second: its hold goes with it
  EXPECT_EQ(Int("b"), 4);
  EXPECT_EQ(TaskNode("t"), nullptr);
  EXPECT_EQ(ScriptHolder(), nullptr);
  Frame();  // the wait of two frames counts from here: none of it went by while held
  EXPECT_EQ(Int("a"), 1);
  Frame();
  EXPECT_EQ(Int("a"), 2);
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, TheSystemThreadCannotBeEnded) {
  struct Case {
    const char* source;
    uint32_t code;
  } cases[] = {
      {"SYSTEM_START:\nendthread name=\"SYSTEM\"\n", kErrEndSystemThread},
      {"SYSTEM_START:\nendthread\n", kErrEndSystemThread},
      {"SYSTEM_START:\nreturn\n", kErrNothingOpen},
      {"SYSTEM_START:\nthread name=\"nobody\"\n", kErrThreadMissing},
      {"SYSTEM_START:\nendthread name=\"nobody\"\n", kErrThreadMissing},
      {"SYSTEM_START:\nthread name=\"x\", label=\"NOWHERE\"\n", kErrNoSuchLabel},
      {"SYSTEM_START:\nthread name=\"a/b\", label=\"SYSTEM_START\"\n", 100230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_EQ(Start(c.source), 0);
    Frame();
    EXPECT_EQ(LastCode(), c.code) << g_ErrorReportText;
    EXPECT_NE(TaskNode("SYSTEM"), nullptr);
    Restart();
  }
}

TEST_F(ScriptTest, AReturnAtLevelZeroEndsAThread) {
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nthread name=\"t\", label=\"T\"\nloop\nwait frames=1\nendloop\n"
                  "T:\nn = 1\nreturn\n"),
            0);
  Frames(2);
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(TaskNode("t"), nullptr);
  EXPECT_FALSE(Aborted());
}

// Counts the turns of every task in each pass; handlers start and end tasks in the middle of the walk.
TEST_F(ScriptTest, TheWalkStaysRightWhileHandlersAddAndRemoveTasks) {
  ASSERT_EQ(Start("global int turns(8) = 0\nSYSTEM_START:\n"
                  "thread name=\"a\", label=\"A\"\nthread name=\"b\", label=\"B\"\nthread name=\"c\", label=\"C\"\n"
                  "loop\n  turns(0) += 1\n  wait frames=1\nendloop\n"
                  "A:\nloop\n  turns(1) += 1\n  wait frames=1\nendloop\n"
                  // b, in its first turn: ends c (not run yet in this pass) and a (run already), and makes d and e.
                  "B:\nturns(2) += 1\nendthread name=\"c\"\nendthread name=\"a\"\n"
                  "thread name=\"d\", label=\"D\"\nthread name=\"e\", label=\"E\"\n"
                  "loop\n  wait frames=1\n  turns(2) += 1\nendloop\n"
                  "C:\nloop\n  turns(3) += 1\n  wait frames=1\nendloop\n"
                  "D:\nloop\n  turns(4) += 1\n  wait frames=1\nendloop\n"
                  "E:\nloop\n  turns(5) += 1\n  wait frames=1\nendloop\n"),
            0);
  Frame();  // SYSTEM makes a, b and c; none of them runs in this pass
  ASSERT_NE(TaskNode("b"), nullptr);
  ChangeNodeSortKey(TaskNode("a"), 30);
  ChangeNodeSortKey(TaskNode("b"), 20);
  ChangeNodeSortKey(TaskNode("c"), 10);
  Frame();  // a (30), b (20): b ends c and a and makes d and e; SYSTEM (0) runs once
  auto turns = [&](int k) { return Int("turns", k); };
  EXPECT_EQ(turns(0), 2);
  EXPECT_EQ(turns(1), 1);
  EXPECT_EQ(turns(2), 1);
  EXPECT_EQ(turns(3), 0);  // ended before its turn
  EXPECT_EQ(turns(4), 0);  // made during the pass: from the next pass on
  EXPECT_EQ(turns(5), 0);
  EXPECT_EQ(TaskNode("a"), nullptr);
  EXPECT_EQ(TaskNode("c"), nullptr);
  Frame();  // b (20), then e, d and SYSTEM (key 0, the latest arrival first)
  EXPECT_EQ(turns(0), 3);
  EXPECT_EQ(turns(1), 1);
  EXPECT_EQ(turns(2), 2);
  EXPECT_EQ(turns(4), 1);
  EXPECT_EQ(turns(5), 1);
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, ReorderingTheRunningTaskNeverRunsItTwice) {
  // SYSTEM moves itself below t in the middle of its turn: a walk by child index would reach it again.
  ASSERT_EQ(Start("global int turns(2) = 0\nglobal int flip = 0\nSYSTEM_START:\nthread order=10\n"
                  "thread name=\"t\", label=\"T\"\nwait frames=1\nthread name=\"t\", order=5\n"
                  "loop\n  turns(0) += 1\n  if flip == 0\n    thread order=1\n  else\n    thread order=10\n  endif\n"
                  "  flip = 1 - flip\n  wait frames=1\nendloop\n"
                  "T:\nloop\n  turns(1) += 1\n  wait frames=1\nendloop\n"),
            0);
  Frames(4);
  EXPECT_EQ(Int("turns", 0), 3);
  EXPECT_EQ(Int("turns", 1), 3);
  EXPECT_EQ(TaskNode("t")->mKey, 5);
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, RunNowRepeatsTheWalkBelowTheKey) {
  ASSERT_EQ(Start("global int turns(3) = 0\nglobal int once = 0\nSYSTEM_START:\n"
                  "thread name=\"hi\", label=\"HI\"\nthread name=\"lo\", label=\"LO\"\nwait frames=1\n"
                  "thread name=\"hi\", order=50\nthread name=\"lo\", order=10\nwait frames=1\n"
                  "loop\n  turns(0) += 1\n  if once == 0\n    once = 1\n    thread name=\"lo\", order=20, now\n"
                  "  endif\n  wait frames=1\nendloop\n"
                  "HI:\nloop\n  turns(1) += 1\n  wait frames=1\nendloop\n"
                  "LO:\nloop\n  turns(2) += 1\n  wait frames=1\nendloop\n"),
            0);
  Frames(2);  // hi and lo exist with keys 50 and 10
  EXPECT_EQ(TaskNode("hi")->mKey, 50);
  int64_t hi = Int("turns", 1), lo = Int("turns", 2);
  Frame();  // SYSTEM asks for a rerun below 20: lo (and SYSTEM) run again in this frame, hi does not
  EXPECT_EQ(Int("turns", 1), hi + 1);
  EXPECT_EQ(Int("turns", 2), lo + 2);
  EXPECT_EQ(g_ResumeThreshold, 0);
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, ThePauseAwareStepRunsTheInstructionWhenThePauseEnds) {
  ASSERT_EQ(Start("global int n = 0\nSYSTEM_START:\nn = 5\nloop\nwait frames=1\nendloop\n"), 0);
  g_Running = 1;
  g_RunWhenInactive = 0;
  g_InactivePause = 1;
  g_Windows[0]->mActive = 1;  // active again: the pause ends at its next bookkeeping
  Frame();
  EXPECT_EQ(g_InactivePause.load(), 0);
  EXPECT_EQ(Int("n"), 5);
  EXPECT_FALSE(Aborted());
}

}  // namespace
