// Assignment, declarations and control flow, through small assembled scripts run by the real scheduler.
#include "app/main_loop.h"
#include "app/main_window.h"
#include "script/arguments.h"
#include "script/engine_options.h"
#include "script/script_errors.h"
#include "script/script_position.h"
#include "script/system_variables.h"
#include "tests/script/script_fixture.h"

namespace {

// Ends every assembled SYSTEM body so the task stays alive after its first frame. It is also the
// one loop the tests expect to be open afterwards.
const char kIdle[] = "loop\n  wait frames=1\nendloop\n";

// Runs `body` as SYSTEM's first frame (after the given globals); the code reported (0 for none).
class LanguageTest : public ScriptTest {
 protected:
  // Assembles the globals, the SYSTEM_START label, the body and the idle loop. It runs a single
  // frame and returns the code reported, or 0 when there is none.
  uint32_t Run(const std::string& globals, const std::string& body) {
    EXPECT_EQ(Start(globals + "\nSYSTEM_START:\n" + body + "\n" + kIdle), 0);
    Frame();
    return LastCode();
  }
};

TEST_F(LanguageTest, AssignmentOperatorsOnEachType) {
  // Each case names the variable and element to read back. Float() reads integers too, so every
  // expected value, 7 and 11 included, is compared as a double.
  struct Case {
    const char* body;
    const char* var;
    int64_t k;
    double want;
    uint32_t code;
  };
  // Worked values: a zero divisor leaves the left side, so 7 stays 7 and 7.5 stays 7.5. Both
  // -9223372036854775808 / -1 and 9223372036854775807 + 1 wrap to the minimum. For integers, 6 & 3
  // = 2, then | 8 = 10, then ^ 1 = 11. On floats the bitwise operators use the truncated value, so
  // 6.9 & 3.0 = 6 & 3 = 2 and 6.9 ^ 1 = 7.
  const Case cases[] = {
      {"i = 7\ni /= 0", "i", 0, 7, 0},
      {"i = 7\ni %= 0", "i", 0, 7, 0},
      {"i = -9223372036854775808\ni /= -1", "i", 0, -9223372036854775808.0, 0},
      {"i = 9223372036854775807\ni += 1", "i", 0, -9223372036854775808.0, 0},
      {"i = 6\ni &= 3\ni |= 8\ni ^= 1", "i", 0, 11, 0},
      {"i = 5\ni *= 2.9", "i", 0, 10, 0},  // the value is taken as an integer
      {"f = 7.5\nf %= 2.0", "f", 0, 1.0, 0},
      {"f = 7.5\nf %= 0.5", "f", 0, 7.5, 0},
      {"f = 6.9\nf &= 3.0", "f", 0, 2.0, 0},
      {"f = 6.9\nf ^= 1", "f", 0, 7.0, 0},
      {"f = 7.5\nf /= 0", "f", 0, 7.5, 0},
      {"f = 1\nf += 0.25", "f", 0, 1.25, 0},
      {"arr(9) = 4\narr(10) = 5", "arr", 9, 4, 0},  // element 10 of 10: nothing, and no error
      {"arr(3) += 2", "arr", 3, 2, 0},
      {"@arr = 8", "arr", 7, 8, 0},
      {"$49 = 1", "i", 0, 0, kErrSystemVariableNoStore},
      {"@$15 = 1", "i", 0, 0, kErrSystemVariableNoStore},
      {"t = \"x\"\nt -= \"y\"", "i", 0, 0, kErrTextNumberMix},
      {"$50(#f) = 1", "i", 0, 0, kErrOtherVariableType},
      {"$51(#i) = 1", "i", 0, 0, kErrOtherVariableType},
      {"$52(#i) = \"x\"", "i", 0, 0, kErrOtherVariableType},
      {"$50(#arr(2)) = 6\n$50(#arr(2)) *= 7", "arr", 2, 42, 0},
      {"$51(#f) = 2.5", "f", 0, 2.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Every case gets the same four globals. The game is restarted after each case, so no value or
    // abort carries over.
    uint32_t code = Run("global int i = 0\nglobal float f = 0\nglobal int arr(10) = 0\nglobal str t = \"\"", c.body);
    EXPECT_EQ(code, c.code) << g_ErrorReportText;
    if (!c.code) {
      EXPECT_DOUBLE_EQ(Float(c.var, c.k), c.want);
    }
    Restart();
  }
}

TEST_F(LanguageTest, TextAssignmentAppendsBelowTheLimit) {
  // t gets 4,000 letters and u gets a copy. Appending 95 to t makes 4,095 and is kept, while
  // appending 96 to u would reach 4,096 and is not. The "c" added through the reference would also
  // reach 4,096. v(5) lies outside v(2) and stores nothing, without an error.
  std::string body = "t = \"" + std::string(4000, 'a') + "\"\nu = t\nt += \"" + std::string(95, 'b') + "\"\nu += \"" +
                     std::string(96, 'b') + "\"\n$52(#t) += \"c\"\nv(1) = \"x\"\nv(1) += \"y\"\nv(5) = \"z\"";
  ASSERT_EQ(Run("global str t = \"\"\nglobal str u = \"\"\nglobal str v(2) = \"-\"", body), 0u) << g_ErrorReportText;
  EXPECT_EQ(Text("t").size(), 4095u);  // 4,000 + 95 stays below 4,096; the "c" would not
  EXPECT_EQ(Text("u").size(), 4000u);  // 4,000 + 96 does not: left as it was
  // Element 0 keeps its declared "-".
  EXPECT_EQ(Text("v", 0), "-");
  EXPECT_EQ(Text("v", 1), "xy");
}

TEST_F(LanguageTest, DeclarationsShapeAndFillVariables) {
  // Declarations in the body also create variables. b(2000, 2000) makes 4,000,000 elements, and a
  // is declared twice, the second time with one dimension.
  ASSERT_EQ(Run("",
                "int a(2, 3) = 5\nfloat f(4) = 1.5\nstr s(3) = \"q\" + str(2)\nint n = 7\nint b(2000, 2000) = 1\n"
                "a(1, 2) = 9\nint a(2) = 3"),
            0u)
      << g_ErrorReportText;
  ScriptVariable* a = Variable(VarId("a"));
  EXPECT_EQ(a->mDimCount, 1);  // declared again: the new shape
  EXPECT_EQ(a->mCount, 2);
  EXPECT_EQ(Int("a", 1), 3);
  EXPECT_EQ(Float("f", 3), 1.5);
  EXPECT_EQ(Text("s", 2), "q2");
  EXPECT_EQ(Int("n"), 7);
  EXPECT_EQ(Variable(VarId("b"))->mCount, 4000000);
  // 2001 x 2000 = 4,002,000 is past the 4,000,000 that b(2000, 2000) reached. A zero or negative
  // size gives no elements.
  struct Bad {
    const char* body;
    uint32_t code;
  } bad[] = {
      {"int b(2001, 2000) = 0", kErrTooManyElements},
      {"int b(0) = 0", kErrNoElements},
      {"int b(5, -1) = 0", kErrNoElements},
      {"int b(65536, 65536, 65536) = 0", kErrTooManyElements},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.body);
    // Each bad declaration runs in a fresh game, so the variables made above do not exist there.
    Restart();
    EXPECT_EQ(Run("", c.body), c.code) << g_ErrorReportText;
  }
}

TEST_F(LanguageTest, DeclaringWithSizesTwoThree) {
  // Every one of the 2 x 3 = 6 elements gets the initial 5, and the int declaration shows up as
  // type 1.
  ASSERT_EQ(Run("", "int a(2, 3) = 5"), 0u);
  ScriptVariable* a = Variable(VarId("a"));
  EXPECT_EQ(a->mType, 1);
  EXPECT_EQ(a->mDimCount, 2);
  EXPECT_EQ(a->mDims[0], 2);
  EXPECT_EQ(a->mDims[1], 3);
  ASSERT_EQ(a->mCount, 6);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a->mInts[k], 5);
}

