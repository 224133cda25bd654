// The command argument area: FetchCommandArgs turns the argument records of the running instruction into values,
// by the kind that the command list declares for each argument, and range-checks numbers by the argument's check
// type. Handlers then read the area by argument id.
#pragma once

#include <cstdint>

#include "script/compiled_format.h"

constexpr int kArgPositions = 256;  // positions 1..255

extern uint8_t g_ArgGiven[qbn::kMaxArgumentIds];  // by id: 0 absent, else its position (1-based)
extern uint8_t g_ArgCount;
// By position.
extern uint8_t g_ArgId[kArgPositions];
extern uint8_t g_ArgExprType[kArgPositions];
extern uint8_t g_ArgOperator[kArgPositions];  // ValueMode
extern uint32_t g_ArgExprLength[kArgPositions];
extern uint32_t g_ArgExprOffset[kArgPositions];
extern int64_t g_ArgInt[kArgPositions];
extern char* g_ArgText[kArgPositions];  // 4,096 bytes each, made on first use
extern const uint8_t* g_ArgRawExpr[kArgPositions];
extern uint32_t g_ArgVariable[kArgPositions];
extern int64_t g_ArgElementIndex[kArgPositions];
extern uint8_t g_ArgIsVariableRef[kArgPositions];

// 0 when every argument was evaluated and passed its check; -1 after a report (a range error, a damaged record, or
// an evaluation that reported an error: the handler then stops instead of going on with a value it cannot trust).
int FetchCommandArgs(uint8_t slot);
// The same, but texts are always evaluated by the text evaluator of type 3 (the call's label record carries the
// label index in its type byte).
int FetchCallArgs(uint8_t slot);

// Handler side, by argument id.
inline bool ArgGiven(int id) { return g_ArgGiven[id] != 0; }
inline int64_t ArgInt(int id) { return g_ArgInt[g_ArgGiven[id]]; }
inline const char* ArgText(int id) { return g_ArgText[g_ArgGiven[id]] ? g_ArgText[g_ArgGiven[id]] : ""; }
inline uint8_t ArgMode(int id) { return g_ArgOperator[g_ArgGiven[id]]; }

// The raw expression of a given argument id: its bytes inside the current file's expression section, checked
// against it. False after reporting a damaged record.
bool ArgExpression(int id, const uint8_t*& expr, uint32_t& length, uint8_t& type);
// Evaluates a given raw argument as the reference to one element (the reference-only switch: no index range
// check, an element outside the variable gives -1). False after a report.
bool ArgReference(int id, uint32_t& variable, int64_t& element);

// Range check of one value by check type: 0 passed, else the error code (101000, 101010, ...).
uint32_t CheckArgumentValue(uint8_t checkType, int64_t value, int64_t& minimum, int64_t& maximum);

void FreeArgumentsForTests();
