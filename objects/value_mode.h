// How a command combines a numeric property with its argument: the value mode given with each argument.
// Plain results wrap as script integers do; a result that is clamped is computed saturating first, so an overflow
// lands on the nearer bound instead of wrapping back into range. Dividing by 0 leaves the value.
#pragma once

#include <cstdint>
#include <limits>

enum ValueMode : uint8_t { kValueSet = 0, kValueAdd = 1, kValueSubtract = 2, kValueMultiply = 3, kValueDivide = 4 };

// set: argument; add, subtract, multiply: wrapping; divide: truncating (INT64_MIN / -1 gives INT64_MIN); any other
// mode: the current value.
int64_t ApplyValueMode(int mode, int64_t current, int64_t argument);
// set: not clamped; add: no higher than `high`; subtract: no lower than `low`; multiply and divide: low..high.
int64_t ApplyValueModeClamped(int mode, int64_t current, int64_t argument, int64_t low, int64_t high);
// set and add: not clamped; subtract, multiply and divide: no lower than `low`.
int64_t ApplyValueModeFloor(int mode, int64_t current, int64_t argument, int64_t low);

// A 64-bit value clamped into a narrower integer field.
template <typename T>
T ClampNarrow(int64_t v) {
  static_assert(std::numeric_limits<T>::is_integer && (sizeof(T) < sizeof(int64_t) || std::numeric_limits<T>::is_signed));
  constexpr int64_t lo = std::numeric_limits<T>::min();
  constexpr int64_t hi = static_cast<int64_t>(std::numeric_limits<T>::max());
  return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}
