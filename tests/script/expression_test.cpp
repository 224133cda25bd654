// The expression evaluator: one table of (expression, mode) -> value or engine error, over variables of a started
// game, and the evaluator's own bounds on hand-made token streams.
#include "script/expression.h"

#include <cmath>
#include <limits>

#include "script/script_errors.h"
#include "tests/script/script_fixture.h"
#include "tools/qvmake/expr_compiler.h"

namespace {

// Chooses the evaluator entry point that Eval calls and the Expected field it fills. kI and kFI
// write i, kF and kIF write f, and kT and kTF write text. The traces print a mode as its number,
// so kI shows as 0 and kTF as 5.
enum Mode { kI, kF, kFI, kIF, kT, kTF };

// Holds one slot per result kind. Eval writes only the slot of its mode, so the others keep 0 or
// an empty text.
struct Expected {
  int64_t i = 0;
  double f = 0;
  std::string text;
};

// Every test gets a started game with four globals: a (3 by 4 integers, all 0), g (two floats of
// 1.5), s (two texts "abc") and k = 5. SYSTEM idles a frame at a time, so these variables stay
// alive between evaluations.
class ExpressionTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(Start("global int a(3, 4) = 0\nglobal float g(2) = 1.5\nglobal str s(2) = \"abc\"\n"
                    "global int k = 5\nSYSTEM_START:\nloop\nwait frames=1\nendloop\n"),
              0);
    // Flat element 6 of a(3, 4) is a(1, 2), since 1 * 4 + 2 = 6. The table reads it back as 66,
    // and the reference of a(1, 2) carries the same 6.
    StoreVariableNumber(VarId("a"), 6, 66);
  }

  // Compiles with the tool-side expression compiler. The lookup knows only a, g, s and k, so any
  // other name fails the compile. That failure is recorded by the test while the partial stream is
  // still returned.
  std::vector<uint8_t> Tokens(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    auto lookup = [this](const std::string& name, ExprVariable& v) {
      if (name != "a" && name != "g" && name != "s" && name != "k") return false;
      v.id = VarId(name);
      // These are the type codes the compiler takes: 2 for the float g, 3 for the text s and 1 for
      // the integers a and k. They must agree with the globals declared in SetUp.
      v.type = name == "g" ? 2 : (name == "s" ? 3 : 1);
      return true;
    };
    EXPECT_TRUE(CompileExpression(text, lookup, out, error)) << text << ": " << error;
    return out;
  }

  // Evaluates in a mode; the engine error it reported (0 for none).
  uint32_t Eval(const std::vector<uint8_t>& t, Mode mode, Expected& out) {
    // The code is read back from the report text, so both the text and the abort flag are cleared
    // first. Otherwise a failure left by an earlier case would be reported again.
    g_ErrorReportText.clear();
    ResetAbortForTests();
    const uint8_t* p = t.data();
    uint32_t n = static_cast<uint32_t>(t.size());
    char text[kTextBufferSize];
    switch (mode) {
      case kI: out.i = EvalIntExpr(p, n); break;
      case kF: out.f = EvalFloatExpr(p, n); break;
      case kFI: out.i = EvalFloatExprAsInt(p, n); break;
      case kIF: out.f = EvalIntExprAsFloat(p, n); break;
      // The text evaluators fill the buffer and return a length that bounds the assign. A number
      // result gives an empty text.
      case kT: out.text.assign(text, EvalExprAsText(text, p, n)); break;
      case kTF: out.text.assign(text, EvalFloatExprAsText(text, p, n)); break;
    }
    // The report is parsed only when the evaluator flagged a failure. A clean run returns 0
    // whatever the report text holds.
    return g_EvalFailed ? ReportedCode(g_ErrorReportText) : 0;
  }
};

