/*
 * Each combiner switches on the mode and passes the arithmetic to the checked_int helpers. The
 * plain combiner uses the Wrap helpers; the clamped and floored combiners use the Sat helpers and
 * then compare the result with the bound. Divide checks for a zero argument first, so no helper is
 * ever given a zero divisor.
 */
#include "objects/value_mode.h"

#include "base/checked_int.h"

int64_t ApplyValueMode(int mode, int64_t current, int64_t argument) {
  switch (mode) {
    case kValueSet: return argument;
    case kValueAdd: return WrapAdd(current, argument);
    case kValueSubtract: return WrapSub(current, argument);
    case kValueMultiply: return WrapMul(current, argument);
    case kValueDivide: return argument == 0 ? current : WrapDiv(current, argument);
    default: return current;
  }
}

// Example: current is near INT64_MAX, argument 10 and high 100. SatAdd stops at INT64_MAX, so the
// result is 100; a wrapped sum would have gone negative and passed the check.
int64_t ApplyValueModeClamped(int mode, int64_t current, int64_t argument, int64_t low, int64_t high) {
  switch (mode) {
    case kValueSet: return argument;
    case kValueAdd: {
      int64_t r = SatAdd(current, argument);
      return r > high ? high : r;
    }
    case kValueSubtract: {
      int64_t r = SatSub(current, argument);
      return r < low ? low : r;
    }
    case kValueMultiply: return ClampI64(SatMul(current, argument), low, high);
    case kValueDivide: return argument == 0 ? current : ClampI64(SatDiv(current, argument), low, high);
    default: return current;
  }
}

// Subtract, multiply and divide saturate before they compare with low. Add wraps and is not
// compared with low.
int64_t ApplyValueModeFloor(int mode, int64_t current, int64_t argument, int64_t low) {
  switch (mode) {
    case kValueSet: return argument;
    case kValueAdd: return WrapAdd(current, argument);
    case kValueSubtract: {
      int64_t r = SatSub(current, argument);
      return r < low ? low : r;
    }
    case kValueMultiply: {
      int64_t r = SatMul(current, argument);
      return r < low ? low : r;
    }
    case kValueDivide: {
      if (argument == 0) return current;
      int64_t r = SatDiv(current, argument);
      return r < low ? low : r;
    }
    default: return current;
  }
}