TEST_F(LanguageTest, WritableSystemVariables) {
  // The edge states are chosen so that one $144 write is kept and the other is dropped.
  g_KeyEdgeState[65] = 0;  // key A is up
  g_KeyEdgeState[66] = 2;  // key B is down
  // $15 = 3 followed by += 2 leaves the dropped-file count at 5. $132, $119 and $128 land in the
  // last command id, the close request and the current CG path.
  ASSERT_EQ(Run("", "$15 = 3\n$15 += 2\n$144(65) = 5\n$144(66) = 5\n$132 = 77\n$119 = 1\n$128 = \"W0/x\"\n"), 0u)
      << g_ErrorReportText;
  EXPECT_EQ(g_DroppedFileCount, 5);
  EXPECT_EQ(g_KeyHoldCount[65], 0);  // a positive count while the key is up is not taken
  EXPECT_EQ(g_KeyHoldCount[66], 5);
  EXPECT_EQ(g_LastCommandId, 77);
  EXPECT_EQ(g_CloseRequested, 1);
  EXPECT_EQ(g_CurrentObjectPaths[kKindCg], "W0/x");
  // Cleared so that the close request set here is not seen by the runs that follow.
  g_CloseRequested = 0;
  // The dropped files, as the window procedure keeps them.
  Restart();
  // $dropped counts from 0. With two files, index 1 is the second file; with one file, the same
  // index is out of range.
  g_DroppedFiles = {"a.txt", "dir\\b.png"};
  g_DroppedFileCount = 2;
  ASSERT_EQ(Run("global str name = \"\"\nglobal int n = 0", "n = $droppedcount\nname = $dropped(1)"), 0u);
  EXPECT_EQ(Int("n"), 2);
  EXPECT_EQ(Text("name"), "dir\\b.png");
  Restart();
  g_DroppedFiles = {"a.txt"};
  g_DroppedFileCount = 1;
  EXPECT_EQ(Run("global str name = \"\"", "name = $dropped(1)"), kErrIndexOutOfRange);
}