// Both integer overflows in the table wrap to this value: -9223372036854775808 / -1 and
// 9223372036854775807 + 1.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST_F(ExpressionTest, ValuesAndErrorsByMode) {
  struct Case {
    std::string expr;
    Mode mode;
    int64_t i;
    double f;
    std::string text;
    uint32_t code;
  };
  // 2047 + 2048 = 4,095 bytes still fit the text slot. 2048 + 2048 = 4,096 do not, so that
  // concatenation keeps its left operand.
  const std::string a2047(2047, 'a'), b2048(2048, 'b');
  const Case cases[] = {
      // Division and remainder by 0, on both sides.
      {"7 / 0", kI, 0, 0, "", 0},
      {"7.5 / 0", kF, 0, 0.0, "", 0},
      {"7 % 0", kI, 0, 0, "", 0},
      {"7 % 2", kI, 1, 0, "", 0},
      {"7.5 % 2", kF, 0, 7.5, "", 0},  // '%' on the float side leaves the left operand
      {"-9223372036854775808 / -1", kI, kMin, 0, "", 0},
      {"-9223372036854775808 % -1", kI, 0, 0, "", 0},
      {"9223372036854775807 + 1", kI, kMin, 0, "", 0},
      {"-7 / 2", kI, -3, 0, "", 0},
      // Sides: a float literal on the integer side is truncated; results convert.
      {"2.9", kI, 2, 0, "", 0},
      {"2.5 > 2", kI, 0, 0, "", 0},
      {"2.5 > 2", kF, 0, 1.0, "", 0},
      {"2.9 + 0.2", kFI, 3, 0, "", 0},
      {"-2.9", kFI, -2, 0, "", 0},
      {"7", kIF, 0, 7.0, "", 0},
      {"6.9 & 3", kF, 0, 6.9, "", 0},
      {"6 & 3 | 8 ^ 1", kI, 11, 0, "", 0},
      {"2 && 0 || 3", kI, 1, 0, "", 0},
      {"0.5 && 1", kF, 0, 1.0, "", 0},
      {"3 >= 3 && 2 <= 1", kI, 0, 0, "", 0},
      // Texts.
      {"\"ab\" + \"cd\"", kT, 0, 0, "abcd", 0},
      {"\"" + a2047 + "\" + \"" + b2048 + "\"", kT, 0, 0, a2047 + b2048, 0},  // 4,095 bytes fit
      {"\"" + b2048 + "\" + \"" + b2048 + "\"", kT, 0, 0, b2048, 0},          // 4,096 do not: left stays
      {"\"x\" + 1", kT, 0, 0, "", kErrStringWithNumber},
      {"1 + \"x\"", kI, 0, 0, "", kErrStringWithNumber},
      {"\"a\" == \"a\"", kI, 1, 0, "", 0},
      {"\"a\" != \"ab\"", kI, 1, 0, "", 0},
      {"\"a\" == 1", kI, 0, 0, "", kErrStringWithNumber},
      {"\"a\" - \"b\"", kI, 0, 0, "", kErrStringWithNumber},
      {"5", kT, 0, 0, "", 0},  // a number result leaves the text empty
      {"str(5) + \"!\"", kT, 0, 0, "5!", 0},
      {"str(2.5)", kTF, 0, 0, "2.500000", 0},
      {"str(-9223372036854775808)", kT, 0, 0, "-9223372036854775808", 0},
      // 'i' conversions.
      {"num(\"0x1F\")", kI, 31, 0, "", 0},
      {"num(\"0xffh\")", kI, 255, 0, "", 0},
      {"num(\"12.9\")", kI, 12, 0, "", 0},
      {"num(\"12.9\")", kF, 0, 12.9, "", 0},
      {"num(\"-42\")", kI, -42, 0, "", 0},
      {"num(\"1e5\")", kI, 0, 0, "", kErrNotANumber},
      {"num(\"\x82\xa0\")", kI, 0, 0, "", kErrNotANumber},
      {"num(7)", kI, 7, 0, "", 0},
      // Escapes; a Shift-JIS trail byte that equals a backslash is not an escape.
      {"\"a\\qb\"", kT, 0, 0, "aqb", 0},
      {"\"a\\\\b\\n\\t\"", kT, 0, 0, "a\\b\n\t", 0},
      {"\"\x83\\\"", kT, 0, 0, "\x83\\", 0},
      {"'c:\\dir\\'", kT, 0, 0, "c:dir\\", 0},
      // Variables and indices.
      {"a(1, 2)", kI, 66, 0, "", 0},
      {"a(1, 2) * 2.5", kF, 0, 165.0, "", 0},
      {"a(2, 3)", kI, 0, 0, "", 0},
      {"a(3, 0)", kI, 0, 0, "", kErrIndexOutOfRange},
      {"a(0, 4)", kI, 0, 0, "", kErrIndexOutOfRange},
      {"a(-1, 0)", kI, 0, 0, "", kErrIndexOutOfRange},
      {"a(4294967297, 2)", kI, 66, 0, "", 0},  // indices are tested by their low 32 bits
      {"a(\"x\", 0)", kI, 0, 0, "", kErrStringWithNumber},
      {"a(1.9, 2.9)", kF, 0, 66.0, "", 0},  // indices are integers whatever the mode
      {"g(1) + 1", kF, 0, 2.5, "", 0},
      {"g(1) + 1", kI, 2, 0, "", 0},
      {"s(1) + \"d\"", kT, 0, 0, "abcd", 0},
      {"k + s(0)", kI, 0, 0, "", kErrStringWithNumber},
      // Reference values and the system arrays over another variable.
      {"$50(#a(1, 2))", kI, 66, 0, "", 0},
      {"$50(#a, 1, 2)", kI, 66, 0, "", 0},
      {"$50(#a, 1)", kI, 0, 0, "", kErrIndexCount},
      {"$50(#a, 3, 0)", kI, 0, 0, "", kErrIndexOutOfRange},
      {"$51(#g(1))", kF, 0, 1.5, "", 0},
      {"$52(#s(0))", kT, 0, 0, "abc", 0},
      {"$70(#a / 4294967296)", kI, 1, 0, "", 0},
      {"$10", kF, 0, 3.141592653589793, "", 0},
      {"$49", kI, 999, 0, "", 0},
      {"$127(65)", kT, 0, 0, "A", 0},
  };
  for (const Case& c : cases) {
    // The long-text cases run past 4,000 characters, so the trace shows only the first 60 plus the
    // mode number.
    SCOPED_TRACE(c.expr.substr(0, 60) + " mode " + std::to_string(c.mode));
    Expected got;
    uint32_t code = Eval(Tokens(c.expr), c.mode, got);
    EXPECT_EQ(code, c.code) << g_ErrorReportText;
    // A failing case must also abort the game, and its values are not compared.
    if (c.code) {
      EXPECT_TRUE(Aborted());
      continue;
    }
    // Only the field filled by the mode is compared. Doubles are compared to within a few units in
    // the last place.
    switch (c.mode) {
      case kI:
      case kFI: EXPECT_EQ(got.i, c.i); break;
      case kF:
      case kIF: EXPECT_DOUBLE_EQ(got.f, c.f); break;
      default: EXPECT_EQ(got.text, c.text); break;
    }
  }
  // A reference expression yields the variable id in the high 32 bits and the flat element in the
  // low ones. For a(1, 2) that is VarId("a") << 32 plus 6.
  Expected ref;
  ASSERT_EQ(Eval(Tokens("#a(1, 2)"), kI, ref), 0u);
  EXPECT_EQ(ref.i, (static_cast<int64_t>(VarId("a")) << 32) + 6);
}

