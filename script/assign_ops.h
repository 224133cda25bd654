// The assignment operators on variable elements: nine integer and nine float entries (set, add, subtract,
// multiply, divide, remainder, and, or, exclusive or). An element index outside the variable changes nothing.
#pragma once

#include <cstdint>

using AssignIntOp = void (*)(uint32_t id, int64_t k, int64_t value);
using AssignFloatOp = void (*)(uint32_t id, int64_t k, double value);

constexpr uint8_t kAssignOpCount = 9;

// Entries 0..8 are ints[op], entries 9..17 floats[op].
struct AssignOpTable {
  AssignIntOp ints[kAssignOpCount];
  AssignFloatOp floats[kAssignOpCount];
};
extern AssignOpTable g_AssignOpTable;
void InitAssignOpTable();

// The integer operator on plain values (integer arithmetic wraps; a divisor of 0 leaves the value; an unknown
// operator leaves it too).
int64_t ApplyAssignOp(uint8_t op, int64_t current, int64_t value);
double ApplyAssignOpFloat(uint8_t op, double current, double value);
