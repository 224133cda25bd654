// The command argument area: FetchCommandArgs turns the argument records of the running instruction into values,
// by the kind that the command list declares for each argument, and range-checks numbers by the argument's check
// type. The handler then reads its arguments by the names of the command table (script/command_defs.h):
//
//   constexpr cmd::TextArg kFile = cmd::Text(kSlotCg, "file");
//   CommandArgs args;
//   if (FetchCommandArgs(kSlotCg, args) != 0) return -1;
//   if (args.Given(kFile)) Load(args.Text(kFile));
#pragma once

#include <cstdint>

#include "script/command_defs.h"
#include "script/compiled_format.h"

constexpr int kArgPositions = 256;  // positions 1..255

// What one argument record of the instruction holds, by position.
struct ArgPosition {
  uint8_t id;
  uint8_t exprType;
  uint8_t mode;  // ValueMode
  uint32_t exprLength;
  uint32_t exprOffset;
  int64_t value;           // a number argument's value
  char* text;              // a text argument's value (one of the shared text buffers)
  const uint8_t* rawExpr;  // a raw argument's expression
  uint32_t variable;       // the variable a number or text expression named last
  int64_t elementIndex;    // and its element
  uint8_t isVariableRef;   // the expression was that bare variable
};

// The arguments of one instruction. Only `given` and `count` are cleared by the fetch; a position is valid when an
// id points at it. Text values live in buffers shared by every fetch (4,096 bytes each, made on first use), so a
// handler reads them before the next fetch.
struct CommandArgs {
  uint8_t given[qbn::kMaxArgumentIds];  // by id: 0 absent, else its position (1-based)
  uint8_t count;
  ArgPosition at[kArgPositions];

  bool Given(cmd::NumberArg a) const { return given[a.id] != 0; }
  bool Given(cmd::TextArg a) const { return given[a.id] != 0; }
  bool Given(cmd::RawArg a) const { return given[a.id] != 0; }
  int64_t Int(cmd::NumberArg a) const { return at[given[a.id]].value; }
  uint8_t Mode(cmd::NumberArg a) const { return at[given[a.id]].mode; }
  const char* Text(cmd::TextArg a) const {
    const char* t = given[a.id] ? at[given[a.id]].text : nullptr;
    return t ? t : "";
  }
  // The raw expression of a given argument: its bytes inside the current file's expression section, checked
  // against it. False after reporting a damaged record.
  bool Expression(cmd::RawArg a, const uint8_t*& expr, uint32_t& length, uint8_t& type) const;
  // Evaluates a given raw argument as the reference to one element (the reference-only switch: no index range
  // check, an element outside the variable gives -1). False after a report.
  bool Reference(cmd::RawArg a, uint32_t& variable, int64_t& element) const;

  // The same by bare id, for handlers that walk a numbered family (call parameters, option bytes).
  bool GivenId(uint8_t id) const { return id < qbn::kMaxArgumentIds && given[id] != 0; }
  int64_t IntId(uint8_t id) const { return at[given[id]].value; }
  const char* TextId(uint8_t id) const {
    const char* t = given[id] ? at[given[id]].text : nullptr;
    return t ? t : "";
  }
  bool ExpressionId(uint8_t id, const uint8_t*& expr, uint32_t& length, uint8_t& type) const;
};

// 0 when every argument was evaluated and passed its check; -1 after a report (a range error, a damaged record, or
// an evaluation that reported an error: the handler then stops instead of going on with a value it cannot trust).
int FetchCommandArgs(uint8_t slot, CommandArgs& args);
// The same, but texts are always evaluated by the text evaluator of type 3 (the call's label record carries the
// label index in its type byte).
int FetchCallArgs(uint8_t slot, CommandArgs& args);

// Range check of one value by check type: 0 passed, else the error code (101000, 101010, ...).
uint32_t CheckArgumentValue(uint8_t checkType, int64_t value, int64_t& minimum, int64_t& maximum);

void FreeArgumentsForTests();