TEST_F(ExpressionTest, BoundsOfTheEvaluatorOnHandMadeTokens) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tokens;
  };
  std::vector<uint8_t> deep, strings, nested, longText, open;
  // 1,025 integer pushes, one more than the 1,024 shown to pass at the end of this test.
  for (int i = 0; i < 1025; ++i) AppendIntToken(deep, 1);
  // 1,024 texts, one more than the 1,023 that pass below.
  for (int i = 0; i < 1024; ++i) AppendTextToken(strings, "x");
  // Forty variable tokens, each opening an index list that is never closed.
  for (int i = 0; i < 40; ++i) AppendVarToken(nested, 'V', VarId("a"));
  // 4,096 bytes, one more than the 4,095 that a text slot holds in the table test.
  AppendTextToken(longText, std::string(4096, 'z'));
  AppendRawToken(open, 'M', {'"', 'a', 'b'});
  // A two-byte stream that stops inside a token header.
  std::vector<uint8_t> shortPayload, cutHeader{'B', 1}, noOperand, closeAlone, unknown, tooManyIndices, bigIndex;
  AppendRawToken(shortPayload, 'I', {1, 2});
  AppendOpToken(noOperand, '+');
  AppendOpToken(closeAlone, ')');
  AppendOpToken(unknown, 'Q');
  // A variable token followed by ten integer indices and a close.
  AppendVarToken(tooManyIndices, 'V', VarId("a"));
  for (int i = 0; i < 10; ++i) AppendIntToken(tooManyIndices, 0);
  AppendOpToken(tooManyIndices, ')');
  // A four-byte stream whose token claims a payload reaching past the end of the expression.
  std::vector<uint8_t> payloadPastEnd{'B', 9, 0, 1};
  const Case cases[] = {
      {"a stack of 1,025 entries", deep},
      {"1,024 texts", strings},
      {"40 open indices", nested},
      {"a text longer than its slot", longText},
      {"a text without its end", open},
      {"a payload shorter than its operand", shortPayload},
      {"a token header cut short", cutHeader},
      {"a payload past the expression", payloadPastEnd},
      {"an operator without operands", noOperand},
      {"a close without an open index", closeAlone},
      {"ten indices", tooManyIndices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every malformed stream must be refused the same way, whichever evaluator reads it.
    for (Mode m : {kI, kF, kT}) {
      Expected got;
      EXPECT_EQ(Eval(c.tokens, m, got), kErrBadExpression) << g_ErrorReportText;
      EXPECT_TRUE(Aborted());
    }
  }
  // The unknown operator reports its own code instead of the general one. The report names it by
  // its byte value, and 'Q' is 81.
  Expected got;
  EXPECT_EQ(Eval(unknown, kI, got), kErrUnknownOperator);
  EXPECT_NE(g_ErrorReportText.find("operator 81 "), std::string::npos) << g_ErrorReportText;
  std::vector<uint8_t> missingVar;
  // No variable of the started game has this id.
  AppendVarToken(missingVar, 'H', 0x7FFFFFFF);
  EXPECT_EQ(Eval(missingVar, kI, got), kErrNoSuchVariable);
  // 1,024 pushes and 1,023 texts are within bounds.
  std::vector<uint8_t> full, texts;
  for (int i = 0; i < 1024; ++i) AppendIntToken(full, 1);
  for (int i = 0; i < 1023; ++i) AppendTextToken(texts, "x");
  EXPECT_EQ(Eval(full, kI, got), 0u);
  EXPECT_EQ(Eval(texts, kT, got), 0u);
  // With 1,023 texts the evaluation succeeds and the result is still the text "x".
  EXPECT_EQ(got.text, "x");
}