TEST_F(LanguageTest, LoopsByTheirLimits) {
  // loop 3 runs three times and loop 0 never runs. The bare loop runs until the break at 5, and
  // loop -5 runs once. continue skips the c(5) line on each of its three passes.
  ASSERT_EQ(Run("global int c(6) = 0",
                "loop 3\n  c(0) += 1\nendloop\n"
                "loop 0\n  c(1) += 1\nendloop\n"
                "loop\n  c(2) += 1\n  if c(2) == 5\n    break\n  endif\nendloop\n"
                "loop -5\n  c(3) += 1\nendloop\n"
                "loop 3\n  c(4) += 1\n  continue\n  c(5) += 100\nendloop\n"),
            0u)
      << g_ErrorReportText;
  EXPECT_EQ(Int("c", 0), 3);
  EXPECT_EQ(Int("c", 1), 0);
  EXPECT_EQ(Int("c", 2), 5);
  EXPECT_EQ(Int("c", 3), 1);
  EXPECT_EQ(Int("c", 4), 3);
  EXPECT_EQ(Int("c", 5), 0);
  EXPECT_EQ(Task("SYSTEM")->mLoopDepth, 1);  // only the idle loop is open
  EXPECT_EQ(Task("SYSTEM")->mBlockDepth, 0);
}

TEST_F(LanguageTest, BreakingTwoLoopsGoesOnAfterTheOuterOne) {
  // break n=2 leaves both loops on the first inner pass. So n is 1, m stays 0, and $loopcount
  // reads 1 there. after starts at 1 and gains 2 over the two passes of loop 2.
  ASSERT_EQ(Run("global int n = 0\nglobal int m = 0\nglobal int after = 0\nglobal int counter = 0",
                "loop 3\n  loop 3\n    n += 1\n    counter = $loopcount\n    break n=2\n  endloop\n  m += 1\nendloop\n"
                "after = 1\nloop 2\n  break n=0\n  after += 1\nendloop"),
            0u)
      << g_ErrorReportText;
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(Int("m"), 0);
  EXPECT_EQ(Int("after"), 3);  // a break of 0 loops does nothing
  EXPECT_EQ(Int("counter"), 1);
  Restart();
  // When the body runs, only loop 1 is open, because the idle loop comes after the body. So n=2
  // asks for one loop too many.
  EXPECT_EQ(Run("", "loop 1\n  break n=2\nendloop"), kErrNothingOpen);  // more loops than are open
  Restart();
  EXPECT_EQ(Run("", "break"), kErrNothingOpen);
  Restart();
  // An endloop written directly, with no loop open, has its own code.
  EXPECT_EQ(Run("", "!endloop"), kErrLoopEndWithoutLoop);
}

TEST_F(LanguageTest, BlocksWithAlternativesExitsAndRestarts) {
  // x = 2 takes the elif. exitblock n=2 leaves both blocks before either r(3) line. The if inside
  // the fifth construct counts as one level, so restartblock n=2 restarts the block until r(4)
  // reaches 3. toblockend skips r(5).
  ASSERT_EQ(Run("global int r(6) = 0\nglobal int x = 2",
                "if x == 1\n  r(0) = 1\nelif x == 2\n  r(0) = 2\nelse\n  r(0) = 3\nendif\n"
                "if x == 5\n  r(1) = 1\nelse\n  r(1) = 9\nendif\n"
                "if x == 5\n  r(2) = 1\nendif\n"
                "block\n  block\n    exitblock n=2\n    r(3) = 1\n  endblock\n  r(3) = 2\nendblock\n"
                "block\n  r(4) += 1\n  if r(4) < 3\n    restartblock n=2\n  endif\nendblock\n"
                "block\n  toblockend\n  r(5) = 1\nendblock"),
            0u)
      << g_ErrorReportText;
  EXPECT_EQ(Int("r", 0), 2);
  EXPECT_EQ(Int("r", 1), 9);
  EXPECT_EQ(Int("r", 2), 0);
  EXPECT_EQ(Int("r", 3), 0);
  EXPECT_EQ(Int("r", 4), 3);
  EXPECT_EQ(Int("r", 5), 0);
  EXPECT_EQ(Task("SYSTEM")->mBlockDepth, 0);
  // Each of these needs an open block and finds none.
  for (const char* bad : {"!endblock", "toblockend", "exitblock", "restartblock n=1", "!jumpif cond=0"}) {
    SCOPED_TRACE(bad);
    Restart();
    EXPECT_EQ(Run("", bad), kErrNothingOpen);
  }
}

TEST_F(LanguageTest, NestingStopsAtSixtyFourBlocksOrLoops) {
  std::string blocks, loops;
  // 63 blocks are opened, ok = 1 runs, and the 64th block is refused, which leaves the depth at
  // 63.
  for (int i = 0; i < 63; ++i) blocks += "!block cond=1, alt=0, end=0\n";
  for (int i = 0; i < 62; ++i) loops += "!loop limit=1, end=0\n";
  ASSERT_EQ(Run("global int ok = 0", blocks + "ok = 1\n" + "!block cond=1, alt=0, end=0\n"), kErrNestingTooDeep);
  EXPECT_EQ(Int("ok"), 1);
  EXPECT_EQ(Task("SYSTEM")->mBlockDepth, 63);
  Restart();
  // 63 loops open; the 64th is refused before any record is touched.
  ASSERT_EQ(Start(std::string("SYSTEM_START:\n") + loops + "!loop limit=1, end=0\n!loop limit=1, end=0\n"), 0);
  Frame();
  EXPECT_EQ(LastCode(), kErrNestingTooDeep);
  EXPECT_EQ(Task("SYSTEM")->mLoopDepth, 63);
}

