// 64-bit integer arithmetic without undefined behaviour. Script integers wrap as two's complement; division and
// remainder have one defined result for every input (the callers decide what a division by 0 means).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t WrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
inline int64_t WrapNeg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }
// Left shift by the low 6 bits of `n`, as bits.
inline int64_t WrapShl(int64_t a, int64_t n) { return static_cast<int64_t>(static_cast<uint64_t>(a) << (n & 63)); }

// a / b; b must not be 0. INT64_MIN / -1 gives INT64_MIN.
inline int64_t WrapDiv(int64_t a, int64_t b) {
  if (b == -1) return WrapNeg(a);
  return a / b;
}
// a % b; b must not be 0. INT64_MIN % -1 gives 0.
inline int64_t WrapRem(int64_t a, int64_t b) {
  if (b == -1) return 0;
  return a % b;
}

// Checked forms: false on overflow, `out` untouched.
#define QV_CHECKED_OP(name, type, builtin)        \
  inline bool name(type a, type b, type& out) {   \
    type r;                                        \
    if (builtin(a, b, &r)) return false;           \
    out = r;                                       \
    return true;                                   \
  }
QV_CHECKED_OP(CheckedAdd, int64_t, __builtin_add_overflow)
QV_CHECKED_OP(CheckedMul, int64_t, __builtin_mul_overflow)
QV_CHECKED_OP(CheckedAddU64, uint64_t, __builtin_add_overflow)
QV_CHECKED_OP(CheckedMulU64, uint64_t, __builtin_mul_overflow)
#undef QV_CHECKED_OP

// Saturating forms: a result past the int64 range stops at its nearer end. For script values that are positions,
// sizes and offsets, where a wrapped sum would land on the far side of the screen.
inline int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
inline int64_t SatSub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
inline int64_t SatMul(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}
// b must not be 0; only INT64_MIN / -1 overflows.
inline int64_t SatDiv(int64_t a, int64_t b) {
  if (a == std::numeric_limits<int64_t>::min() && b == -1) return std::numeric_limits<int64_t>::max();
  return a / b;
}
inline int64_t SatNeg(int64_t a) {
  return a == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -a;
}

// A double turned into an integer by truncation toward zero; NaN, infinities and values outside the int64 range
// give INT64_MIN.
inline int64_t DoubleToInt64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Clamps a 64-bit value into [lo, hi].
inline int64_t ClampI64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int32_t ClampToI32(int64_t v) {
  return static_cast<int32_t>(ClampI64(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
