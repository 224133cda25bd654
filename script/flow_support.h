// Helpers shared by the control-flow, call and variable commands: the current instruction's records, labels, the
// stack limits.
#pragma once

#include <cstdint>

struct ScriptTask;

// The record at `position` (1-based) of the current instruction; false after reporting a damaged file.
bool InstructionRecord(uint32_t position, const uint8_t*& record);
// Reports the current script file as damaged; -1.
int32_t DamagedInstruction();
// Evaluates a record's expression with the integer evaluator of its type; false after a report.
bool EvalRecordInt(const uint8_t* record, int64_t& value);
// The label that a record's text names (evaluated as a text of the given type); -1 after reporting 108180.
int32_t LabelOfRecord(const uint8_t* record, uint8_t type);
// The label that a text names; -1 after reporting 108180.
int32_t LabelOfText(const char* text);
// Reports 101600 naming a command; -1.
int32_t TooDeep(uint8_t slot);
// Makes the block records below `blocks` and the loop records below `loops`; false after a report.
bool EnsureRecords(ScriptTask& task, int blocks, int loops);
// Puts a task at a label: its file (loaded when needed) and command. 0, or -1 after a report.
int PlaceAtLabel(ScriptTask& task, int32_t label);
// The result of a store that may fail quietly (outside the variable) or with a report: 0, or -1 when a report
// stopped the engine.
int32_t AfterStore(int storeResult);