// R adds 1 to depth and calls itself until depth reaches calls. SYSTEM's own call is the first, so
// Recursion(n) nests n calls before the first return.
std::string Recursion(int calls) {
  return "global int depth = 0\nglobal int back = 0\nSYSTEM_START:\ncall R\nback = 1\n" + std::string(kIdle) +
         "R:\ndepth += 1\nif depth >= " + std::to_string(calls) + "\n  return\nendif\ncall R\nreturn\n";
}

TEST_F(LanguageTest, SixtyThreeNestedCallsWorkAndTheSixtyFourthIsRefused) {
  // 63 nested calls return all the way back: depth is 63, back is set, and every stack is empty
  // again.
  ASSERT_EQ(Start(Recursion(63)), 0);
  Frame();
  EXPECT_EQ(LastCode(), 0u) << g_ErrorReportText;
  EXPECT_EQ(Int("depth"), 63);
  EXPECT_EQ(Int("back"), 1);
  EXPECT_EQ(Task("SYSTEM")->mCallDepth, 0);
  EXPECT_EQ(Task("SYSTEM")->mBlockDepth, 0);
  Restart();
  // With 64 calls, the refusal aborts the task in place, so the 63 frames already pushed stay on
  // the call stack.
  ASSERT_EQ(Start(Recursion(64)), 0);
  Frame();
  EXPECT_EQ(LastCode(), kErrNestingTooDeep);
  EXPECT_EQ(Int("depth"), 63);  // the 64th call is refused before it reaches the routine
  EXPECT_EQ(Task("SYSTEM")->mCallDepth, 63);
}

TEST_F(LanguageTest, CallsPassParametersAndReturnResults) {
  // The first call makes ADD set r(5) = 1 + 1 * 10 = 11 and return 20 + 22 = 42, 0.5 * 3 = 1.5 and
  // "hi" + "!". The second call, with only i2=1, makes r(5) = 0 + 1 * 10 = 10 and returns 0 + 1 =
  // 1.
  ASSERT_EQ(Start("global int r(8) = 0\nglobal float fr = 0\nglobal str sr = \"\"\nSYSTEM_START:\n"
                  "call ADD i1=20, i2=22, f1=0.5, s1=\"hi\"\n"
                  "r(0) = $result(0)\nfr = $fresult(0)\nsr = $sresult(0)\nr(1) = $rgiven(1)\n"
                  "call ADD i2=1\nr(2) = $result(0)\nr(3) = $rgiven(0)\n"
                  "call ONLY\nr(4) = $rgiven(0)\n" +
                  std::string(kIdle) +
                  "ADD:\nr(5) = $igiven(0) + $given(1) * 10\nreturn i1=$param(0) + $param(1), f1=$fparam(0) * 3, "
                  "s1=$sparam(0) + \"!\"\n"
                  "ONLY:\nr(6) = $igiven(0)\nreturn\n"),
            0);
  Frame();
  ASSERT_EQ(LastCode(), 0u) << g_ErrorReportText;
  EXPECT_EQ(Int("r", 0), 42);
  EXPECT_EQ(Float("fr"), 1.5);
  EXPECT_EQ(Text("sr"), "hi!");
  EXPECT_EQ(Int("r", 1), 0);  // only one integer result was returned
  EXPECT_EQ(Int("r", 2), 1);  // i1 was not given: 0
  EXPECT_EQ(Int("r", 3), 1);
  EXPECT_EQ(Int("r", 4), 0);   // a return without results gives none
  EXPECT_EQ(Int("r", 5), 10);  // the second call gave i2 only
  EXPECT_EQ(Int("r", 6), 0);   // a call with only its label gives no parameter
}

TEST_F(LanguageTest, ACallWithMoreThanSixteenParametersIsRefused) {
  AssembledGame game;
  std::string error;
  ASSERT_EQ(Start({{"main.qvs", std::string("SYSTEM_START:\ncall L i1=1\n") + kIdle + "L:\nreturn\n"}}, {},
                  [](AssembledGame& g, GameFiles& f) {
                    // Rewrites the first assembled command, the call, to claim 17 integer
                    // parameters. The script file is then written again, so the engine loads the
                    // altered count.
                    g.scripts[0].commands[0].value = qbn::PackParamCounts(17, 0, 0);
                    *f.Find("qvbin/qvt00000.qbn") = WriteScriptFile(g.scripts[0], kScriptKeyWord);
                  }),
            0);
  Frame();
  // The call is refused before any frame is pushed.
  EXPECT_EQ(LastCode(), kErrArgOutOfRange);
  EXPECT_EQ(Task("SYSTEM")->mCallDepth, 0);
}

