#include "objects/value_mode.h"

#include "base/checked_int.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (CheckedAdd(a, b, r)) return r;
  return b > 0 ? kMax : kMin;
}

int64_t SatSub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? kMax : kMin;
}

int64_t SatMul(int64_t a, int64_t b) {
  int64_t r;
  if (CheckedMul(a, b, r)) return r;
  return ((a < 0) != (b < 0)) ? kMin : kMax;
}

// b != 0. Only INT64_MIN / -1 overflows.
int64_t SatDiv(int64_t a, int64_t b) {
  if (a == kMin && b == -1) return kMax;
  return a / b;
}

}  // namespace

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