// Each evaluation starts from an empty stack. An empty stream returns 0 or an empty text, whatever
// the previous call left.
TEST_F(ExpressionTest, EachEvaluationStartsClean) {
  Expected got;
  ASSERT_EQ(Eval(Tokens("\"leftover\""), kT, got), 0u);
  EXPECT_EQ(Eval({}, kT, got), 0u);  // entry 0 cleared: no text survives from before
  EXPECT_EQ(got.text, "");
  ASSERT_EQ(Eval(Tokens("41.5"), kF, got), 0u);
  EXPECT_EQ(Eval({}, kF, got), 0u);
  EXPECT_EQ(got.f, 0.0);
  // Every push sets both sides: an integer literal read as a float, a float literal read as an integer.
  EXPECT_EQ(Eval(Tokens("5"), kF, got), 0u);
  EXPECT_EQ(got.f, 5.0);
  EXPECT_EQ(Eval(Tokens("5.75"), kI, got), 0u);
  EXPECT_EQ(got.i, 5);
}

TEST_F(ExpressionTest, TheReferenceOnlySwitchRecordsWithoutReadingOrChecking) {
  // While the switch is on, the evaluator records the reference in g_LastRef instead of reading
  // it. So a(7, 9), outside the 3 by 4 shape, reports nothing, and the element stays -1.
  g_ReferenceOnly = true;
  Expected got;
  EXPECT_EQ(Eval(Tokens("a(7, 9)"), kI, got), 0u);  // out of range: no report
  // The switch is turned off at once, so the checks below and later evaluations run with reading
  // and checking back on.
  g_ReferenceOnly = false;
  EXPECT_EQ(g_LastRef.id, VarId("a"));
  EXPECT_EQ(g_LastRef.element, -1);
  ASSERT_EQ(g_LastRef.indexCount, 2);
  EXPECT_EQ(g_LastRef.indices[0], 7);
  EXPECT_EQ(g_LastRef.indices[1], 9);
  g_ReferenceOnly = true;
  // Indices are still evaluated by reading: k - 4 = 1 and a(1, 2) - 64 = 2. So the recorded
  // element is 1 * 4 + 2 = 6.
  EXPECT_EQ(Eval(Tokens("a(k - 4, a(1, 2) - 64)"), kI, got), 0u);  // inner references are read
  g_ReferenceOnly = false;
  EXPECT_EQ(g_LastRef.element, 6);
  // With the switch off, a bare @a still records its reference, marked as bare.
  EXPECT_EQ(Eval(Tokens("@a"), kI, got), 0u);
  EXPECT_EQ(g_LastRef.bare, 1);
}

}  // namespace