TEST_F(LanguageTest, AJumpIntoACalledRoutineAddsTheCallersDepths) {
  // SYSTEM is one block and one loop deep when it calls SUB, and SUB jumps into the middle of its
  // own loop. So the depths after the jump add both together.
  ASSERT_EQ(
      Start("global int r = 0\nSYSTEM_START:\nblock\n  loop 1\n    call SUB\n    r += 100\n  endloop\n"
            "endblock\n" +
            std::string(kIdle) + "SUB:\ngoto INSIDE\nloop 2\nINSIDE:\n  wait frames=1\n  r += 1\nendloop\nreturn\n"),
      0);
  // The first frame stops at the wait inside SUB.
  Frame();
  ScriptTask* t = Task("SYSTEM");
  EXPECT_EQ(t->mCallDepth, 1);
  EXPECT_EQ(t->mBlockDepth, 1);  // the label's 0 plus the caller's 1
  EXPECT_EQ(t->mLoopDepth, 2);   // the label's 1 plus the caller's 1
  // The second frame adds 1 in SUB, returns, and adds 100 in SYSTEM, for 101.
  Frame();
  EXPECT_EQ(LastCode(), 0u) << g_ErrorReportText;
  EXPECT_EQ(Int("r"), 101);
  EXPECT_EQ(t->mCallDepth, 0);
  EXPECT_EQ(t->mLoopDepth, 1);  // back in the idle loop
}

TEST_F(LanguageTest, LabelTestsAndEngineCommands) {
  // labelexists writes 1 or 0 into an integer or float variable. With do, the out-of-range arr(5)
  // reports no error; without do, nothing is stored. engineopt changes only options 1 and 97, and
  // turning the mouse off asks for the cursor to be hidden.
  ASSERT_EQ(Run("global int yes = -1\nglobal float no = -1\nglobal int arr(2) = 0",
                "labelexists label=\"SYSTEM_START\", var=yes, do\nlabelexists label=\"NOPE\", var=no, do\n"
                "labelexists label=\"SYSTEM_START\", var=arr(5), do\nlabelexists label=\"SYSTEM_START\", var=arr(1)\n"
                "engineopt opt1=0, opt97=7\ninput keyboard=0, joystick=1, mouse=0\n"),
            0u)
      << g_ErrorReportText;
  EXPECT_EQ(Int("yes"), 1);
  EXPECT_EQ(Float("no"), 0.0);
  EXPECT_EQ(Int("arr", 1), 0);  // without its third argument the test stores nothing
  EXPECT_EQ(g_EngineOptions[1], 0);
  EXPECT_EQ(g_EngineOptions[97], 7);
  // Option 100 was not named, so it keeps 1.
  EXPECT_EQ(g_EngineOptions[100], 1);
  EXPECT_EQ(g_KeyboardInputOn, 0);
  EXPECT_EQ(g_JoystickInputOn, 1);
  EXPECT_EQ(g_MouseInputOn, 0);
  EXPECT_EQ(g_CursorRequest, 2);  // the mouse went off: the cursor is hidden
  EXPECT_EQ(g_CursorShown, 0);
}

TEST_F(LanguageTest, VariableInspection) {
  // a(1, 1) is flat element 1 * 5 + 1 = 6, which is the index the integer search returns. 2.5 sits
  // at f(2). Searching s for "a" from 2 finds s(3). A failed search returns the element count, 2 x
  // 5 = 10.
  ASSERT_EQ(Run("global int r(12) = -1\nglobal str s(4) = \"\"\nglobal float f(3) = 0.5\nglobal int a(2, 5) = 3",
                "s(0) = \"b\x82\xa0z\"\ns(1) = \"a\"\ns(2) = \"c\"\ns(3) = \"a\"\nf(2) = 2.5\na(1, 1) = 7\n"
                "varinfo var=s(0), result=r(0), type\nvarinfo var=s(0), result=r(1), length\n"
                "varinfo var=a, result=r(2), dims\nvarinfo var=a, result=r(3), size2\n"
                "varinfo var=a, result=r(4), find, findint=7\nvarinfo var=f, result=r(5), find, findfloat=2.5\n"
                "varinfo var=s, result=r(6), find, findtext=\"a\", from=2\nvarinfo var=s, result=r(7), smallest\n"
                "varinfo var=s(0), result=r(8), charkind\nvarinfo var=a, result=r(9), find, findint=99\n"
                "varinfo var=s(0), result=r(10), more\n"),
            0u)
      << g_ErrorReportText;
  EXPECT_EQ(Int("r", 0), 3);
  EXPECT_EQ(Int("r", 1), 3);  // a double-byte character counts once
  EXPECT_EQ(Int("r", 2), 2);
  EXPECT_EQ(Int("r", 3), 5);
  EXPECT_EQ(Int("r", 4), 6);
  EXPECT_EQ(Int("r", 5), 2);
  EXPECT_EQ(Int("r", 6), 3);
  EXPECT_EQ(Int("r", 7), 1);  // the first of the equal smallest texts
  EXPECT_EQ(Int("r", 8), 1);
  EXPECT_EQ(Int("r", 9), 10);  // none equal: the element count
  EXPECT_EQ(Int("r", 10), 4);
  struct Bad {
    const char* body;
    uint32_t code;
  } bad[] = {
      {"varinfo var=s(1), result=r(0), charkind\ns(1) = \"\"\nvarinfo var=s(1), result=r(0), charkind", kErrEmptyText},
      {"varinfo var=r, result=r(0), length", kErrNotAString},
      {"varinfo var=r, result=s(0), type", kErrTextNumberMix},
  };
  // Each case runs in a fresh game with two integers r and two texts s of "x". charkind passes on
  // "x" and fails on the emptied s(1). length needs a text, and a text result variable cannot take
  // a number.
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.body);
    Restart();
    EXPECT_EQ(Run("global int r(2) = 0\nglobal str s(2) = \"x\"", c.body), c.code) << g_ErrorReportText;
  }
}

