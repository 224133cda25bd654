// The expression evaluator: compiled expressions are postfix token lists (u8 code, u16 payload length, payload)
// that one interpreter loop runs over a value stack, dispatching each token through the 256-entry operator table.
// The typed entry points fix the arithmetic (integer or floating point) and the form of the result.
#pragma once

#include <cstdint>

#include "script/compiled_format.h"

constexpr int kEvalStackSize = 1024;
constexpr int kStringSlots = 1023;  // slots 1..1023
constexpr int kTextBufferSize = 4096;
constexpr int kMaxIndexLevels = 32;

enum EvalMode : uint8_t { kModeInt = 1, kModeFloat = 2, kModeTextInt = 3, kModeTextFloat = 4 };

struct StackEntry {
  int64_t i;
  double f;
  uint16_t tag;  // 0 a number, else the string slot
};

// The last variable reference that an evaluation met (argument fetch and the assignment commands read it).
struct VariableRef {
  uint32_t id = 0;
  int64_t element = 0;  // -1 when a reference-only index lay outside the variable
  uint8_t kind = 0;
  uint8_t bare = 0;  // the whole variable ('v')
  uint8_t indexCount = 0;
  int64_t indices[qbn::kMaxDimensions] = {};
};

extern VariableRef g_LastRef;
// Set while an assignment target or a declaration is evaluated: variable tokens outside any index only record
// their reference, and the indices of that reference are taken without range check.
extern bool g_ReferenceOnly;
// Set when the last evaluation stopped after a report (or, in the load-time table, at a variable operator).
extern bool g_EvalFailed;
extern bool g_EvalUnresolvable;

// Typed entry points.
int64_t EvalIntExpr(const uint8_t* expr, uint32_t length);
int64_t EvalFloatExprAsInt(const uint8_t* expr, uint32_t length);
double EvalIntExprAsFloat(const uint8_t* expr, uint32_t length);
double EvalFloatExpr(const uint8_t* expr, uint32_t length);
// Text results into a buffer of kTextBufferSize bytes; the text's length (0 for a number result).
uint32_t EvalExprAsText(char* out, const uint8_t* expr, uint32_t length);
uint32_t EvalFloatExprAsText(char* out, const uint8_t* expr, uint32_t length);
// The shared loop in a mode; the result is entry 0 of the stack.
void EvalExpression(const uint8_t* expr, uint32_t length, uint8_t mode);
const StackEntry& EvalResult();

using IntEvalFn = int64_t (*)(const uint8_t*, uint32_t);
using FloatEvalFn = double (*)(const uint8_t*, uint32_t);
using TextEvalFn = uint32_t (*)(char*, const uint8_t*, uint32_t);
// Four families by expression type 1..4 (entry 0 unused; a type outside 1..4 is read as 1).
struct ExprEvaluatorTable {
  IntEvalFn intResult[5];
  FloatEvalFn floatResult[5];
  FloatEvalFn alwaysFloat[5];
  TextEvalFn textResult[5];
};
extern ExprEvaluatorTable g_ExprEvaluators;
void InitExprEvaluatorTable();
inline uint8_t ExprTypeIndex(uint8_t type) { return type >= 1 && type <= 4 ? type : 1; }
inline int64_t EvalIntByType(uint8_t type, const uint8_t* e, uint32_t n) {
  return g_ExprEvaluators.intResult[ExprTypeIndex(type)](e, n);
}
inline double EvalFloatByType(uint8_t type, const uint8_t* e, uint32_t n) {
  return g_ExprEvaluators.floatResult[ExprTypeIndex(type)](e, n);
}
inline double EvalAlwaysFloatByType(uint8_t type, const uint8_t* e, uint32_t n) {
  return g_ExprEvaluators.alwaysFloat[ExprTypeIndex(type)](e, n);
}
inline uint32_t EvalTextByType(uint8_t type, char* out, const uint8_t* e, uint32_t n) {
  return g_ExprEvaluators.textResult[ExprTypeIndex(type)](out, e, n);
}

// Variant 1: the run-time operator table; variant 0: the load-time table, in which the variable operators mark the
// evaluation unresolvable and stop it.
void InitOperatorTable(int variant);

// 'i' conversion of a text: 0 and the value, or -1 when the text is not a number.
int ParseNumberText(const char* text, uint32_t length, bool floatSide, int64_t& i, double& f);

// Frees the string slots (tests).
void FreeEvaluatorForTests();
