// A small integer calculator for an arithmetic expression written as plain text (for example one the player typed):
// + - * / % and parentheses over decimal numbers, with the usual precedence. It never reports an error: it stops at
// the first token that does not fit and gives the value computed so far.
#pragma once

#include <cstdint>

constexpr uint32_t kMathTextMax = 1023;  // longer texts are cut
constexpr uint32_t kMathTokenMax = 127;  // longer digit runs are cut

// The value of a NUL-terminated text. Arithmetic wraps as script integers do; a division or remainder by 0 is
// skipped (the left value stays); INT64_MIN / -1 is INT64_MIN and INT64_MIN % -1 is 0. Digit runs wrap modulo 2^64.
// Evaluation ends at a line feed.
int64_t EvalMathText(const char* text);