TEST_F(LanguageTest, ArgumentRangeChecksByType) {
  struct Case {
    uint8_t type;
    int64_t value;
    uint32_t code;
  };
  // Type 26 takes its upper bound from the window width, so 799 passes and 800 is out of range.
  g_Windows[0]->mWidth = 800;
  const Case cases[] = {
      {0, -99, 0},
      {1, 0, 0},
      {1, -1, kErrArgBelowMinimum},
      {2, 0, kErrArgBelowMinimum},
      {13, 0, kErrArgOutOfRange},
      {13, 256, 0},
      {3, 0x100000001ll, 0},
      {3, -1, kErrArgOutOfRange},
      {24, -1, 0},
      {24, 0xFFFFFF, 0},
      {24, 0x1000000, kErrArgNotColourOrNone},
      {25, 0xFFFFFF, 0},
      {25, -1, kErrArgNotColour},
      {26, 799, 0},
      {26, 800, kErrArgOutOfRange},
      {28, -1, kErrArgNegative},
      {28, 4, kErrArgTooLarge},
      {28, 3, 0},
      {17, 127, kErrArgOutOfRange},
      {17, 128, 0},
      {23, 8192, 0},
      {29, -5, 0},
  };
  for (const Case& c : cases) {
    int64_t lo, hi;
    // lo and hi are outputs that are not checked here; only the returned code is compared.
    EXPECT_EQ(CheckArgumentValue(c.type, c.value, lo, hi), c.code) << int(c.type) << " " << c.value;
  }
}

TEST_F(LanguageTest, AnArgumentAbsentFromTheInstructionIsNotGiven) {
  // The second wait names only ms (0: no wait); the first wait's frames must not count for it as well.
  ASSERT_EQ(
      Start(std::string("global int done = 0\nSYSTEM_START:\nwait frames=3, ms=5\nwait ms=0\ndone = 1\n") + kIdle), 0);
  // Each frame advances the clock by 5 ms, and done must be set by the fourth frame. A second wait
  // that took the first wait's frames=3 would need longer. The cap of 20 keeps the loop finite.
  int frames = 0;
  while (Int("done") == 0 && frames < 20) {
    clock_.Advance(5);
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 4);
}

// ---- script position tokens ----

const char kPositionGame[] =
    "global str pos = \"\"\nglobal int n = 0\nglobal int m = 0\nSYSTEM_START:\ncall SUB\n"
    "if $threadname == \"SYSTEM\"\n  thread name=\"again\", label=\"IDLE\", position=pos\nendif\n"
    "IDLE:\nloop\n  wait frames=1\nendloop\n"
    "SUB:\nloop 5\n  n += 1\n  if n == 2\n    getposition var=pos\n  endif\n  m += 1\n  wait frames=1\nendloop\n"
    "return\n";

