/*
 * Fills the table of assignment operators on script variable elements and holds the arithmetic
 * behind it. Each table entry is an IntOp or FloatOp instance for one operator. When the variable
 * exists, has the entry's type and holds index k, the entry replaces that element with
 * ApplyAssignOp or ApplyAssignOpFloat of the old value and the given one. g_init fills the table
 * once during static initialization, and InitAssignOpTable can fill it again.
 */
#include "script/assign_ops.h"

#include "base/checked_int.h"
#include "script/compiled_format.h"
#include "script/variables.h"

AssignOpTable g_AssignOpTable{};

namespace {

// Null for a missing variable, a variable of the other type, or an index outside 0..count-1; the
// operator then changes nothing.
int64_t* IntElement(uint32_t id, int64_t k) {
  ScriptVariable* v = Variable(id);
  if (!v || v->mType != qbn::kTypeInt || k < 0 || k >= v->mCount) return nullptr;
  return &v->mInts[k];
}
double* FloatElement(uint32_t id, int64_t k) {
  ScriptVariable* v = Variable(id);
  if (!v || v->mType != qbn::kTypeFloat || k < 0 || k >= v->mCount) return nullptr;
  return &v->mFloats[k];
}

template <uint8_t Op>
void IntOp(uint32_t id, int64_t k, int64_t value) {
  if (int64_t* e = IntElement(id, k)) *e = ApplyAssignOp(Op, *e, value);
}
template <uint8_t Op>
void FloatOp(uint32_t id, int64_t k, double value) {
  if (double* e = FloatElement(id, k)) *e = ApplyAssignOpFloat(Op, *e, value);
}

struct Init {
  Init() { InitAssignOpTable(); }
} g_init;

}  // namespace

int64_t ApplyAssignOp(uint8_t op, int64_t current, int64_t value) {
  switch (op) {
    case 0: return value;
    case 1: return WrapAdd(current, value);
    case 2: return WrapSub(current, value);
    case 3: return WrapMul(current, value);
    // A divisor of 0 leaves the current value instead of dividing.
    case 4: return value == 0 ? current : WrapDiv(current, value);
    case 5: return value == 0 ? current : WrapRem(current, value);
    case 6: return current & value;
    case 7: return current | value;
    case 8: return current ^ value;
    default: return current;
  }
}

double ApplyAssignOpFloat(uint8_t op, double current, double value) {
  switch (op) {
    case 0: return value;
    case 1: return current + value;
    case 2: return current - value;
    case 3: return current * value;
    case 4: return value == 0.0 ? current : current / value;
    default: {
      // Remainder and the bitwise operators work on the values truncated toward zero.
      if (op > 8) return current;
      int64_t a = DoubleToInt64(current), b = DoubleToInt64(value);
      // Example: 7.5 remainder 2.0 works on 7 and 2, giving 1.0; a truncated divisor of 0 (such as
      // 0.5) leaves the value.
      if (op == 5) return b == 0 ? current : static_cast<double>(WrapRem(a, b));
      // Operators 6..8 only reach here. Example: 6.9 or 1.0 becomes 6 | 1 = 7, returned as 7.0.
      return static_cast<double>(ApplyAssignOp(op, a, b));
    }
  }
}

void InitAssignOpTable() {
  g_AssignOpTable = AssignOpTable{
      {IntOp<0>, IntOp<1>, IntOp<2>, IntOp<3>, IntOp<4>, IntOp<5>, IntOp<6>, IntOp<7>, IntOp<8>},
      {FloatOp<0>, FloatOp<1>, FloatOp<2>, FloatOp<3>, FloatOp<4>, FloatOp<5>, FloatOp<6>, FloatOp<7>, FloatOp<8>},
  };
}