TEST_F(LanguageTest, APositionTokenRoundTripsAndRestartsAThreadThere) {
  ASSERT_EQ(Start(kPositionGame), 0);
  // Two frames put SYSTEM inside SUB, on its second loop pass and one call deep.
  Frames(2);
  ScriptTask* t = Task("SYSTEM");
  ASSERT_EQ(t->mCallDepth, 1);
  // An arbitrary value, checked below to survive the round trip.
  t->mPositionValue = 0xCAFE;
  const std::string own = EncodeScriptPosition(*t);
  // The token starts with eight fixed bytes and ends with the script file's name.
  ASSERT_EQ(own.substr(0, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(own.substr(own.size() - 8), "main.qvs");
  // Decoding into a fresh task gives the same stacks and place.
  ObjectNode* node = CreateObjectNode(TaskRoot(), "copy", 0, 0);
  ScriptTask* copy = NewScriptTask(node);
  ASSERT_NE(copy, nullptr);
  // Decoding returns the number of characters it used, here the whole token. The call frame
  // returns to instruction 1, the one after call SUB, and the loop stands at pass 2 of 5.
  EXPECT_EQ(DecodeScriptPosition(own, copy), static_cast<int32_t>(own.size()));
  EXPECT_EQ(copy->mPc, t->mPc);
  EXPECT_EQ(copy->mPositionValue, 0xCAFEu);
  EXPECT_EQ(copy->mFileNumber, t->mFileNumber);
  EXPECT_EQ(copy->mCallDepth, 1);
  EXPECT_EQ(copy->mCalls[0]->returnPc, 1u);
  EXPECT_EQ(copy->mLoopDepth, 1);
  EXPECT_EQ(copy->mLoops[0]->counter, 2);
  EXPECT_EQ(copy->mLoops[0]->limit, 5);
  // Encoding the decoded task gives the same token back.
  EXPECT_EQ(EncodeScriptPosition(*copy), own);
  EndScriptTask(node);
  // The token stored inside the block decodes with the block open.
  ObjectNode* probeNode = CreateObjectNode(TaskRoot(), "probe", 0, 0);
  ScriptTask* probe = NewScriptTask(probeNode);
  ASSERT_NE(probe, nullptr);
  // pos was stored inside the if of pass 2, so decoding it opens one block.
  EXPECT_GT(DecodeScriptPosition(Text("pos"), probe), 0);
  EXPECT_EQ(probe->mBlockDepth, 1);
  EndScriptTask(probeNode);
  // SYSTEM ends its loop in frame 6 and starts a thread at the stored place: it runs iterations 2 (from after the
  // token) to 5, then returns through the decoded call frame to SYSTEM's code and idles.
  Frames(10);
  EXPECT_EQ(LastCode(), 0u) << g_ErrorReportText;
  // m is 5 passes in SYSTEM plus passes 2 to 5 in the thread, 9. The thread resumes after the n +=
  // 1 of pass 2, so n gains only passes 3 to 5, for 8.
  EXPECT_EQ(Int("m"), 9);
  EXPECT_EQ(Int("n"), 8);
  // The thread returns to SYSTEM's code, where $threadname is not SYSTEM, so it starts no thread
  // and idles.
  ScriptTask* again = Task("again");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->mCallDepth, 0);
  EXPECT_EQ(again->mLoopDepth, 1);
}

TEST_F(LanguageTest, DamagedPositionTokensAreRefused) {
  ASSERT_EQ(Start(std::string("SYSTEM_START:\n") + kIdle), 0);
  ScriptTask* t = Task("SYSTEM");
  const std::string good = EncodeScriptPosition(*t);
  ASSERT_GT(good.size(), 40u);
  const std::string header(good.substr(0, 8));
  struct Case {
    const char* name;
    std::string token;
    uint32_t code;
  };
  std::string badLetter = good;
  badLetter[9] = 'q';
  std::string deep = good;
  deep[8] = 'e';  // a block depth of 0x40
  deep[9] = 'a';
  std::string unknownFile = good.substr(0, good.size() - 8) + "NONE.qvs";
  std::string otherCase = good.substr(0, good.size() - 8) + "MAIN.QVS";
  std::string farPc = good;
  farPc.replace(good.size() - 8 - 8 - 8, 8, "aaaappaa");  // the program counter, before the name's length
  std::string longName = good.substr(0, good.size() - 16) + "aaaaaapp" + "main.qvs";
  // Tokens whose records claim depths beyond the records they make: the stacks, then SYSTEM's own place.
  auto letters = [](std::initializer_list<uint32_t> bytes) {
    std::string out;
    for (uint32_t b : bytes) out += {static_cast<char>('a' + (b >> 4)), static_cast<char>('a' + (b & 15))};
    return out;
  };
  // The rest of a good token, after the header and three empty depths of two letters each.
  const std::string place = good.substr(8 + 6);  // after the three empty depths
  const std::string word0 = letters({0, 0, 0, 0});
  // Each of these records claims more blocks or loops than the token has opened.
  const std::string callTooDeepInBlocks = header + letters({0, 1, 50, 0}) + word0 + word0 + letters({0}) + place;
  const std::string callTooDeepInLoops = header + letters({0, 1, 0, 5}) + word0 + word0 + letters({0}) + place;
  const std::string loopTooDeep = header + letters({0, 0, 1, 3}) + word0 + word0 + word0 + word0 + place;
  const std::string blockTooDeep = header + letters({1, 2}) + word0 + word0 + letters({0, 0}) + place;
  const Case cases[] = {
      {"a call returning to blocks that do not exist", callTooDeepInBlocks, kErrPositionToken},
      {"a call returning to loops that do not exist", callTooDeepInLoops, kErrPositionToken},
      {"a loop ending into blocks that do not exist", loopTooDeep, kErrPositionToken},
      {"a block exiting into loops that do not exist", blockTooDeep, kErrPositionToken},
      {"wrong header", "x" + good.substr(1), kErrPositionToken},
      {"a letter outside a..p", badLetter, kErrPositionToken},
      {"a depth of 64", deep, kErrPositionToken},
      {"cut after the header", header, kErrPositionToken},
      {"cut in a number", good.substr(0, 13), kErrPositionToken},
      {"cut in the name", good.substr(0, good.size() - 3), kErrPositionToken},
      {"a name longer than the token", longName, kErrPositionToken},
      {"a program counter beyond the file", farPc, kErrPositionToken},
      {"an unknown file", unknownFile, kErrPositionFile},
  };
  // Saved so that every refused token can be shown to leave the program counter and all three
  // stacks as they were.
  uint32_t pc = t->mPc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each decode starts with no abort and no report, so LastCode reads only its own refusal.
    ResetAbortForTests();
    g_ErrorReportText.clear();
    // A refusal returns 0. An unknown file name has its own code, and all other damage gets the
    // position-token code.
    EXPECT_EQ(DecodeScriptPosition(c.token, t, "thread"), 0);
    EXPECT_EQ(LastCode(), c.code) << g_ErrorReportText;
    EXPECT_EQ(t->mPc, pc);  // nothing of the task changed
    EXPECT_EQ(t->mBlockDepth, 0);
    EXPECT_EQ(t->mCallDepth, 0);
    EXPECT_EQ(t->mLoopDepth, 0);
  }
  ResetAbortForTests();
  // File names are matched without regard to case.
  EXPECT_EQ(DecodeScriptPosition(otherCase, t), static_cast<int32_t>(otherCase.size()));
  // An empty token or a null task returns -1 rather than 0.
  EXPECT_EQ(DecodeScriptPosition("", t), -1);
  EXPECT_EQ(DecodeScriptPosition(good, nullptr), -1);
}

}  // namespace

namespace {

TEST_F(LanguageTest, JumpsToComputedLabelsAndLabelsInOtherFiles) {
  // where becomes "TWO", so goto (where) skips r = 99. r gets 2, then FAR in the other file
  // returns 5 * 10 = 50, giving 52, and SYSTEM is back in file 0.
  ASSERT_EQ(Start({{"main.qvs",
                    "global str where = \"\"\nglobal int r = 0\nSYSTEM_START:\nwhere = \"TW\" + \"O\"\n"
                    "goto (where)\nr = 99\nTWO:\nr += 2\ncall FAR i1=5\nr += $result(0)\n" +
                        std::string(kIdle)},
                   {"far.qvs", "FAR:\nreturn i1=$param(0) * 10\n"}}),
            0);
  Frame();
  EXPECT_EQ(LastCode(), 0u) << g_ErrorReportText;
  EXPECT_EQ(Int("r"), 52);
  EXPECT_EQ(Task("SYSTEM")->mFileNumber, 0);
}

TEST_F(LanguageTest, TheProjectionCommandFillsElementsThirtyOneToThirtyFour) {
  // The inputs set here are the ones the four outputs use. fv(31) and fv(32) are computed, while
  // fv(33) and fv(34) take the values of fv(16) and fv(17).
  ASSERT_EQ(Run("global int iv(8) = 0\nglobal float fv(35) = 0\nglobal int small(33) = 0\nglobal str txt(40) = \"\"",
                "iv(7) = 1\nfv(13) = 10\nfv(18) = 2\nfv(16) = 50\nfv(14) = 4\nfv(19) = 1\nfv(17) = 20\n"
                "project ints=iv, floats=fv\n"),
            0u)
      << g_ErrorReportText;
  EXPECT_DOUBLE_EQ(Float("fv", 31), 9.0);  // 10 - 2 * 50 / 100
  EXPECT_DOUBLE_EQ(Float("fv", 32), 3.8);  // 4 - 1 * 20 / 100
  EXPECT_DOUBLE_EQ(Float("fv", 33), 50.0);
  EXPECT_DOUBLE_EQ(Float("fv", 34), 20.0);
  Restart();
  // The other branch, with every value 0 but a few: the scale and the power terms are 1.
  ASSERT_EQ(Run("global int iv(8) = 0\nglobal float fv(35) = 0\nglobal int out(35) = 0",
                "iv(5) = 11\nfv(6) = 100\nfv(20) = 100\nfv(21) = 100\nfv(16) = 40\nproject ints=iv, floats=fv\n"
                "@out = 0\nproject ints=iv, floats=out\n"),
            0u)
      << g_ErrorReportText;
  EXPECT_DOUBLE_EQ(Float("fv", 31), 105.5);  // 100 * 1 + 11 * 0.5
  EXPECT_DOUBLE_EQ(Float("fv", 33), 40.0);
  EXPECT_EQ(Int("out", 31), 5);  // from an integer array of zeros: 11 * 0.5, truncated toward zero
  Restart();
  // floats must name a number array, so a text array is refused.
  EXPECT_EQ(Run("global int iv(8) = 0\nglobal str txt(40) = \"\"", "project ints=iv, floats=txt"), kErrTextNumberMix);
}

}  // namespace

namespace {

TEST_F(LanguageTest, AllocatingElementsKeepsTheTypeAndClearsThem) {
  // Starts with s holding 3 texts and n holding 2 integers of 4.
  ASSERT_EQ(Run("global str s(3) = \"abc\"\nglobal int n(2) = 4", ""), 0u);
  // Reallocating keeps s a text variable and clears every element, the new ones included.
  ASSERT_EQ(AllocateVariableElements(VarId("s"), 5), 0);
  EXPECT_EQ(Variable(VarId("s"))->mCount, 5);
  EXPECT_EQ(Text("s", 4), "");
  EXPECT_EQ(StoreVariableString(VarId("s"), 4, "xy", 2), 0);
  EXPECT_EQ(Text("s", 4), "xy");
  // n shrinks to 3 elements, all 0, so element 3 is past the end and the store returns -1.
  ASSERT_EQ(AllocateVariableElements(VarId("n"), 3), 0);
  EXPECT_EQ(Int("n", 0), 0);
  EXPECT_EQ(StoreVariableNumber(VarId("n"), 3, 1), -1);
  // 4,000,001 is one past the 4,000,000 elements that a declaration may make, and the refusal is
  // reported.
  EXPECT_EQ(AllocateVariableElements(VarId("n"), 4000001), -1);
  EXPECT_EQ(LastCode(), kErrTooManyElements);
}

}  // namespace
